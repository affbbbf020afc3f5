"""Harmograms: harmonic components of longitude sets, the spectrum of an
aspect orb function, and the batch projection over time samples.

Oracles: a pure-Python model of the documented summation order (bit for bit),
``numpy.fft`` on the same samples, and direct complex sums.
"""

from __future__ import annotations

import cmath
import math
import random
import re

import numpy as np
import pytest

import _zerin_native as zn
from astrology.house_model import c_hypot

D2R = 0.017453292519943295
R2D = 57.29577951308232
PI = 3.141592653589793


# ============================================================================
# Model
# ============================================================================

def phase(amplitude, re, im):
    if not amplitude >= 1e-12:
        return 0.0
    p = math.atan2(im, re) * R2D
    p = p - 360.0 * math.floor(p / 360.0)
    if p < 0.0 or p >= 360.0:
        p = 0.0
    if 360.0 - p < 1e-12:
        p = 0.0
    return p


def component(h, re, im):
    a = c_hypot(re, im)
    return (h, a, phase(a, re, im))


def difference(a, b):
    d = a - b
    d = d - 360.0 * math.floor(d / 360.0)
    return 0.0 if d < 0.0 or d >= 360.0 else d


def model_components(lons, harmonics, raw_sum):
    if not lons:
        raise ValueError("longitudes_deg must not be empty")
    out = []
    for h in harmonics:
        x = y = 0.0
        for lon in lons:
            t = (lon * h) * D2R
            x += math.cos(t)
            y += math.sin(t)
        if not raw_sum:
            x /= len(lons)
            y /= len(lons)
        out.append(component(h, x, y))
    return out


def model_samples(n, count, mode, width, conj, gw=0.0, fwhm=False):
    spacing = 360.0 / n
    aspects = [j * spacing for j in range(0 if conj else 1, n)]
    sigma = gw / n
    if fwhm:
        sigma = sigma / 2.3548200450309493
    orb = width / n
    samples = []
    for k in range(count):
        x = (k * 360.0) / count
        s = 0.0
        for a in aspects:
            d = difference(x, a)
            m = abs(d if d < 180.0 else d - 360.0)
            if not m <= orb:
                continue
            if mode == "top_hat":
                v = 1.0
            elif mode == "gaussian":
                q = m / sigma if sigma != 0.0 else (math.nan if m == 0.0 else math.inf)
                v = math.exp(-0.5 * (q * q)) if not math.isinf(q) else 0.0
            elif mode == "triangular":
                v = 1.0 - m / orb
            elif mode == "cosine_bell":
                v = (math.cos(m * PI / orb) + 1.0) * 0.5
            else:
                raise ValueError("unknown orb_mode: " + mode)
            if v > s:
                s = v
        samples.append(s)
    return samples


def model_intensity(n, start, stop, count, mode, width, conj, gw=0.0, fwhm=False):
    samples = model_samples(n, count, mode, width, conj, gw, fwhm)
    inv = 1.0 / count
    comps = []
    for h in range(start, stop + 1):
        re = im = 0.0
        for k, s in enumerate(samples):
            theta = (((k * 360.0) / count) * D2R) * float(-h)
            re += s * math.cos(theta)
            im += s * math.sin(theta)
        comps.append(component(h, re * inv, im * inv))
    total = 0.0
    for s in samples:
        total += s
    return total / count, comps


def model_trace(sources, targets, same, ordered, include_self, raw_sum, h0, harmonics, intensity):
    vectors = []
    for k in range(len(harmonics)):
        a, ph = intensity[k][1], intensity[k][2] * D2R
        vectors.append((math.nan, math.nan) if math.isnan(a) or a < 0.0 else (a * math.cos(ph), a * math.sin(ph)))
    totals, comps = [], []
    for s, src in enumerate(sources):
        m = len(src)
        diffs = []
        if same and not ordered:
            for a in range(m):
                for b in range(a if include_self else a + 1, m):
                    diffs.append(difference(src[a], src[b]))
        else:
            tgt = src if same else targets[s]
            for a in range(m):
                for b in range(len(tgt)):
                    if same and not include_self and a == b:
                        continue
                    diffs.append(difference(src[a], tgt[b]))
        if not diffs:
            totals.append(h0)
            comps.append([(h, 0.0, 0.0) for h in harmonics])
            continue
        w = 1.0 if raw_sum else 1.0 / len(diffs)
        total = h0
        row = []
        for k, h in enumerate(harmonics):
            x = y = 0.0
            for d in diffs:
                t = (d * h) * D2R
                x += math.cos(t)
                y += math.sin(t)
            x, y = w * x, w * y
            row.append(component(h, x, y))
            total += 2.0 * (vectors[k][0] * x - vectors[k][1] * y)
        totals.append(total)
        comps.append(row)
    return totals, comps


def as_hex(value):
    if isinstance(value, float):
        return value.hex()
    if isinstance(value, (list, tuple)):
        return [as_hex(v) for v in value]
    return value


# ============================================================================
# harmogram_compute_components
# ============================================================================

def test_components_match_the_model_bit_for_bit():
    rng = random.Random(3)
    for _ in range(200):
        lons = [rng.uniform(-720.0, 720.0) for _ in range(rng.randint(1, 15))]
        harmonics = [rng.randint(-40, 40) for _ in range(rng.randint(0, 8))]
        raw = rng.random() < 0.5
        assert as_hex(zn.harmogram_compute_components(lons, harmonics, raw)) == \
            as_hex(model_components(lons, harmonics, raw))


def test_components_against_direct_complex_sums():
    rng = random.Random(4)
    lons = [rng.uniform(0.0, 360.0) for _ in range(12)]
    for h, amp, ph in zn.harmogram_compute_components(lons, list(range(1, 13)), False):
        z = sum(cmath.exp(1j * math.radians(lon * h)) for lon in lons) / len(lons)
        assert amp == pytest.approx(abs(z), abs=1e-14)
        if abs(z) > 1e-9:
            assert abs((ph - math.degrees(cmath.phase(z)) + 180.0) % 360.0 - 180.0) < 1e-9


def test_component_documented_values():
    (h1, a1, p1), (h2, a2, p2) = zn.harmogram_compute_components([0.0, 180.0], [1, 2], False)
    assert (h1, p1) == (1, 0.0) and a1 < 1e-12
    assert (h2, a2, p2) == (2, 1.0, 0.0)  # a phase just below 0 reduces to 360 and becomes 0
    assert zn.harmogram_compute_components([0.0, 180.0], [2], True)[0][1] == 2.0
    assert zn.harmogram_compute_components([90.0], [1], False)[0] == (1, 1.0, 90.0)
    assert zn.harmogram_compute_components([90.0], [4], False)[0][1:] == (1.0, 0.0)
    assert zn.harmogram_compute_components([90.0], [], False) == []
    assert zn.harmogram_compute_components([10.0, 20.0], [0], False) == [(0, 1.0, 0.0)]


def test_components_errors():
    with pytest.raises(ValueError, match="^longitudes_deg must not be empty$"):
        zn.harmogram_compute_components([], [1], False)
    with pytest.raises(TypeError):
        zn.harmogram_compute_components([1.0], [1.5], False)


# ============================================================================
# harmogram_intensity_components
# ============================================================================

ORB_CASES = [
    (4, 0, 12, 360, "top_hat", 32.0, True, 0.0, False),
    (3, 1, 9, 720, "triangular", 24.0, True, 0.0, False),
    (5, 1, 15, 500, "cosine_bell", 40.0, False, 0.0, False),
    (6, 0, 18, 1440, "gaussian", 30.0, True, 12.0, False),
    (2, 1, 8, 997, "gaussian", 20.0, True, 12.0, True),
    (1, 0, 4, 100, "top_hat", 10.0, True, 0.0, False),
    (7, 3, 3, 70, "triangular", 400.0, True, 0.0, False),
]


@pytest.mark.parametrize("case", ORB_CASES)
def test_intensity_matches_the_model_bit_for_bit(case):
    n, start, stop, count, mode, width, conj, gw, fwhm = case
    got = zn.harmogram_intensity_components(n, start, stop, count, mode, width, conj,
                                            "equated_to_harmonic_one", gw, fwhm)
    assert as_hex(got) == as_hex(model_intensity(n, start, stop, count, mode, width, conj, gw, fwhm))


@pytest.mark.parametrize("case", ORB_CASES)
def test_intensity_spectrum_against_numpy_fft(case):
    n, start, stop, count, mode, width, conj, gw, fwhm = case
    h0, comps = zn.harmogram_intensity_components(n, start, stop, count, mode, width, conj,
                                                  "equated_to_harmonic_one", gw, fwhm)
    samples = np.array(model_samples(n, count, mode, width, conj, gw, fwhm))
    spectrum = np.fft.fft(samples) / count
    assert h0 == pytest.approx(samples.mean(), abs=1e-15)
    for h, amp, ph in comps:
        c = spectrum[h % count]
        assert amp == pytest.approx(abs(c), abs=1e-13)
        if abs(c) > 1e-9:
            assert abs((ph - math.degrees(np.angle(c)) + 180.0) % 360.0 - 180.0) < 1e-8


def test_intensity_documented_values():
    # n = 1 without the conjunction: no aspect, everything 0 whatever the mode.
    h0, comps = zn.harmogram_intensity_components(1, 0, 3, 90, "no_such_mode", 30.0, False, "equated_to_harmonic_one")
    assert h0 == 0.0 and all(c[1:] == (0.0, 0.0) for c in comps)
    # Top hat, n = 4, orb 32: 17 samples of 1 around each of 0, 90, 180, 270.
    h0, _ = zn.harmogram_intensity_components(4, 0, 0, 360, "top_hat", 32.0, True, "equated_to_harmonic_one")
    assert h0 == 68.0 / 360.0
    # Gaussian of zero width: exp(-inf) = 0 off the aspect, NaN (ignored) on it.
    h0, comps = zn.harmogram_intensity_components(4, 0, 4, 360, "gaussian", 32.0, True, "equated_to_harmonic_one")
    assert h0 == 0.0 and all(c[1] == 0.0 for c in comps)
    assert zn.harmogram_intensity_components(4, 5, 4, 36, "top_hat", 32.0, True, "equated_to_harmonic_one")[1] == []
    # Modes are compared whole and case-sensitively, when a sample first falls in an orb.
    with pytest.raises(ValueError, match="^unknown orb_mode: Top_hat$"):
        zn.harmogram_intensity_components(4, 0, 3, 36, "Top_hat", 32.0, True, "equated_to_harmonic_one")


def test_intensity_errors_in_their_order():
    # Every argument wrong at first; each step mends the one just reported.
    args = dict(harmonic_number=0, harmonic_start=0, harmonic_stop=-5, sample_count=-1, orb_mode="bogus",
                orb_width_deg=30.0, include_conjunction=True, orb_scaling_mode="Equated_to_harmonic_one")
    steps = [
        ("harmonic_number must be positive", dict(harmonic_number=4)),
        ("unsupported orb_scaling_mode: Equated_to_harmonic_one",
         dict(orb_scaling_mode="equated_to_harmonic_one")),
        ("sample_count must be positive", dict(sample_count=36)),
        ("unknown orb_mode: bogus", dict(orb_mode="top_hat")),
        ("harmonic_stop must not be below harmonic_start - 1", dict(harmonic_stop=3)),
    ]
    for message, mend in steps:
        with pytest.raises(ValueError, match="^" + re.escape(message) + "$"):
            zn.harmogram_intensity_components(**args)
        args.update(mend)
    assert len(zn.harmogram_intensity_components(**args)[1]) == 4


def test_absurd_sample_counts_are_refused_at_once():
    # The samples are streamed, so memory never runs out; 2^31 - 1 samples
    # would hold the calling thread for minutes. Up to 2^24 is accepted.
    for count in (2**24 + 1, 2**31 - 1):
        with pytest.raises(ValueError, match="^sample_count must not exceed 16777216$"):
            zn.harmogram_intensity_components(4, 0, 3, count, "top_hat", 30.0, True, "equated_to_harmonic_one")
    h0, _ = zn.harmogram_intensity_components(1, 0, -1, 2**24, "top_hat", 0.0, True, "equated_to_harmonic_one")
    assert h0 == 1.0 / 2**24


def test_unknown_orb_mode_is_reported_before_an_oversized_range():
    # Sampling (where the mode is tested) comes before the harmonic range.
    with pytest.raises(ValueError, match="^unknown orb_mode: bogus$"):
        zn.harmogram_intensity_components(4, -2**31, 2**31 - 1, 36, "bogus", 30.0, True,
                                          "equated_to_harmonic_one")
    with pytest.raises(MemoryError):
        zn.harmogram_intensity_components(1, -2**31, 2**31 - 1, 36, "bogus", 30.0, False,
                                          "equated_to_harmonic_one")


def test_sample_count_zero_is_refused():
    # 0 samples would make every amplitude 0/0.
    with pytest.raises(ValueError, match="^sample_count must be positive$"):
        zn.harmogram_intensity_components(4, 0, 3, 0, "top_hat", 30.0, True, "equated_to_harmonic_one")


def test_extreme_harmonic_ranges():
    i32_min, i32_max = -2**31, 2**31 - 1
    # start - 1 at INT_MIN does not wrap around.
    _, comps = zn.harmogram_intensity_components(4, i32_min, i32_min + 1, 36, "top_hat", 30.0, True,
                                                 "equated_to_harmonic_one")
    assert [c[0] for c in comps] == [i32_min, i32_min + 1]
    assert zn.harmogram_intensity_components(4, i32_max, i32_max - 1, 36, "top_hat", 30.0, True,
                                             "equated_to_harmonic_one")[1] == []
    with pytest.raises(ValueError, match=re.escape("harmonic_stop must not be below harmonic_start - 1")):
        zn.harmogram_intensity_components(4, i32_max, i32_max - 2, 36, "top_hat", 30.0, True,
                                          "equated_to_harmonic_one")
    # 2^32 components cannot be held: a MemoryError, not an attempt.
    with pytest.raises(MemoryError):
        zn.harmogram_intensity_components(4, i32_min, i32_max, 36, "top_hat", 30.0, True,
                                          "equated_to_harmonic_one")


def test_large_sample_counts_are_exact_and_need_no_buffer():
    # k * 360 is formed in double: at 6e6 samples it no longer fits an int.
    count = 6_000_000
    h0, _ = zn.harmogram_intensity_components(1, 0, -1, count, "top_hat", 0.5, True, "equated_to_harmonic_one")
    near_0 = sum(1 for k in range(10_000) if (k * 360.0) / count <= 0.5)
    near_360 = sum(1 for k in range(count - 10_000, count) if 360.0 - (k * 360.0) / count <= 0.5)
    assert near_360 > 8000
    assert h0 == (near_0 + near_360) / count


# ============================================================================
# harmogram_trace_batch
# ============================================================================

def random_trace_case(rng):
    n = rng.randint(0, 6)
    sources = [[rng.uniform(0.0, 360.0) for _ in range(rng.randint(0, 5))] for _ in range(n)]
    targets = [[rng.uniform(0.0, 360.0) for _ in range(rng.randint(0, 4))] for _ in range(n + rng.randint(0, 2))]
    harmonics = [rng.randint(-12, 12) for _ in range(rng.randint(0, 5))]
    intensity = [(rng.randint(0, 9), rng.choice([rng.uniform(0.0, 0.2), -0.1, math.nan]), rng.uniform(0.0, 360.0))
                 for _ in range(len(harmonics) + rng.randint(0, 2))]
    flags = [rng.random() < 0.5 for _ in range(4)]
    return sources, targets, flags, rng.uniform(-1.0, 1.0), harmonics, intensity


def test_trace_matches_the_python_loop_bit_for_bit():
    rng = random.Random(9)
    for _ in range(400):
        sources, targets, (same, ordered, include_self, raw), h0, harmonics, intensity = random_trace_case(rng)
        got = zn.harmogram_trace_batch(sources, targets, same, ordered, include_self, raw, h0, harmonics, intensity)
        expected = model_trace(sources, targets, same, ordered, include_self, raw, h0, harmonics, intensity)
        assert as_hex(got) == as_hex(expected)


def test_trace_projection_with_a_real_intensity_spectrum():
    h0, spectrum = zn.harmogram_intensity_components(4, 1, 12, 720, "cosine_bell", 40.0, True, "equated_to_harmonic_one")
    harmonics = [c[0] for c in spectrum]
    sample = [[10.0, 100.5, 191.0, 250.0]]
    totals, comps = zn.harmogram_trace_batch(sample, [], True, False, False, False, h0, harmonics, spectrum)
    # Direct sum: h0 + sum_h 2 Re(I_h S_h), I_h and S_h as complex numbers.
    diffs = [(a - b) % 360.0 for i, a in enumerate(sample[0]) for b in sample[0][i + 1:]]
    expected = h0
    for h, amp, ph in spectrum:
        s = sum(cmath.exp(1j * math.radians(d * h)) for d in diffs) / len(diffs)
        expected += 2.0 * (amp * cmath.exp(1j * math.radians(ph)) * s).real
    assert totals[0] == pytest.approx(expected, abs=1e-13)


def test_trace_documented_pairs():
    sample = [[10.0, 40.0, 100.0]]
    _, comps = zn.harmogram_trace_batch(sample, [], True, False, False, False, 0.0, [1], [(1, 0.0, 0.0)])
    expected = model_components([330.0, 270.0, 300.0], [1], False)
    assert as_hex(comps[0]) == as_hex(expected)
    _, comps = zn.harmogram_trace_batch(sample, [], True, True, False, True, 0.0, [1], [(1, 0.0, 0.0)])
    assert as_hex(comps[0]) == as_hex(model_components([330.0, 270.0, 30.0, 300.0, 90.0, 60.0], [1], True))
    # Self pairs add differences of 0; a lone longitude without them has none.
    _, comps = zn.harmogram_trace_batch([[50.0]], [], True, False, True, True, 0.0, [3], [(3, 1.0, 0.0)])
    assert comps[0] == [(3, 1.0, 0.0)]
    totals, comps = zn.harmogram_trace_batch([[50.0], []], [], True, False, False, False, 0.25, [3, 5],
                                             [(3, math.nan, 0.0), (5, 1.0, 0.0)])
    assert totals == [0.25, 0.25] and comps == [[(3, 0.0, 0.0), (5, 0.0, 0.0)]] * 2
    assert zn.harmogram_trace_batch([], [], True, False, False, False, 0.0, [1], [(1, 1.0, 0.0)]) == ([], [])
    assert zn.harmogram_trace_batch([[1.0, 2.0]], [], True, False, False, False, 0.5, [], []) == ([0.5], [[]])


def test_trace_length_checks():
    with pytest.raises(ValueError, match="^intensity_components must have at least as many entries as harmonics$"):
        zn.harmogram_trace_batch([[1.0, 2.0]], [], True, False, False, False, 0.0, [1, 2], [(1, 1.0, 0.0)])
    with pytest.raises(ValueError,
                       match="^samples_target_lons must have at least as many samples as samples_source_lons$"):
        zn.harmogram_trace_batch([[1.0], [2.0]], [[3.0]], False, False, False, False, 0.0, [1], [(1, 1.0, 0.0)])
    # With one set the targets are not read at all.
    assert zn.harmogram_trace_batch([[1.0], [2.0]], [], True, True, True, True, 0.0, [1], [(1, 1.0, 0.0)])[0]


def test_trace_refuses_results_that_cannot_fit():
    # 10^6 longitudes in one sample: 5e11 pair differences.
    with pytest.raises(MemoryError):
        zn.harmogram_trace_batch([[0.0] * 1_000_000], [], True, False, False, False, 0.0, [1], [(1, 1.0, 0.0)])


def test_docstrings():
    # The documented text opens each docstring (line 2, after the signature);
    # the out= keywords are described after it.
    assert zn.harmogram_compute_components.__doc__.splitlines()[2] == (
        "Compute harmonic vector components (amplitude, phase) for a set of ecliptic longitudes. "
        "Returns list of (harmonic, amplitude, phase_deg).")
    assert zn.harmogram_intensity_components.__doc__.splitlines()[-1] == (
        "Sample the intensity orb function and compute its DFT spectrum. "
        "Returns (h0_amplitude, [(harmonic, amplitude, phase_deg), ...]).")
    assert zn.harmogram_trace_batch.__doc__.splitlines()[2] == (
        "Batch ZA-parts Fourier + intensity projection for N time samples, parallelised via OpenMP. "
        "Returns (total_strengths[N], sample_components[N][H]) where each component is (harmonic, "
        "amplitude, phase_deg).")


@pytest.mark.parametrize("name, params, defaults", [
    ("harmogram_compute_components", "longitudes_deg harmonics raw_sum", []),
    ("harmogram_intensity_components",
     "harmonic_number harmonic_start harmonic_stop sample_count orb_mode orb_width_deg include_conjunction "
     "orb_scaling_mode gaussian_width_deg gaussian_fwhm_mode",
     [("gaussian_width_deg", "0.0"), ("gaussian_fwhm_mode", "False")]),
    ("harmogram_trace_batch",
     "samples_source_lons samples_target_lons same_source_target ordered include_self raw_sum h0_contribution "
     "harmonics intensity_components", []),
])
def test_parameter_names_and_defaults(name, params, defaults):
    signature = getattr(zn, name).__doc__.splitlines()[0]
    head = signature.rsplit(") ->", 1)[0]
    # The keyword-only out= additions follow a bare *.
    extra = OUT_KEYWORDS.get(name, [])
    assert re.findall(r"(?:^|[(]|, )(\w+): ", head[len(name):]) == params.split() + extra
    assert re.findall(r"(\w+): [^,=]+ = ([^,)]+)", head) == defaults + [(k, "None") for k in extra]


OUT_KEYWORDS = {"harmogram_compute_components": ["out"], "harmogram_trace_batch": ["out", "components_out"]}


# ---------------------------------------------------------------------------
# out=: components and traces written into float64 buffers.

def test_components_out_equals_the_list_bit_for_bit():
    rng = np.random.default_rng(7)
    lons = list(rng.uniform(0.0, 360.0, 12))
    harmonics = [1, 2, 3, 5, 7, 12, 0, -4]
    listed = zn.harmogram_compute_components(lons, harmonics, False)
    out = np.full((len(harmonics), 2), np.nan)
    assert zn.harmogram_compute_components(lons, harmonics, False, out=out) is out
    assert out.tobytes() == np.array([(a, p) for _, a, p in listed]).tobytes()
    with pytest.raises(ValueError, match=re.escape("shape (8, 2); got float64 of shape (8, 3)")):
        zn.harmogram_compute_components(lons, harmonics, False, out=np.zeros((8, 3)))


def test_trace_out_equals_the_lists_bit_for_bit():
    rng = np.random.default_rng(11)
    samples = [list(rng.uniform(0.0, 360.0, 9)) for _ in range(40)]
    targets = [list(rng.uniform(0.0, 360.0, 5)) for _ in range(40)]
    harmonics = [1, 2, 3, 4, 6, 8]
    intensity = [(h, 1.0 / h, 10.0 * h) for h in harmonics]
    for same in (True, False):
        args = (samples, targets, same, False, False, False, 0.25, harmonics, intensity)
        totals, comps = zn.harmogram_trace_batch(*args)
        out, comps_out = np.empty(40), np.empty((40, len(harmonics), 2))
        got = zn.harmogram_trace_batch(*args, out=out, components_out=comps_out)
        assert got[0] is out and got[1] is comps_out
        assert out.tobytes() == np.array(totals).tobytes()
        assert comps_out.tobytes() == np.array([[(a, p) for _, a, p in row] for row in comps]).tobytes()
        # Either keyword alone gives both arrays, the other one new.
        only = zn.harmogram_trace_batch(*args, components_out=np.empty((40, len(harmonics), 2)))
        assert only[0].tobytes() == out.tobytes()


@pytest.mark.parametrize("width", [math.nan, -1.0, -math.inf, math.inf])
def test_intensity_refuses_an_orb_width_that_matches_nothing(width):
    # A NaN or negative orb gave an all-zero spectrum, a plausible answer.
    with pytest.raises(ValueError, match=re.escape("orb_width_deg must be finite and non-negative")):
        zn.harmogram_intensity_components(4, 1, 8, 360, "top_hat", width, True, "equated_to_harmonic_one")


def test_intensity_bounds_the_harmonic_number():
    # 2^31 - 1 ran for seconds and then raised MemoryError.
    with pytest.raises(ValueError, match=re.escape("harmonic_number must not exceed 65536")):
        zn.harmogram_intensity_components(2**31 - 1, 1, 2, 36, "top_hat", 30.0, True, "equated_to_harmonic_one")
    h0, comps = zn.harmogram_intensity_components(65536, 1, 2, 36, "top_hat", 30.0, True, "equated_to_harmonic_one")
    assert h0 > 0.0 and len(comps) == 2
