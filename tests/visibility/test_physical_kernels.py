"""_PhysicalVisibilityDirectExtinctionKernel and _physical_visibility_resolve_response_weights.

Results are compared bit for bit with pure-Python models of the same operation
order (compensated sums included) and with NumPy/math.fsum for the values.
"""

from __future__ import annotations

import bisect
import math
import re

import numpy as np
import pytest

import _zerin_native as zn

Kernel = zn._PhysicalVisibilityDirectExtinctionKernel
resolve = zn._physical_visibility_resolve_response_weights


def hexes(values):
    return [float(v).hex() for v in values]


# ---- extinction kernel ----

TABLE = [0.30, 0.20, 0.15, 0.10,
         0.60, 0.40, 0.0, -0.0,
         1.20, 0.80, 0.60, 0.40]


def test_interpolate_bits():
    k = Kernel(TABLE, 4)
    for low, high, f in [(0, 1, 0.25), (1, 2, 0.9), (0, 2, 1.0), (2, 2, 0.3), (0, 1, -0.0)]:
        mags, trans = k.interpolate(low, high, f)
        row_l, row_h = TABLE[4 * low:4 * low + 4], TABLE[4 * high:4 * high + 4]
        want = [m if low == high else m + (h - m) * f for m, h in zip(row_l, row_h)]
        assert isinstance(mags, tuple) and isinstance(trans, tuple)
        assert hexes(mags) == hexes(want)
        assert hexes(trans) == hexes([10.0 ** (-0.4 * m) for m in want])


def test_equal_rows_ignore_fraction_and_zero_magnitude_transmits_fully():
    k = Kernel(TABLE, 4)
    mags, trans = k.interpolate(1, 1, 0.7)
    assert list(mags) == TABLE[4:8]
    assert trans[2] == 1.0 and trans[3] == 1.0
    assert list(k.interpolate(0, 1, 0.0)[0]) == TABLE[:4]
    np.testing.assert_allclose(k.interpolate(0, 2, 0.5)[1], 10 ** (-0.4 * np.array([0.75, 0.5, 0.375, 0.25])),
                               rtol=1e-15)


@pytest.mark.parametrize(
    "table, bins, message",
    [
        ([0.1] * 6, 4, "direct-extinction storage must contain complete nonempty rows"),
        ([], 4, "direct-extinction storage must contain complete nonempty rows"),
        ([0.1] * 4, 0, "direct-extinction storage must contain complete nonempty rows"),
        ([0.1, -1e-300], 1, "direct-extinction storage must be finite and nonnegative"),
        ([0.1, math.inf], 2, "direct-extinction storage must be finite and nonnegative"),
        ([math.nan, 0.1], 2, "direct-extinction storage must be finite and nonnegative"),
        # The shape is tested before the values.
        ([math.nan] * 3, 2, "direct-extinction storage must contain complete nonempty rows"),
    ],
)
def test_kernel_construction_errors(table, bins, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        Kernel(table, bins)


def test_negative_zero_and_two_rows_are_accepted():
    assert len(Kernel([0.0, -0.0, 1.0, 2.0, 0, 0, 0, 0], 4).interpolate(1, 1, 0.0)[0]) == 4


@pytest.mark.parametrize("low, high, f", [(1, 0, 0.5), (0, 3, 0.5), (3, 3, 0.0), (0, 1, -1e-300),
                                          (0, 1, 1.0000000000000002), (0, 1, math.nan), (0, 1, math.inf)])
def test_invalid_bracket(low, high, f):
    with pytest.raises(IndexError, match=re.escape("direct-extinction interpolation bracket is invalid")):
        Kernel(TABLE, 4).interpolate(low, high, f)


def test_negative_row_index_is_refused_by_the_signature():
    with pytest.raises(TypeError):
        Kernel(TABLE, 4).interpolate(-1, 0, 0.5)


# ---- response weights ----

def kahan(terms):
    s = c = 0.0
    for term in terms:
        y = term - c
        t = s + y
        c = (t - s) - y
        s = t
    return s


def model_resolve(wl, dm, bins, base, phot, scot):
    corr = []
    for lam in bins:
        k = bisect.bisect_right(wl, lam)
        d = dm[k - 1] + (dm[k] - dm[k - 1]) * ((lam - wl[k - 1]) / (wl[k] - wl[k - 1]))
        corr.append(d * -0.9210340371976184)
    cmax = max(corr)
    warp = [math.exp(c - cmax) for c in corr]
    P = kahan([p * w for p, w in zip(phot, warp)])
    S = kahan([s * w for s, w in zip(scot, warp)])
    return (base * S / P, tuple(p * w / P for p, w in zip(phot, warp)),
            tuple(s * w / S for s, w in zip(scot, warp)))


BANDS = [360.0, 440.0, 550.0, 640.0, 790.0]
DMAG = [0.9, 0.45, 0.0, -0.3, -0.55]
BINS = [380.0 + 10.0 * i for i in range(40)]
LAM = np.array(BINS)
PHOT = np.exp(-0.5 * ((LAM - 555.0) / 45.0) ** 2).tolist()
SCOT = np.exp(-0.5 * ((LAM - 507.0) / 40.0) ** 2).tolist()


def test_resolve_bits_and_normalisation():
    got = resolve(BANDS, DMAG, BINS, 2.5, PHOT, SCOT)
    want = model_resolve(BANDS, DMAG, BINS, 2.5, PHOT, SCOT)
    assert hexes([got[0]]) == hexes([want[0]])
    assert hexes(got[1]) == hexes(want[1]) and hexes(got[2]) == hexes(want[2])
    assert math.fsum(got[1]) == pytest.approx(1.0, abs=1e-15)
    assert math.fsum(got[2]) == pytest.approx(1.0, abs=1e-15)
    # Independent value: NumPy interpolation of the warp.
    warp = 10 ** (-0.4 * np.interp(LAM, BANDS, DMAG))
    ratio = 2.5 * np.dot(SCOT, warp) / np.dot(PHOT, warp)
    assert got[0] == pytest.approx(ratio, rel=1e-13)


def test_flat_warp_normalises_base_weights():
    ratio, phot, scot = resolve([400.0, 700.0], [0.3, 0.3], [400.0, 500.0, 699.9], 1.5,
                                [1.0, 2.0, 1.0], [3.0, 1.0, 0.0])
    assert phot == (0.25, 0.5, 0.25) and scot == (0.75, 0.25, 0.0)
    assert ratio == 1.5 * 4.0 / 4.0


def test_first_band_is_inside_and_last_band_outside():
    assert resolve([400.0, 700.0], [0.0, 1.0], [400.0], 1.0, [1.0], [1.0])[0] == 1.0
    with pytest.raises(IndexError, match=re.escape("spectral wavelength is outside the color-warp domain")):
        resolve([400.0, 700.0], [0.0, 1.0], [400.0, 700.0], 1.0, [1.0, 1.0], [1.0, 1.0])


GOOD = ([400.0, 700.0], [0.0, 1.0], [450.0, 500.0], 1.0, [1.0, 1.0], [1.0, 1.0])


def with_args(**changes):
    names = ["wl", "dm", "bins", "base", "phot", "scot"]
    args = dict(zip(names, GOOD))
    args.update(changes)
    return [args[n] for n in names]


@pytest.mark.parametrize(
    "changes, exc, message",
    [
        (dict(bins=[]), RuntimeError, "Spectral bins cannot be empty"),
        # Empty sequences are found while converting, before any length check.
        (dict(wl=[400.0], scot=[]), RuntimeError, "Base scotopic weights cannot be empty"),
        (dict(dm=[], wl=[1.0]), RuntimeError, "Band differential magnitudes cannot be empty"),
        (dict(wl=[400.0], dm=[0.0]), ValueError, "band wavelengths and differential magnitudes must have equal length >= 2"),
        (dict(dm=[0.0, 1.0, 2.0]), ValueError, "band wavelengths and differential magnitudes must have equal length >= 2"),
        (dict(phot=[1.0]), ValueError, "spectral bins and response weights must have equal nonzero length"),
        (dict(base=0.0, phot=[1.0]), ValueError, "spectral bins and response weights must have equal nonzero length"),
        (dict(base=0.0), ValueError, "base scotopic-to-photopic ratio must be positive and finite"),
        (dict(base=math.inf), ValueError, "base scotopic-to-photopic ratio must be positive and finite"),
        (dict(wl=[700.0, 400.0]), ValueError, "band wavelengths must be finite and strictly increasing; magnitudes must be finite"),
        (dict(dm=[0.0, math.nan]), ValueError, "band wavelengths must be finite and strictly increasing; magnitudes must be finite"),
        (dict(bins=[450.0, math.inf]), ValueError, "spectral bins and response weights must be finite; weights must be nonnegative"),
        (dict(phot=[1.0, -1e-300]), ValueError, "spectral bins and response weights must be finite; weights must be nonnegative"),
        (dict(bins=[300.0, 500.0]), IndexError, "spectral wavelength is outside the color-warp domain"),
        (dict(dm=[-1e308, 1e308], wl=[400.0, 401.0], bins=[400.5, 400.7]), RuntimeError,
         "color warp produced a nonfinite logarithmic correction"),
        (dict(phot=[0.0, -0.0]), RuntimeError, "resolved response integral is nonpositive or nonfinite"),
        (dict(scot=[1e308, 1e308]), RuntimeError, "resolved response integral is nonpositive or nonfinite"),
        (dict(base=1e308, scot=[1e10, 1e10]), RuntimeError, "resolved scotopic-to-photopic ratio is nonpositive or nonfinite"),
    ],
)
def test_resolve_errors(changes, exc, message):
    with pytest.raises(exc, match=re.escape(message)):
        resolve(*with_args(**changes))


def test_negative_zero_weights_are_accepted():
    ratio, phot, scot = resolve(*with_args(scot=[1.0, -0.0]))
    assert scot == (1.0, -0.0) and ratio > 0.0


def test_signatures_and_docstring():
    from binding_signatures import docstring, parameters

    assert parameters(Kernel.__init__) == [("extinction_magnitude", None), ("spectral_bin_count", None)]
    assert parameters(Kernel.interpolate) == [("low", None), ("high", None), ("fraction", None)]
    assert parameters(resolve) == [(n, None) for n in (
        "band_wavelength_nm", "band_differential_magnitude", "spectral_bin_start_nm",
        "base_scotopic_to_photopic_ratio", "base_photopic", "base_scotopic")]
    assert docstring(resolve) == "Resolve one doctrine-free physical-visibility response-weight kernel."
