"""Penumbral clearance scanner: clearance geometry, witness epoch, brackets.

The clearance is compared bit for bit with a pure-Python model of its stated
operation order, and against NumPy on the cones of the 2024 April 8 eclipse.
"""

from __future__ import annotations

import math
import re

import numpy as np
import pytest

import _zerin_native as zn
from helpers import run_threads
import penumbral_shadow as ps

Scanner = zn.PenumbralClearanceScanner
AXIS_Z = [0.0, 0.0, 0.0, 0.0, 0.0, 1.0]


def model_clearance(row, site):
    px, py, pz, ax, ay, az, radius, slope = row
    dx, dy, dz = site[0] - px, site[1] - py, site[2] - pz
    g = dz * az + (dy * ay + (dx * ax + 0.0))
    ex, ey, ez = dx - ax * g, dy - ay * g, dz - az * g
    rho = math.sqrt(ez * ez + (ey * ey + (ex * ex + 0.0)))
    return slope * g + radius - rho


def row_z(radius=100.0, slope=0.0, point=(0.0, 0.0, 0.0)):
    """A cone along +z through `point`."""
    return [*point, 0.0, 0.0, 1.0, radius, slope]


def rows_for_sites(values):
    """Rows along +z whose clearance at the origin is each value (L = value)."""
    return [row_z(radius=v) for v in values]


def scan(values, epochs=None, witness=None, witness_value=0.0):
    epochs = epochs or [float(i) for i in range(len(values))]
    witness = epochs[0] if witness is None else witness
    return Scanner(epochs, rows_for_sites(values)).scan([0.0, 0.0, 0.0], witness, row_z(witness_value))


# ---- clearance ----

def test_clearance_on_the_axis_and_off_it():
    s = Scanner([0.0, 1.0, 2.0], [row_z(100.0)] * 3)
    assert s.scan([0.0, 0.0, 0.0], 0.0, row_z()).sampled_maximum == 100.0
    assert s.scan([101.0, 0.0, 0.0], 0.0, row_z()).sampled_maximum == -1.0
    sloped = Scanner([0.0, 1.0, 2.0], [row_z(100.0, 0.5)] * 3)
    # G = 40 along the axis, rho = 30: 0.5 * 40 + 100 - 30.
    assert sloped.scan([18.0, 24.0, 40.0], 0.0, row_z()).sampled_maximum == 90.0


def test_eclipse_clearances_match_the_operation_order_and_numpy():
    rng = np.random.default_rng(8)
    epochs = [ps.JD_GREATEST_TT + (k - 3) / 48.0 for k in range(7)]
    rows = [ps.shadow_row(t) for t in epochs]
    sites = rng.normal(size=(20, 3))
    sites = 6371.0 * sites / np.linalg.norm(sites, axis=1)[:, None]
    for row in rows:
        scanner = Scanner(epochs[:3], [row] * 3)
        expected = ps.clearance_numpy(row, sites)
        for site, numpy_value in zip(sites.tolist(), expected):
            got = scanner.scan(site, epochs[0], row).sampled_maximum
            assert got.hex() == model_clearance(row, site).hex()
            assert got == pytest.approx(numpy_value, rel=1e-12, abs=1e-8)


def test_site_on_the_central_line_peaks_at_greatest_eclipse():
    # Greatest eclipse of the model: the axis passes closest to the geocentre.
    grid = [ps.JD_GREATEST_TT + k / 1440.0 for k in range(-30, 31)]
    t_g = min(grid, key=ps.axis_distance_from_geocentre)
    site = ps.axis_ellipsoid_point(t_g).tolist()
    epochs = [t_g + k / 144.0 for k in range(-12, 13) if k != 0]  # every 10 min, t_g left out
    scanner = Scanner(epochs, [ps.shadow_row(t) for t in epochs])
    assert scanner.size == len(epochs)
    result = scanner.scan(site, t_g, ps.shadow_row(t_g))
    # On the axis the site is inside by the full penumbral radius there.
    row = ps.shadow_row(t_g)
    assert result.sampled_maximum == model_clearance(row, site)
    assert result.sampled_maximum > 3000.0
    assert result.local_maximum_brackets == [[epochs[11], t_g, epochs[12]]]
    without_witness = scanner.scan(site, epochs[0], ps.shadow_row(epochs[0]))
    assert len(without_witness.local_maximum_brackets) == 1
    assert abs(without_witness.local_maximum_brackets[0][1] - t_g) <= 1.0 / 144.0 + 1e-6


# ---- witness epoch ----

def test_witness_at_a_stored_epoch_is_validated_but_not_sampled():
    # The witness row would give 1000 if it were used.
    for w in (0.0, 2.0, 4.0):
        r = scan([1.0, 2.0, 5.0, 2.0, 1.0], witness=w, witness_value=1000.0)
        assert r.sampled_maximum == 5.0
        assert r.local_maximum_brackets == [[1.0, 2.0, 3.0]]
    with pytest.raises(ValueError, match="penumbral shadow axis must be unit length"):
        Scanner([0.0, 1.0, 2.0], rows_for_sites([1, 2, 3])).scan([0, 0, 0], 1.0, [0, 0, 0, 0, 0, 2, 1, 0])


def test_witness_between_epochs_adds_a_sample_and_can_be_the_peak():
    r = scan([1.0, 2.0, 2.5, 1.0], witness=1.5, witness_value=9.0)
    assert r.sampled_maximum == 9.0
    assert r.local_maximum_brackets == [[1.0, 1.5, 2.0]]


@pytest.mark.parametrize("w", [math.nextafter(0.0, -1.0), math.nextafter(3.0, 4.0), -1.0, 4.0])
def test_witness_outside_the_interval_is_refused(w):
    with pytest.raises(ValueError, match="^penumbral clearance witness epoch must lie inside the scanner interval$"):
        scan([1.0, 2.0, 3.0, 4.0], witness=w)


def test_witness_just_inside_the_interval_is_sampled():
    w = math.nextafter(0.0, 1.0)
    r = scan([1.0, 2.0, 3.0], witness=w, witness_value=7.0)
    assert r.sampled_maximum == 7.0
    assert r.local_maximum_brackets == [[0.0, w, 1.0]]


# ---- brackets ----

@pytest.mark.parametrize("values, brackets", [
    ([1.0, 2.0, 3.0, 4.0], []),                                  # rising: no peak
    ([4.0, 3.0, 2.0, 1.0], []),                                  # first sample never peaks
    ([1.0, 3.0, 3.0, 3.0, 1.0], [[0, 1, 2], [1, 2, 3], [2, 3, 4]]),  # plateau: one per flat sample
    ([2.0, 2.0, 2.0], [[0, 1, 2]]),
    ([1.0, 5.0, 1.0, 4.0, 0.0], [[0, 1, 2], [2, 3, 4]]),
])
def test_brackets_around_sampled_maxima(values, brackets):
    r = scan(values)
    assert r.local_maximum_brackets == [[float(t) for t in b] for b in brackets]
    assert r.sampled_maximum == max(values)


def test_nan_clearance_from_an_overflowing_site_is_not_skipped():
    # Finite rows and site whose arithmetic overflows at the middle epoch:
    # dz = 1e308 - (-1e308) is inf, so G is inf and dz - Az G is NaN. The
    # maximum must not silently drop that sample.
    rows = [row_z(1.0), [0.0, 0.0, -1e308, 0.0, 0.0, 1.0, 1.0, 1.0], row_z(3.0)]
    r = Scanner([0.0, 1.0, 2.0], rows).scan([0.0, 0.0, 1e308], 0.0, row_z())
    assert math.isnan(model_clearance(rows[1], [0.0, 0.0, 1e308]))
    assert math.isnan(r.sampled_maximum)
    assert r.local_maximum_brackets == []


# ---- validation ----

GOOD = row_z()


@pytest.mark.parametrize("epochs, rows, message", [
    ([0.0, 1.0, 2.0], [GOOD] * 2, "penumbral clearance scanner requires at least three paired epochs and shadows"),
    ([0.0, 1.0], [GOOD] * 2, "penumbral clearance scanner requires at least three paired epochs and shadows"),
    ([], [], "penumbral clearance scanner requires at least three paired epochs and shadows"),
    ([1.0, 2.0, 2.0], [GOOD] * 3, "penumbral clearance epochs must be strictly increasing"),
    ([1.0, 3.0, 2.0], [GOOD] * 3, "penumbral clearance epochs must be strictly increasing"),
    ([math.nan, 1.0, 2.0], [GOOD] * 3, "penumbral clearance epochs must be finite"),
    ([0.0, 1.0, math.inf], [GOOD] * 3, "penumbral clearance epochs must be finite"),
    # The first failure in epoch order wins: row 1 before epoch 2.
    ([0.0, 1.0, math.nan], [GOOD, [math.nan] + GOOD[1:], GOOD], "penumbral shadow plane point must be finite"),
    ([0.0, 1.0, 2.0], [GOOD, GOOD, GOOD[:3] + [0, math.inf, 1] + GOOD[6:]], "penumbral shadow axis must be finite"),
    ([0.0, 1.0, 2.0], [GOOD, GOOD, GOOD[:6] + [math.nan, 0.0]], "penumbral shadow cone terms must be finite"),
    ([0.0, 1.0, 2.0], [GOOD, GOOD, GOOD[:6] + [1.0, -math.inf]], "penumbral shadow cone terms must be finite"),
    ([0.0, 1.0, 2.0], [GOOD, GOOD, GOOD[:3] + [0, 0, 0] + GOOD[6:]], "penumbral shadow axis must be unit length"),
    ([0.0, 1.0, 2.0], [GOOD, GOOD, GOOD[:3] + [1e200, 1e200, 0] + GOOD[6:]],
     "penumbral shadow axis must be unit length"),
])
def test_constructor_failures(epochs, rows, message):
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        Scanner(epochs, rows)


@pytest.mark.parametrize("axis, accepted", [
    ([0.0, 0.0, 1.0 + 1e-12], False),            # squared length 1 + 2e-12
    ([0.0, 0.0, math.sqrt(1.0 + 5e-13)], True),   # squared length 1 + 5e-13
    ([0.0, 0.0, math.sqrt(1.0 - 9e-13)], True),
    ([0.0, 0.0, math.sqrt(1.0 - 1.1e-12)], False),
    ([0.6, 0.0, 0.8], True),
])
def test_axis_unit_length_compares_the_squared_length(axis, accepted):
    row = [0.0, 0.0, 0.0, *axis, 1.0, 0.0]
    if accepted:
        Scanner([0.0, 1.0, 2.0], [row] * 3)
    else:
        with pytest.raises(ValueError, match="^penumbral shadow axis must be unit length$"):
            Scanner([0.0, 1.0, 2.0], [row] * 3)


@pytest.mark.parametrize("site, w, witness_row, message", [
    ([0.0, math.nan, 0.0], 1.0, GOOD, "penumbral clearance site must be finite"),
    ([0.0, 0.0, math.inf], math.nan, GOOD, "penumbral clearance site must be finite"),
    ([0.0, 0.0, 0.0], math.inf, GOOD, "penumbral clearance witness epoch must be finite"),
    ([0.0, 0.0, 0.0], math.nan, [math.nan] * 8, "penumbral clearance witness epoch must be finite"),
    ([0.0, 0.0, 0.0], 1.5, GOOD[:6] + [math.nan, 0.0], "penumbral shadow cone terms must be finite"),
])
def test_scan_failures_leave_the_scanner_usable(site, w, witness_row, message):
    s = Scanner([0.0, 1.0, 2.0], rows_for_sites([1.0, 2.0, 1.0]))
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        s.scan(site, w, witness_row)
    assert s.scan([0.0, 0.0, 0.0], 1.0, GOOD).local_maximum_brackets == [[0.0, 1.0, 2.0]]


def test_fixed_sizes_are_enforced_by_the_signature():
    with pytest.raises(TypeError):
        Scanner([0.0, 1.0, 2.0], [GOOD[:7]] * 3)
    s = Scanner([0.0, 1.0, 2.0], [GOOD] * 3)
    with pytest.raises(TypeError):
        s.scan([0.0, 0.0], 1.0, GOOD)
    with pytest.raises(TypeError):
        zn.PenumbralClearanceScan()


def test_concurrent_scans_of_one_scanner():
    epochs = [float(i) for i in range(2000)]
    values = [math.sin(i / 50.0) for i in range(2000)]
    scanner = Scanner(epochs, rows_for_sites(values))
    expected = scanner.scan([0.0, 0.0, 0.0], 10.5, row_z(0.0)).local_maximum_brackets
    results = []

    def work():
        for _ in range(20):
            results.append(scanner.scan([0.0, 0.0, 0.0], 10.5, row_z(0.0)).local_maximum_brackets)

    run_threads([work] * 4)
    assert len(results) == 80 and all(r == expected for r in results)
