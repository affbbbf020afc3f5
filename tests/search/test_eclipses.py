"""Geocentric solar and lunar eclipses and syzygy candidates on DE421.

What counts as an eclipse here: for the Sun, any overlap of the two disks as
seen from the Earth's centre (no lunar parallax, so only the eclipses with a
small shadow-axis distance are found: never assert that every solar eclipse
is); for the Moon, any contact with the penumbra (three kinds). The greatest
eclipse is the minimum of the geometric separation, which differs from the
apparent one of Skyfield and pyswisseph by tens of seconds (aberration), and
the minimiser's tolerance is relative (1e-10 at Julian-date size is about
20 s): times are compared within 1.5 minutes, exact geometry within 20 s.
"""

from __future__ import annotations

import math
import re
import struct
import sys
from pathlib import Path

import numpy as np
import pytest

import _zerin_native as zn
from de421_evaluators import de421_bodies
from native_build import FORCED_SCALAR
from search_models import constant, find_eclipses_model

R_SUN, R_MOON, R_EARTH = 696340.0, 1737.1, 6378.1366
START, END = 2451544.5, 2462502.5  # 2000-01-01 to 2030-01-01 (TDB)


@pytest.fixture(scope="module")
def sun_moon(de421_path):
    bodies = de421_bodies(zn, de421_path)
    return (zn.RelativeEvaluator(bodies["sun"], bodies["earth"]),
            zn.RelativeEvaluator(bodies["moon"], bodies["earth"]))


@pytest.fixture(scope="module")
def lunar(sun_moon):
    return zn.find_lunar_eclipses(*sun_moon, START, END, R_SUN, R_MOON, R_EARTH, 5.0)


@pytest.fixture(scope="module")
def solar(sun_moon):
    return zn.find_solar_eclipses(*sun_moon, START, END, R_SUN, R_MOON, 5.0)


@pytest.fixture(scope="module")
def swisseph_solar():
    """Greatest eclipse (TT) of every solar eclipse pyswisseph lists, 2000-2030."""
    import swisseph as swe
    out, jd = [], START - 1.0
    while True:
        _, tret = swe.sol_eclipse_when_glob(jd, swe.FLG_MOSEPH)
        if tret[0] > END + 1.0:
            return out
        out.append(tret[0] + swe.deltat(tret[0]))
        jd = tret[0] + 10.0


def skyfield_geometry(sky_pair, lunar_kind):
    """(separation, contact radius) in degrees at a TDB Julian date, from
    Skyfield's geometric geocentric Sun and Moon with the radii of the model."""
    ts, eph = sky_pair
    sun, moon = eph["sun"] - eph["earth"], eph["moon"] - eph["earth"]

    def asr(r, d):
        return math.degrees(math.asin(r / d))

    def geometry(t):
        tt = ts.tdb_jd(t)
        s, m = sun.at(tt).position.km, moon.at(tt).position.km
        ds, dm = np.linalg.norm(s), np.linalg.norm(m)
        if lunar_kind:
            s = -s
            rho = 1.01 * asr(R_EARTH, dm) + asr(R_EARTH, ds) + asr(R_SUN, ds) + asr(R_MOON, dm)
        else:
            rho = asr(R_SUN, ds) + asr(R_MOON, dm)
        return math.degrees(math.acos(np.dot(s, m) / (ds * dm))), rho
    return geometry


def geometric_minimum(sky_pair, jd, lunar_kind):
    """Skyfield's geometric geocentric minimum near jd: (epoch, separation,
    contact radius) with the radii of the model."""
    import scipy.optimize as optimize
    geometry = skyfield_geometry(sky_pair, lunar_kind)
    # Minimise over the offset from jd: the bounded minimiser's tolerance is
    # relative to the abscissa, far too coarse at Julian-date size.
    res = optimize.minimize_scalar(lambda u: geometry(jd + u)[0], bounds=(-0.3, 0.3), method="bounded",
                                   options={"xatol": 1e-9})
    t = jd + res.x
    return (t, *geometry(t))


@pytest.mark.parametrize("kind", ["lunar", "solar"])
def test_contacts_are_the_zeros_of_skyfields_shadow_geometry(kind, lunar, solar, sky):
    """First and last contact: Skyfield's separation minus contact radius
    changes sign there, and its own zero found by SciPy lies within a second
    of ours."""
    import scipy.optimize as optimize
    events = (lunar if kind == "lunar" else solar)[::9]
    geometry = skyfield_geometry(sky, kind == "lunar")

    def g(t):
        separation, rho = geometry(t)
        return separation - rho

    assert len(events) >= 3
    for e in events:
        assert g(e.t_mid) < 0.0
        for contact, outside in ((e.t_start, e.t_start - 0.05), (e.t_end, e.t_end + 0.05)):
            assert g(outside) > 0.0
            # Offsets from the contact: SciPy's tolerance is absolute there.
            zero = contact + optimize.brentq(lambda u: g(contact + u), outside - contact, e.t_mid - contact,
                                             xtol=1e-10)
            assert abs(zero - contact) * 86400.0 < 1.0, (e.t_mid, contact, zero)


# ---------------------------------------------------------------------------
# Lunar eclipses


def test_lunar_eclipses_are_skyfields_list(lunar, sky):
    import skyfield.eclipselib as eclipselib
    ts, eph = sky
    times, _, _ = eclipselib.lunar_eclipses(ts.tdb_jd(START), ts.tdb_jd(END), eph)
    assert len(lunar) == len(times) == 69
    assert np.max(np.abs(np.array([e.t_mid for e in lunar]) - times.tdb)) * 1440.0 < 1.5
    for e in lunar:
        assert e.type == "Lunar Eclipse" and e.description == ""
        assert e.t_start < e.t_mid < e.t_end
        assert e.t_mid - e.t_start <= 0.2 and e.t_end - e.t_mid <= 0.2


def test_lunar_exact_geometry(lunar, sky):
    for e in lunar[::7]:
        t, separation, rho = geometric_minimum(sky, e.t_mid, True)
        assert abs(e.t_mid - t) * 86400.0 < 20.0
        assert e.value == pytest.approx(separation, abs=1e-6)
        assert separation < rho


# ---------------------------------------------------------------------------
# Solar eclipses


def test_solar_eclipses_are_listed_by_swisseph(solar, swisseph_solar):
    assert len(solar) == 28  # the eclipses with a small shadow-axis distance
    for e in solar:
        assert e.type == "Solar Eclipse" and e.description == ""
        assert min(abs(e.t_mid - t) for t in swisseph_solar) * 1440.0 < 1.5
        assert e.t_start < e.t_mid < e.t_end


def test_every_geometric_disk_overlap_is_found(solar, swisseph_solar, sky):
    """Independently: at each pyswisseph eclipse, the geometric geocentric
    minimum separation against the sum of the semi-diameters."""
    found = [e.t_mid for e in solar]
    overlaps = 0
    for jd in swisseph_solar:
        t, separation, rho = geometric_minimum(sky, jd, False)
        if separation < rho:
            overlaps += 1
            assert min(abs(t - f) for f in found) * 86400.0 < 20.0
    assert overlaps == len(solar)


def test_solar_exact_geometry(solar, sky):
    for e in solar[::5]:
        t, separation, _ = geometric_minimum(sky, e.t_mid, False)
        assert abs(e.t_mid - t) * 86400.0 < 20.0
        assert e.value == pytest.approx(separation, abs=1e-6)


# ---------------------------------------------------------------------------
# The recorded lists, 1900-2053, bit for bit


def recorded_lists():
    sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "data"))
    import make_eclipse_lists

    return make_eclipse_lists


def test_lists_are_the_recorded_ones_bit_for_bit(de421_path):
    """Every event of both searches over the span of DE421 (1900-2053), with
    each contact time and separation, equals the recorded bits (written by
    tests/data/make_eclipse_lists.py); so do the two runs kept as digests."""
    record = recorded_lists()
    expected, digests = record.read()
    sun, moon = record.geocentric_sun_moon(zn, de421_path)
    got = record.event_lines(zn, sun, moon, record.FULL_STEP)
    assert len(got) == len(expected) == 504
    if FORCED_SCALAR:
        # The recording holds the bits of the AVX2 Chebyshev kernel, whose grouping differs from the
        # scalar recurrence in the last bits (kernels/chebyshev_avx2.cpp): a scalar-only build finds
        # the same events, with times within 6e-9 day and separations within 1.2e-10 of them.
        def values(line):
            kind, *fields = line.split()
            return kind, [struct.unpack(">d", bytes.fromhex(f))[0] for f in fields]

        for line, want in zip(got, expected):
            (kind, v), (want_kind, w) = values(line), values(want)
            assert kind == want_kind
            assert max(abs(a - b) for a, b in zip(v[:3], w[:3])) < 1e-7 and abs(v[3] - w[3]) < 1e-9, (line, want)
        return
    for line, want in zip(got, expected):
        assert line == want
    assert {run: record.digest(record.event_lines(zn, sun, moon, *run)) for run in record.DIGEST_RUNS} == digests


@pytest.mark.parametrize("kind", ["solar", "lunar"])
def test_de421_lists_follow_the_model(sun_moon, kind):
    """2001-06-24 to 2002-12-31, step 5 days: the native lists equal the
    step-by-step model of the search bit for bit."""
    a, b = START + 540.0, START + 1095.0
    if kind == "solar":
        got = zn.find_solar_eclipses(*sun_moon, a, b, R_SUN, R_MOON, 5.0)
    else:
        got = zn.find_lunar_eclipses(*sun_moon, a, b, R_SUN, R_MOON, R_EARTH, 5.0)
    want = find_eclipses_model(*sun_moon, a, b, R_SUN, R_MOON, R_EARTH, 5.0, kind == "lunar")
    assert len(got) == len(want) == {"solar": 3, "lunar": 5}[kind]
    assert [tuple(x.hex() for x in (e.t_mid, e.t_start, e.t_end, e.value)) for e in got] == \
        [tuple(x.hex() for x in w) for w in want]


def polar_pair(moon_colatitude_deg, period_days=10.0):
    """A Sun held 0.057 degrees from the frame's pole, at frame longitude 0,
    and a Moon circling the pole at the given colatitude once per period
    (from frame longitude 0 at START): the longitude difference runs through
    every value, so conjunctions and oppositions in frame longitude (the
    folds of the solar candidate function) alternate every half period,
    while the two bodies never stand far apart."""
    cheb = np.polynomial.chebyshev
    lo, span, degree = START - 2.0, 26.0, 80
    theta = math.radians(moon_colatitude_deg)

    def phase(s):
        return 2.0 * math.pi * (lo + span * (s + 1.0) / 2.0 - START) / period_days

    rows = [lambda s: 384400.0 * math.sin(theta) * np.cos(phase(s)),
            lambda s: 384400.0 * math.sin(theta) * np.sin(phase(s)),
            lambda s: 384400.0 * math.cos(theta) + 0.0 * s]
    coefficients = [v for row in rows for v in cheb.chebinterpolate(row, degree)[::-1].tolist()]
    moon = zn.ChebyshevEvaluator((lo - 2451545.0) * 86400.0, span * 86400.0, 1, 3, degree + 1, coefficients)
    return constant(1.496e5, 0.0, 1.496e8), moon


@pytest.mark.parametrize(("colatitude", "kind", "count"), [
    (0.2, "solar", 4),  # the disks always overlap: an event at every candidate, folds included
    (0.5, "solar", 2),  # overlap near the conjunctions only (separation 0.44 deg there, 0.56 at the folds)
    (0.2, "lunar", 0),  # the anti-Sun point is 180 degrees away
])
def test_fold_candidates_near_the_pole_follow_the_model(colatitude, kind, count):
    """Near the frame's pole a fold of the candidate function (frame
    longitudes 180 degrees apart) need not be far from an eclipse: these
    folds give events, and the native lists equal the step-by-step model
    bit for bit."""
    sun, moon = polar_pair(colatitude)
    a, b = START + 1.0, START + 21.0
    if kind == "solar":
        got = zn.find_solar_eclipses(sun, moon, a, b, R_SUN, R_MOON, 1.0)
    else:
        got = zn.find_lunar_eclipses(sun, moon, a, b, R_SUN, R_MOON, R_EARTH, 1.0)
    want = find_eclipses_model(sun, moon, a, b, R_SUN, R_MOON, R_EARTH, 1.0, kind == "lunar")
    assert len(got) == len(want) == count
    assert [tuple(x.hex() for x in (e.t_mid, e.t_start, e.t_end, e.value)) for e in got] == \
        [tuple(x.hex() for x in w) for w in want]


# ---------------------------------------------------------------------------
# Steps, edges, duplicates


def test_steps_up_to_14_days_give_the_same_lists_and_16_loses_eclipses(sun_moon, lunar, solar):
    for dt in (1.0, 14.0):
        assert [e.t_mid for e in zn.find_lunar_eclipses(*sun_moon, START, END, R_SUN, R_MOON, R_EARTH, dt)] == \
            pytest.approx([e.t_mid for e in lunar], abs=1e-6)
        assert [e.t_mid for e in zn.find_solar_eclipses(*sun_moon, START, END, R_SUN, R_MOON, dt)] == \
            pytest.approx([e.t_mid for e in solar], abs=1e-6)
    coarse = zn.find_lunar_eclipses(*sun_moon, START, END, R_SUN, R_MOON, R_EARTH, 16.0)
    coarse += zn.find_solar_eclipses(*sun_moon, START, END, R_SUN, R_MOON, 16.0)
    assert len(coarse) < len(lunar) + len(solar)


def test_greatest_eclipse_may_lie_beyond_the_interval(sun_moon, lunar):
    # The candidate (an opposition in right ascension) comes before the
    # greatest eclipse: an interval ending just after the candidate still
    # reports the eclipse, whose t_mid lies beyond jd_end.
    origin = constant(0.0, 0.0, 0.0)
    sun, moon = sun_moon
    for e in lunar:
        candidates = zn.find_aspects(sun, moon, origin, 180.0, e.t_mid - 1.0, e.t_mid + 1.0, 1.0)
        before = [c for c in candidates if e.t_mid - 0.1 < c < e.t_mid - 1e-3]
        if before:
            jd_end = before[0] + 1e-4
            got = zn.find_lunar_eclipses(sun, moon, jd_end - 3.0, jd_end, R_SUN, R_MOON, R_EARTH, 1.0)
            assert [g.t_mid for g in got] == pytest.approx([e.t_mid], abs=1e-6)
            assert got[0].t_mid > jd_end
            return
    pytest.fail("no eclipse whose candidate precedes its greatest phase")


def test_nothing_merges_events():
    # A Moon held in front of the Sun: the candidate function is 0 at every
    # grid point, each step lists a candidate, and each gives the eclipse.
    sun, moon = constant(1.496e8, 0.0, 0.0), constant(384400.0, 0.0, 0.0)
    got = zn.find_solar_eclipses(sun, moon, START, START + 3.0, R_SUN, R_MOON, 1.0)
    assert len(got) == 3
    for e in got:
        assert e.value == 0.0
        assert e.t_start == e.t_mid == e.t_end  # the overlap never ends: no contact


def test_errors_inside_minimisation_and_contacts_are_absorbed():
    # Evaluators covering [START, START + 3.05] only. The candidate at
    # START + 3 minimises over [START + 2, START + 4] and its contact window
    # reaches START + 3.1: both leave the coverage, and both errors are absorbed.
    def fixed(x):
        return zn.ChebyshevEvaluator((START - 2451545.0) * 86400.0, 3.05 * 86400.0, 1, 3, 1, [x, 0.0, 0.0])

    got = zn.find_solar_eclipses(fixed(1.496e8), fixed(384400.0), START, START + 3.0, R_SUN, R_MOON, 1.0)
    assert len(got) == 3
    last = got[-1]
    assert last.t_mid == START + 3.0 and last.t_start == last.t_end == last.t_mid
    # An error of the candidate scan itself is not absorbed.
    with pytest.raises(ValueError, match="outside payload coverage"):
        zn.find_solar_eclipses(fixed(1.496e8), fixed(384400.0), START, START + 4.0, R_SUN, R_MOON, 1.0)


def test_no_eclipse_cases(sun_moon):
    # Mid-January 2000 to early February: no new moon within 2000-01-07 .. 2000-02-04.
    assert zn.find_solar_eclipses(*sun_moon, 2451551.0, 2451578.0, R_SUN, R_MOON, 1.0) == []
    # The new moon of 2000-03-06: the Moon passes far from the Sun.
    assert zn.find_solar_eclipses(*sun_moon, 2451605.0, 2451615.0, R_SUN, R_MOON, 1.0) == []
    # Disks of radius 0 never overlap.
    assert zn.find_solar_eclipses(*sun_moon, START, START + 400.0, 0.0, 0.0, 5.0) == []


def test_event_is_a_writable_record_without_constructor(sun_moon):
    (e,) = zn.find_lunar_eclipses(*sun_moon, 2451555.0, 2451575.0, R_SUN, R_MOON, R_EARTH, 1.0)
    e.description = "edited"
    e.type = "Lunar Eclipse (total)"
    e.t_mid = 1.0
    assert (e.description, e.type, e.t_mid) == ("edited", "Lunar Eclipse (total)", 1.0)
    with pytest.raises(TypeError):
        e.value = "large"
    with pytest.raises(TypeError, match="No constructor defined"):
        zn.Event()


def test_eclipse_search_failures(sun_moon):
    sun, moon = sun_moon
    with pytest.raises(ValueError, match=re.escape("find_solar_eclipses: sun evaluator must not be None")):
        zn.find_solar_eclipses(None, moon, START, START + 30.0, R_SUN, R_MOON, 1.0)
    with pytest.raises(ValueError, match=re.escape("find_lunar_eclipses: moon evaluator must not be None")):
        zn.find_lunar_eclipses(sun, None, START, START + 30.0, R_SUN, R_MOON, R_EARTH, 1.0)
    with pytest.raises(ValueError, match=re.escape("find_lunar_eclipses: dt must be positive")):
        zn.find_lunar_eclipses(sun, moon, START, START + 30.0, R_SUN, R_MOON, R_EARTH, 0.0)
    with pytest.raises(ValueError, match=re.escape("find_solar_eclipses: interval bounds must be finite")):
        zn.find_solar_eclipses(sun, moon, START, math.inf, R_SUN, R_MOON, 1.0)
    with pytest.raises(ValueError, match="outside"):
        zn.find_solar_eclipses(sun, moon, 2414000.5, 2414100.5, R_SUN, R_MOON, 1.0)


# A NaN radius made every contact test false: [] read as "no eclipse".
RADIUS_CASES = [
    ("find_solar_eclipses", "r_sun_km", lambda s, m, r: zn.find_solar_eclipses(s, m, *WINDOW, r, R_MOON, 1.0)),
    ("find_solar_eclipses", "r_moon_km", lambda s, m, r: zn.find_solar_eclipses(s, m, *WINDOW, R_SUN, r, 1.0)),
    ("find_lunar_eclipses", "r_sun_km",
     lambda s, m, r: zn.find_lunar_eclipses(s, m, *WINDOW, r, R_MOON, R_EARTH, 1.0)),
    ("find_lunar_eclipses", "r_moon_km",
     lambda s, m, r: zn.find_lunar_eclipses(s, m, *WINDOW, R_SUN, r, R_EARTH, 1.0)),
    ("find_lunar_eclipses", "r_earth_km",
     lambda s, m, r: zn.find_lunar_eclipses(s, m, *WINDOW, R_SUN, R_MOON, r, 1.0)),
]
WINDOW = (2451915.0, 2451945.0)  # holds the total lunar eclipse of 2001-01-09


@pytest.mark.parametrize(("name", "arg", "call"), RADIUS_CASES, ids=[f"{c[0]} {c[1]}" for c in RADIUS_CASES])
@pytest.mark.parametrize("radius", [math.nan, math.inf, -1.0])
def test_eclipse_searches_refuse_bad_radii(sun_moon, name, arg, call, radius):
    with pytest.raises(ValueError, match=re.escape(f"{name}: {arg} must be finite and non-negative")):
        call(*sun_moon, radius)


# ---------------------------------------------------------------------------
# Syzygy candidates


def test_every_eclipse_lies_near_a_candidate(sun_moon, lunar, swisseph_solar, sky):
    import skyfield.eclipselib as eclipselib
    ts, eph = sky
    solar_candidates = zn.find_solar_syzygy_candidates(*sun_moon, START, END)
    lunar_candidates = zn.find_lunar_syzygy_candidates(*sun_moon, START, END)
    times, _, _ = eclipselib.lunar_eclipses(ts.tdb_jd(START), ts.tdb_jd(END), eph)
    for t in times.tdb:
        assert min(abs(t - c) for c in lunar_candidates) * 1440.0 < 5.0
    for t in swisseph_solar:
        assert min(abs(t - c) for c in solar_candidates) * 1440.0 < 5.0
    assert solar_candidates == sorted(solar_candidates)
    assert all(b - a >= 2.0 for a, b in zip(solar_candidates, solar_candidates[1:]))


@pytest.mark.parametrize(("args", "message"), [
    ((None, "moon", START, END), "eclipse syzygy candidates require Sun and Moon evaluators"),
    (("sun", "moon", START, math.nan), "eclipse syzygy candidate bounds must be finite"),
    (("sun", "moon", START, END, 10.5), "eclipse syzygy candidate separation must be in (0, 10] degrees"),
    (("sun", "moon", START, END, 0.0), "eclipse syzygy candidate separation must be in (0, 10] degrees"),
    (("sun", "moon", START, END, math.nan), "eclipse syzygy candidate separation must be in (0, 10] degrees"),
    (("sun", "moon", START, END, 3.0, 0.0), "eclipse syzygy candidate step must be in (0, 5] days"),
    (("sun", "moon", START, END, 3.0, 5.5), "eclipse syzygy candidate step must be in (0, 5] days"),
    # The order of the checks: the bounds before the separation before the step.
    (("sun", "moon", math.inf, END, 20.0, 0.0), "eclipse syzygy candidate bounds must be finite"),
    (("sun", "moon", START, END, 20.0, 0.0), "eclipse syzygy candidate separation must be in (0, 10] degrees"),
])
@pytest.mark.parametrize("name", ["find_solar_syzygy_candidates", "find_lunar_syzygy_candidates"])
def test_syzygy_candidate_validation(sun_moon, name, args, message):
    sun, moon = sun_moon
    args = tuple({"sun": sun, "moon": moon}.get(x, x) if isinstance(x, str) else x for x in args)
    with pytest.raises(ValueError, match=re.escape(message)):
        getattr(zn, name)(*args)


def test_syzygy_candidate_limits(sun_moon):
    assert len(zn.find_solar_syzygy_candidates(*sun_moon, START, START + 400.0, 10.0, 5.0)) > 0
    assert zn.find_solar_syzygy_candidates(*sun_moon, START, START + 3.9, 3.0, 2.0) == []
    assert zn.find_lunar_syzygy_candidates(*sun_moon, START + 10.0, START, 3.0, 2.0) == []
    assert zn.find_solar_syzygy_candidates(sun=sun_moon[0], moon=sun_moon[1], jd_start_tt=START,
                                           jd_end_tt=START + 60.0) == \
        zn.find_solar_syzygy_candidates(*sun_moon, START, START + 60.0, 3.0, 2.0)


def test_close_approaches_less_than_a_step_apart_keep_the_earlier():
    # The Moon at (1, y(t), 0) seen against a Sun on the x axis: separation
    # atan(|y|). y is a parabola with a narrow bump at the centre, so the
    # separation has two minima 0.76 day apart either side of a maximum that
    # the unit grid catches (y(c) > y(c -+ 1)).
    c = START + 2.0
    y = lambda t: 0.05 * ((t - c) ** 2 + 1.5 * np.exp(-(((t - c) / 0.2) ** 2)))  # noqa: E731
    lo, span, degree = START - 0.5, 5.0, 120
    cheb = np.polynomial.chebyshev
    rows = [lambda s: 1.0 + 0.0 * s, lambda s: y(lo + span * (s + 1.0) / 2.0), lambda s: 0.0 * s]
    coefficients = [v for row in rows for v in cheb.chebinterpolate(row, degree)[::-1].tolist()]
    moon = zn.ChebyshevEvaluator((lo - 2451545.0) * 86400.0, span * 86400.0, 1, 3, degree + 1, coefficients)
    sun = constant(1.496e8, 0.0, 0.0)
    origin = constant(0.0, 0.0, 0.0)

    raw = zn.find_extrema(lambda t: zn.angular_separation(sun, moon, origin, t), START, START + 4.0, 1.0, 1e-9)
    separation = [zn.angular_separation(sun, moon, origin, t) for t in raw]
    assert len(raw) == 3 and separation[1] > 3.0  # minimum, maximum, minimum
    assert max(separation[0], separation[2]) < 3.0 and raw[2] - raw[0] < 1.0
    assert zn.find_solar_syzygy_candidates(sun, moon, START, START + 4.0, 3.0, 1.0) == [raw[0]]
