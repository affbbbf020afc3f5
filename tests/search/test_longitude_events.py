"""Longitude and declination measures and the longitude-event searches.

Real bodies are DE421 chains built from segment evaluators and composites.
Which longitude each search uses matters, and the oracles compare like with
like: stations, ingresses and conjunctions use the frame longitude (right
ascension for ICRS evaluators), find_aspects_to_longitude and
ecliptic_longitude_batch the true ecliptic longitude of date.

Oracles: Skyfield on the same DE421 file (geometric ICRS vectors, its true
ecliptic of date), pyerfa (IAU 2006 precession, IAU 2000A nutation), and
pure-Python models of the library's operation order for bit-exact results.
"""

from __future__ import annotations

import math
import re
import subprocess
import sys

import numpy as np
import pytest

import _zerin_native as zn
import nutation_tables
from de421_evaluators import de421_bodies
from helpers import run_threads
from reference_data import J2000
from search_models import R2D, at_longitude, circular, constant, find_roots_model, frame_longitude_model, wrap_model

DAY = 86400.0


# ---------------------------------------------------------------------------
# Models of the measures, in the library's operation order


def rate_model(d, v):
    rho2 = d[0] * d[0] + d[1] * d[1]
    if rho2 + d[2] * d[2] == 0.0 or rho2 < 1e-25:
        return 0.0
    return (d[0] * v[1] - d[1] * v[0]) / rho2 * R2D


def sign_offset_model(lon):
    h = math.fmod(lon, 30.0)
    if h > 15.0:
        h -= 30.0
    if h <= -15.0:
        h += 30.0
    return h


def declination_model(d):
    n = math.sqrt((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2])
    return math.asin(d[2] / n) * 180.0 / 3.141592653589793 if n else math.nan


def relative(body, observer, t):
    b, o = body.evaluate(t), observer.evaluate(t)
    return [b[i] - o[i] for i in range(6)]


def longitude_difference_model(body1, body2, observer, t):
    l1 = frame_longitude_model(relative(body1, observer, t)[:3])
    l2 = frame_longitude_model(relative(body2, observer, t)[:3])
    return wrap_model(l1 - l2)


def hexes(values):
    return [float(v).hex() for v in values]


# ---------------------------------------------------------------------------
# Evaluators


@pytest.fixture(scope="module")
def de421(de421_path):
    """DE421 bodies relative to the solar-system barycentre (km, km/day, TDB)."""
    return de421_bodies(zn, de421_path)


@pytest.fixture(scope="session")
def iau2000a_series():
    return nutation_tables.iau2000a_tables_from_skyfield()


@pytest.fixture
def iau2000a(iau2000a_series):
    """IAU 2000A nutation registered (the tables are process-wide)."""
    nutation_tables.register(zn, iau2000a_series)


def skyfield_zeros(f, grid, folds=None):
    """brentq on each sign change of f over the grid; with folds, drop steps
    where f jumps by more than 90 (a wrapped value passing +-180)."""
    import scipy.optimize as optimize
    values = [f(t) for t in grid]
    out = []
    for i in range(len(grid) - 1):
        if values[i] * values[i + 1] <= 0 and (folds is None or abs(values[i] - values[i + 1]) < 90):
            out.append(optimize.brentq(f, grid[i], grid[i + 1], xtol=1e-12))
    return out


# ---------------------------------------------------------------------------
# Measures


@pytest.mark.parametrize(("l1", "l2", "expected"), [(350.0, 10.0, -20.0), (10.0, 350.0, 20.0),
                                                   (0.0, 180.0, 180.0), (180.0, 0.0, 180.0),
                                                   (90.0, 90.0, 0.0), (359.0, 1.0, -2.0)])
def test_longitude_difference_wraps_to_the_half_open_circle(l1, l2, expected):
    got = zn.longitude_difference(at_longitude(l1), at_longitude(l2), constant(0.0, 0.0, 0.0), J2000)
    assert got == pytest.approx(expected, abs=1e-12)
    assert -180.0 < got <= 180.0


def test_longitude_difference_with_a_body_at_the_observer():
    observer = at_longitude(40.0, 10.0, 2.0)
    other = at_longitude(250.0)
    got = zn.longitude_difference(observer, other, observer, J2000)
    assert got.hex() == wrap_model(0.0 - frame_longitude_model(relative(other, observer, J2000)[:3])).hex()


def test_measures_follow_the_model_on_de421(de421):
    sun, moon, earth, mars = de421["sun"], de421["moon"], de421["earth"], de421["mars"]
    epochs = [2451545.0 + 13.7 * k for k in range(300)]
    got = zn.longitude_difference_batch(moon, sun, earth, epochs)
    assert hexes(got) == hexes([longitude_difference_model(moon, sun, earth, t) for t in epochs])
    assert zn.longitude_difference(moon, sun, earth, epochs[7]) == got[7]
    dec = zn.declination_batch(mars, earth, epochs)
    assert hexes(dec) == hexes([declination_model(relative(mars, earth, t)[:3]) for t in epochs])


def test_measures_against_skyfield(de421, sky):
    ts, planets = sky
    epochs = np.linspace(2451545.0, 2451545.0 + 3652.5, 400)
    t = ts.tdb_jd(epochs)
    moon = (planets["moon"] - planets["earth"]).at(t)
    sun = (planets["sun"] - planets["earth"]).at(t)
    ra_moon, dec_moon, _ = moon.radec()
    ra_sun, _, _ = sun.radec()
    want = (ra_moon.degrees - ra_sun.degrees + 180.0) % 360.0 - 180.0
    got = zn.longitude_difference_batch(de421["moon"], de421["sun"], de421["earth"], epochs.tolist())
    assert np.max(np.abs(np.array(got) - want)) < 1e-9
    dec = zn.declination_batch(de421["moon"], de421["earth"], epochs.tolist())
    assert np.max(np.abs(np.array(dec) - dec_moon.degrees)) < 1e-9


def test_declination_of_a_zero_vector_is_nan():
    body = at_longitude(30.0, 20.0)
    got = zn.declination_batch(body, body, [J2000, J2000 + 1.0])
    assert len(got) == 2 and all(math.isnan(x) for x in got)
    assert zn.declination_batch(at_longitude(30.0, 20.0), constant(0, 0, 0), [J2000]) == pytest.approx([20.0])


def test_batches_of_no_epochs_are_empty(iau2000a):
    body, observer = at_longitude(10.0), constant(0.0, 0.0, 0.0)
    assert zn.longitude_difference_batch(body, body, observer, []) == []
    assert zn.ecliptic_longitude_batch(body, observer, []) == []
    assert zn.declination_batch(body, observer, ()) == []


# ---------------------------------------------------------------------------
# True ecliptic longitude of date


def test_ecliptic_longitude_batch_against_skyfield(de421, sky, iau2000a):
    import skyfield.framelib as framelib
    ts, planets = sky
    epochs = np.linspace(2415020.5, 2469807.5, 500)  # 1900 to 2050
    got = np.array(zn.ecliptic_longitude_batch(de421["mars"], de421["earth"], epochs.tolist()))
    assert np.all((got >= 0.0) & (got < 360.0))
    _, lon, _ = (planets["mars barycenter"] - planets["earth"]).at(ts.tdb_jd(epochs)).frame_latlon(
        framelib.ecliptic_frame)
    diff = (got - lon.degrees + 180.0) % 360.0 - 180.0
    assert np.max(np.abs(diff)) < 1e-9  # 3.6 microarcseconds


@pytest.mark.parametrize("adjusted", [False, True], ids=["nut00a", "nut06a"])
def test_ecliptic_longitude_batch_against_erfa(de421, iau2000a_series, adjusted):
    import erfa as erfa
    series = (nutation_tables.iau2000a_tables_from_skyfield(iau2006_adjustment=True) if adjusted
              else iau2000a_series)
    nutation_tables.register(zn, series)
    nutation = erfa.nut06a if adjusted else erfa.nut00a
    epochs = np.linspace(2433282.5, 2469807.5, 200)  # 1950 to 2050
    states = zn.RelativeEvaluator(de421["venus"], de421["earth"]).evaluate_batch(epochs.tolist())
    got = zn.ecliptic_longitude_batch(de421["venus"], de421["earth"], epochs.tolist())
    for jd, state, lam in zip(epochs, states, got):
        dpsi, deps = nutation(jd, 0.0)
        eps = erfa.obl06(jd, 0.0)
        q = erfa.numat(eps, dpsi, deps) @ erfa.pmat06(jd, 0.0) @ np.array(state[:3])
        e1 = eps + deps
        want = math.degrees(math.atan2(q[1] * math.cos(e1) + q[2] * math.sin(e1), q[0])) % 360.0
        assert abs((lam - want + 180.0) % 360.0 - 180.0) < 1e-9


def test_ecliptic_longitude_batch_repeated_epochs(de421, iau2000a):
    epochs = [2451545.0, 2460000.5, 2451545.0, 2451545.0, 2460000.5]
    got = zn.ecliptic_longitude_batch(de421["sun"], de421["earth"], epochs)
    assert got[0] == got[2] == got[3] and got[1] == got[4]


def test_ecliptic_longitude_just_below_zero_is_not_360(iau2000a):
    # Directions a few 1e-16 rad below the equinox of date: lambda + 360
    # rounds to 360.0 for lambda in (-2.9e-14, 0) degrees; those read as 0.
    import erfa as erfa
    jd = 2460000.5
    dpsi, deps = erfa.nut00a(jd, 0.0)
    eps = erfa.obl06(jd, 0.0)
    npb = erfa.numat(eps, dpsi, deps) @ erfa.pmat06(jd, 0.0)
    e1 = eps + deps
    # ICRS directions of the ecliptic-of-date x axis and of its y axis.
    x_axis = npb.T @ np.array([1.0, 0.0, 0.0])
    y_axis = npb.T @ np.array([0.0, math.cos(e1), math.sin(e1)])
    observer = constant(0.0, 0.0, 0.0)

    def longitude(delta):
        return zn.ecliptic_longitude_batch(constant(*(x_axis + delta * y_axis)), observer, [jd])[0]

    lo, hi = -1e-10, 1e-10  # longitude(lo) is just below 360, longitude(hi) just above 0
    assert longitude(lo) > 359.0 and longitude(hi) < 1.0
    for _ in range(80):
        mid = 0.5 * (lo + hi)
        if longitude(mid) > 180.0:
            lo = mid
        else:
            hi = mid
    seen = [longitude(lo + k * 2e-17) for k in range(-40, 41)]
    assert all(0.0 <= v < 360.0 for v in seen)
    assert 0.0 in seen  # the rounded-up values


# ---------------------------------------------------------------------------
# Searches: models, folds and edge cases


def test_searches_follow_the_model_bit_for_bit(de421):
    sun, moon, earth, mercury = de421["sun"], de421["moon"], de421["earth"], de421["mercury"]
    a, b = 2459000.5, 2459060.5
    got = zn.find_conjunctions(moon, sun, earth, a, b, 1.0)
    want = find_roots_model(lambda t: longitude_difference_model(moon, sun, earth, t), a, b, 1.0)
    assert hexes(got) == hexes(want)
    # An aspect beyond one turn: the wrap takes several steps of 360.
    got = zn.find_aspects(moon, sun, earth, 1000.5, a, b, 1.0)
    want = find_roots_model(lambda t: wrap_model(longitude_difference_model(moon, sun, earth, t) - 1000.5),
                            a, b, 1.0)
    assert hexes(got) == hexes(want)
    a, b = 2459000.5, 2459200.5
    got = zn.find_stations(mercury, earth, a, b, 2.0)
    want = find_roots_model(lambda t: rate_model(*(lambda s: (s[:3], s[3:]))(relative(mercury, earth, t))),
                            a, b, 2.0)
    assert hexes(got) == hexes(want)
    got = zn.find_ingresses(mercury, earth, a, b, 2.0)
    want = find_roots_model(
        lambda t: sign_offset_model(frame_longitude_model(relative(mercury, earth, t)[:3])), a, b, 2.0)
    assert hexes(got) == hexes(want)


def test_conjunctions_list_the_oppositions_as_folds(de421):
    sun, moon, earth = de421["sun"], de421["moon"], de421["earth"]
    a = 2459000.5
    got = zn.find_conjunctions(moon, sun, earth, a, a + 29.6, 0.5)
    assert len(got) == 2 and got == sorted(got)
    values = zn.longitude_difference_batch(moon, sun, earth, got)
    kinds = ["conjunction" if abs(v) < 1e-6 else "fold" if abs(abs(v) - 180.0) < 1e-6 else "?" for v in values]
    assert sorted(kinds) == ["conjunction", "fold"]


def test_aspects_fold_at_aspect_plus_180(de421):
    sun, moon, earth = de421["sun"], de421["moon"], de421["earth"]
    a, b = 2459000.5, 2459060.5
    got = zn.find_aspects(moon, sun, earth, 90.0, a, b, 0.5)
    values = [wrap_model(v - 90.0) for v in zn.longitude_difference_batch(moon, sun, earth, got)]
    events = [t for t, v in zip(got, values) if abs(v) < 1e-6]
    folds = [t for t, v in zip(got, values) if abs(abs(v) - 180.0) < 1e-6]
    assert len(events) + len(folds) == len(got) and len(events) >= 2 and len(folds) >= 2
    # The folds of a 90 degree aspect are the -90 degree aspects.
    quarter = zn.find_aspects(moon, sun, earth, -90.0, a, b, 0.5)
    near = [min(abs(t - q) for q in quarter) for t in folds]
    assert max(near) < 1e-8


def test_ingresses_of_a_steady_body_alternate_with_folds():
    a = 2451545.0
    body = circular(a, 104.0, 0.5, 1.0)
    got = zn.find_ingresses(body, constant(0.0, 0.0, 0.0), a, a + 100.0, 1.0)
    assert got == pytest.approx([a + 14.5 + 15.0 * k for k in range(6)], abs=1e-9)
    values = [sign_offset_model(frame_longitude_model(relative(body, constant(0, 0, 0), t)[:3])) for t in got]
    assert [round(abs(v)) for v in values] == [15, 0, 15, 0, 15, 0]
    # Forward motion only: no station.
    assert zn.find_stations(body, constant(0.0, 0.0, 0.0), a, a + 100.0, 1.0) == []


def test_stations_of_mercury_retrograde_loop(de421):
    # Mercury's retrograde loop of June 2020: two stations, nothing else.
    a, b = 2459000.5, 2459060.5
    got = zn.find_stations(de421["mercury"], de421["earth"], a, b, 1.0)
    assert len(got) == 2


def test_stations_of_a_body_without_xy_extent():
    # On the z axis d.x^2 + d.y^2 < 1e-25: the rate is 0 everywhere, so every
    # step passes the sign test and brent_root returns its end point at once.
    got = zn.find_stations(constant(0.0, 0.0, 1.0), constant(0.0, 0.0, 0.0), J2000, J2000 + 2.0, 1.0)
    assert got == [J2000 + 1.0, J2000 + 2.0]


# ---------------------------------------------------------------------------
# Oracles on DE421


def test_mercury_stations_in_right_ascension_against_skyfield(de421, sky):
    ts, planets = sky
    a, b = 2458849.5, 2460676.5  # 2020-01-01 to 2025-01-01
    got = zn.find_stations(de421["mercury"], de421["earth"], a, b, 1.0)
    vector = planets["mercury"] - planets["earth"]

    def rate(jd):
        p = vector.at(ts.tdb_jd(jd))
        (x, y, _), (vx, vy, _) = p.position.km, p.velocity.km_per_s * DAY
        return (x * vy - y * vx) / (x * x + y * y)

    want = skyfield_zeros(rate, np.arange(a, b + 0.5, 1.0))
    assert len(got) == len(want) == 32
    assert np.max(np.abs(np.array(got) - want)) < 1e-6


def test_new_and_full_moons_in_right_ascension_against_skyfield(de421, sky):
    ts, planets = sky
    a, b = 2460310.5, 2460676.5  # 2024
    got = zn.find_conjunctions(de421["moon"], de421["sun"], de421["earth"], a, b, 1.0)
    moon, sun = planets["moon"] - planets["earth"], planets["sun"] - planets["earth"]

    def difference(jd, offset):
        t = ts.tdb_jd(jd)
        p, q = moon.at(t).position.km, sun.at(t).position.km
        d = math.degrees(math.atan2(p[1], p[0]) - math.atan2(q[1], q[0])) - offset
        return (d + 180.0) % 360.0 - 180.0

    grid = np.arange(a, b + 0.25, 0.5)
    new = skyfield_zeros(lambda t: difference(t, 0.0), grid, folds=True)
    full = skyfield_zeros(lambda t: difference(t, 180.0), grid, folds=True)
    assert len(got) == len(new) + len(full) == 25
    assert np.max(np.abs(np.array(got) - sorted(new + full))) < 1e-6


def test_march_equinoxes_against_skyfield(de421, sky, iau2000a):
    import skyfield.framelib as framelib
    ts, planets = sky
    a, b = ts.utc(2000, 1, 1).tdb, ts.utc(2031, 1, 1).tdb
    got = zn.find_aspects_to_longitude(de421["sun"], de421["earth"], 0.0, 0.0, a, b, 5.0)
    lon = zn.ecliptic_longitude_batch(de421["sun"], de421["earth"], got)
    # The September equinoxes are the folds (longitude 180): leave them out.
    march = [t for t, v in zip(got, lon) if min(v, 360.0 - v) < 1e-6]
    folds = [t for t, v in zip(got, lon) if abs(v - 180.0) < 1e-6]
    assert len(march) == len(folds) == 31 and len(got) == 62
    vector = planets["sun"] - planets["earth"]

    def longitude(jd):
        _, lam, _ = vector.at(ts.tdb_jd(jd)).frame_latlon(framelib.ecliptic_frame)
        return (lam.degrees + 180.0) % 360.0 - 180.0

    import scipy.optimize as optimize
    want = [optimize.brentq(longitude, t - 0.5, t + 0.5, xtol=1e-12) for t in march]
    assert np.max(np.abs(np.array(march) - want)) * DAY < 1.0


def test_march_equinoxes_offset_from_apparent_seasons_is_aberration(de421, sky, iau2000a):
    """Skyfield's seasons use the apparent longitude; the geometric equinox
    comes earlier by the aberration in longitude (about 20.5 arcseconds) over
    the Sun's rate, a little above 8 minutes."""
    import skyfield.almanac as almanac
    import skyfield.framelib as framelib
    ts, planets = sky
    a, b = ts.utc(2000, 1, 1), ts.utc(2011, 1, 1)
    got = zn.find_aspects_to_longitude(de421["sun"], de421["earth"], 0.0, 0.0, a.tdb, b.tdb, 5.0)
    lon = zn.ecliptic_longitude_batch(de421["sun"], de421["earth"], got)
    march = np.array([t for t, v in zip(got, lon) if min(v, 360.0 - v) < 1e-6])
    times, kinds = almanac.find_discrete(a, b, almanac.seasons(planets))
    seasons = np.array([t.tdb for t, k in zip(times, kinds) if k == 0])
    offset = (seasons - march) * DAY
    t = ts.tdb_jd(march)
    _, apparent, _ = planets["earth"].at(t).observe(planets["sun"]).apparent().frame_latlon(
        framelib.ecliptic_frame)
    _, geometric, _ = (planets["sun"] - planets["earth"]).at(t).frame_latlon(framelib.ecliptic_frame)
    rate = np.array(zn.ecliptic_longitude_batch(de421["sun"], de421["earth"], (march + 0.01).tolist())) - \
        np.array(zn.ecliptic_longitude_batch(de421["sun"], de421["earth"], (march - 0.01).tolist()))
    rate = (rate + 180.0) % 360.0 - 180.0
    explained = (geometric.degrees - apparent.degrees + 180.0) % 360.0 - 180.0
    explained = explained / (rate / 0.02) * DAY
    assert np.all((offset > 8.0 * 60.0) & (offset < 8.6 * 60.0))
    assert np.max(np.abs(offset - explained)) < 0.1


def test_angular_separation_of_evaluators(de421, sky):
    ts, planets = sky
    sun, moon, earth = de421["sun"], de421["moon"], de421["earth"]
    for jd in (2451545.0, 2455197.5, 2460000.5):
        s, m, e = sun.evaluate(jd), moon.evaluate(jd), earth.evaluate(jd)
        u = zn.Vec3(*(s[i] - e[i] for i in range(3)))
        v = zn.Vec3(*(m[i] - e[i] for i in range(3)))
        got = zn.angular_separation(sun, moon, earth, jd)
        assert got == zn.angular_separation(u, v)
        t = ts.tdb_jd(jd)
        want = (planets["sun"] - planets["earth"]).at(t).separation_from(
            (planets["moon"] - planets["earth"]).at(t)).degrees
        assert got == pytest.approx(want, abs=1e-9)
    assert zn.angular_separation(sun, moon, sun, 2451545.0) == 0.0


# ---------------------------------------------------------------------------
# Failures


SEARCHES = {
    "find_conjunctions": lambda b1, b2, o, a, b, dt: zn.find_conjunctions(b1, b2, o, a, b, dt),
    "find_aspects": lambda b1, b2, o, a, b, dt: zn.find_aspects(b1, b2, o, 60.0, a, b, dt),
    "find_aspects_to_longitude": lambda b1, b2, o, a, b, dt: zn.find_aspects_to_longitude(b1, o, 10.0, 60.0,
                                                                                          a, b, dt),
    "find_stations": lambda b1, b2, o, a, b, dt: zn.find_stations(b1, o, a, b, dt),
    "find_ingresses": lambda b1, b2, o, a, b, dt: zn.find_ingresses(b1, o, a, b, dt),
}


@pytest.mark.parametrize("name", SEARCHES)
@pytest.mark.parametrize(("a", "b", "dt", "message"), [
    (0.0, 10.0, 0.0, "dt must be positive"),
    (0.0, 10.0, -1.0, "dt must be positive"),
    (0.0, 10.0, math.nan, "dt must be positive"),
    (2451545.0, 2451546.0, 1e-10, "dt is too small to advance the epoch over the interval [a, b]"),
    (0.0, math.inf, 1.0, "interval bounds must be finite"),
])
def test_searches_refuse_steps_that_cannot_advance(iau2000a, name, a, b, dt, message):
    body, observer = at_longitude(10.0), constant(0.0, 0.0, 0.0)
    with pytest.raises(ValueError, match=re.escape(f"{name}: {message}")):
        SEARCHES[name](body, at_longitude(50.0), observer, a, b, dt)


@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf])
def test_aspect_offsets_must_be_finite(iau2000a, value):
    body, observer = at_longitude(10.0), constant(0.0, 0.0, 0.0)
    with pytest.raises(ValueError, match=re.escape("find_aspects: aspect must be finite")):
        zn.find_aspects(body, body, observer, value, 0.0, 1.0, 0.5)
    with pytest.raises(ValueError, match=re.escape("find_aspects_to_longitude: longitude must be finite")):
        zn.find_aspects_to_longitude(body, observer, value, 0.0, 0.0, 1.0, 0.5)
    with pytest.raises(ValueError, match=re.escape("find_aspects_to_longitude: aspect must be finite")):
        zn.find_aspects_to_longitude(body, observer, 0.0, value, 0.0, 1.0, 0.5)


def test_aspects_beyond_many_turns():
    a = 2451545.0
    body, observer, fixed = circular(a, 40.0, 0.5, 1.0), constant(0.0, 0.0, 0.0), constant(1.0, 0.0, 0.0)
    # 1000 turns and 10 degrees: the 10 degree aspect, and its fold at 190 degrees is not reached.
    got = zn.find_aspects(body, fixed, observer, 360.0 * 1000.0 + 10.0, a, a + 30.0, 1.0)
    assert got == pytest.approx([a + 9.5], abs=1e-9)
    # Far beyond 2^56 degrees a step-by-step wrap would never end; the
    # offset swamps the longitude, but the search returns.
    assert isinstance(zn.find_aspects(body, fixed, observer, 1e300, a, a + 30.0, 1.0), list)


def test_evaluator_failures_pass_through(iau2000a):
    body, observer = at_longitude(10.0), constant(0.0, 0.0, 0.0)
    finite = re.escape("native evaluator epoch must be finite")
    for call in (lambda: zn.longitude_difference_batch(body, body, observer, [J2000, math.nan]),
                 lambda: zn.ecliptic_longitude_batch(body, observer, [J2000, math.inf]),
                 lambda: zn.declination_batch(body, observer, [math.nan]),
                 lambda: zn.longitude_difference(body, body, observer, math.nan)):
        with pytest.raises(ValueError, match=finite):
            call()
    short = zn.ChebyshevEvaluator(0.0, DAY, 1, 3, 1, [1.0, 0.0, 0.0])  # covers J2000 to J2000 + 1 day
    with pytest.raises(ValueError, match="outside"):
        zn.find_stations(short, observer, J2000, J2000 + 3.0, 1.0)


@pytest.mark.parametrize(("call", "message"), [
    (lambda e: zn.longitude_difference(None, e, e, 0.0), "longitude_difference: body1 evaluator must not be None"),
    (lambda e: zn.longitude_difference_batch(e, e, None, [0.0]),
     "longitude_difference_batch: observer evaluator must not be None"),
    (lambda e: zn.ecliptic_longitude_batch(None, e, [0.0]), "ecliptic_longitude_batch: body evaluator must not be None"),
    (lambda e: zn.declination_batch(e, None, [0.0]), "declination_batch: observer evaluator must not be None"),
    (lambda e: zn.find_conjunctions(e, None, e, 0.0, 1.0, 1.0), "find_conjunctions: body2 evaluator must not be None"),
    (lambda e: zn.find_aspects(e, e, None, 0.0, 0.0, 1.0, 1.0), "find_aspects: observer evaluator must not be None"),
    (lambda e: zn.find_aspects_to_longitude(None, e, 0.0, 0.0, 0.0, 1.0, 1.0),
     "find_aspects_to_longitude: body evaluator must not be None"),
    (lambda e: zn.find_stations(None, e, 0.0, 1.0, 1.0), "find_stations: body evaluator must not be None"),
    (lambda e: zn.find_ingresses(e, None, 0.0, 1.0, 1.0), "find_ingresses: observer evaluator must not be None"),
    (lambda e: zn.angular_separation(e, None, e, 0.0), "angular_separation: target2 evaluator must not be None"),
])
def test_missing_evaluators_are_refused(call, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        call(constant(1.0, 0.0, 0.0))


def test_positional_only():
    e = constant(1.0, 0.0, 0.0)
    with pytest.raises(TypeError):
        zn.find_stations(body=e, observer=e, a=0.0, b=1.0, dt=1.0)
    with pytest.raises(TypeError):
        zn.longitude_difference(e, e, e, t=0.0)


def test_nutation_tables_are_required():
    script = (
        "import _zerin_native as zn\n"
        "e = zn.ChebyshevEvaluator(-1e11, 2e11, 1, 3, 1, [1.0, 2.0, 3.0])\n"
        "o = zn.ChebyshevEvaluator(-1e11, 2e11, 1, 3, 1, [0.0, 0.0, 0.0])\n"
        "assert zn.ecliptic_longitude_batch(e, o, []) == []\n"
        "for call in (lambda: zn.ecliptic_longitude_batch(e, o, [2451545.0]),\n"
        "             lambda: zn.find_aspects_to_longitude(e, o, 0.0, 0.0, 2451545.0, 2451547.0, 1.0)):\n"
        "    try:\n"
        "        call()\n"
        "    except RuntimeError as exc:\n"
        "        print(exc)\n"
    )
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True).stdout
    assert out.splitlines() == ["Native IERS 2000_R06 nutation tables are not registered"] * 2


# ---------------------------------------------------------------------------
# Threads


def test_independent_searches_on_two_threads(de421_path):
    """Two threads, each with its own evaluators, give the single-thread answers."""

    def bodies():
        chain = de421_bodies(zn, de421_path)
        return chain["mercury"], chain["earth"]

    a, b = 2451545.0, 2451545.0 + 3652.5
    expected = zn.find_stations(*bodies(), a, b, 1.0)
    results = [None, None]

    def run(i):
        results[i] = zn.find_stations(*bodies(), a, b, 1.0)

    run_threads([lambda i=i: run(i) for i in range(2)])
    assert results[0] == results[1] == expected
