"""Heliacal phenomena: arcus visionis, topocentric altitude, the Sun at an
altitude, signed elongation and the rising and setting searches.

Oracles: Skyfield (the Sun's apparent altitude; the altitudes that define a
found event), pyswisseph's heliacal_ut (a loose reference: its photometric
visibility model differs from the arcus-visionis rule), and pure-Python
models where an operation order is promised.
"""

from __future__ import annotations

import math
import random
import re
import warnings

import numpy as np
import pytest

import _zerin_native as zn
from de421_evaluators import de421_chains
from helpers import run_threads

import nutation_tables

D2R = 0.017453292519943295
R2D = 57.29577951308232
DT = 69.0  # TT - UT, seconds (2020)
LAT, LON = 30.0, 31.0
LIMIT = -0.5667


def sexagesimal(a, b, c, sign=1.0):
    return sign * (abs(a) + b / 60.0 + c / 3600.0)


# name: ra deg, dec deg, pmra*cos(dec) mas/yr, pmdec mas/yr, parallax mas, rv km/s, V mag
STARS = {
    "Sirius": (sexagesimal(6, 45, 8.9172) * 15, sexagesimal(16, 42, 58.017, -1), -546.01, -1223.07, 379.21, -5.50, -1.46),
    "Aldebaran": (sexagesimal(4, 35, 55.2391) * 15, sexagesimal(16, 30, 33.488), 63.45, -188.94, 48.94, 54.26, 0.86),
    "Regulus": (sexagesimal(10, 8, 22.311) * 15, sexagesimal(11, 58, 1.951), -248.73, 5.59, 41.13, 5.90, 1.40),
    "Spica": (sexagesimal(13, 25, 11.5794) * 15, sexagesimal(11, 9, 40.751, -1), -42.35, -30.67, 13.06, 1.00, 0.97),
}


@pytest.fixture(scope="module", autouse=True)
def nutation():
    nutation_tables.register(zn, nutation_tables.default_series())


@pytest.fixture(scope="module")
def chains(de421_path):
    return de421_chains(de421_path)


def star_eval(chains, name):
    """The star as seen from the Earth's centre."""
    return zn.RelativeEvaluator(zn.FixedStarEvaluator(*STARS[name][:6]), chains["earth"])


def local_midnight(jd_start, lon):
    return math.floor(jd_start + 0.5 + lon / 360.0) - 0.5 - lon / 360.0


@pytest.fixture(scope="module")
def sky(de421_path):
    from skyfield.api import load, load_file, wgs84

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        ts = load.timescale(builtin=True)
    return ts, load_file(str(de421_path)), wgs84


def skyfield_altitude(sky, jd_ut, lat, lon, target="sun", star=None):
    """Apparent unrefracted altitude and the matching (jd_ut, delta_t)."""
    ts, eph, wgs84 = sky
    t = ts.ut1_jd(jd_ut)
    observer = (eph["earth"] + wgs84.latlon(lat, lon)).at(t)
    body = eph[target] if star is None else star
    alt, _az, _d = observer.observe(body).apparent().altaz()
    return alt.degrees, (t.tt - t.ut1) * 86400.0


# ---- arcus_visionis ----

@pytest.mark.parametrize(
    "mag, lim, k, av",
    [
        (1.0, 6.5, 0.25, 10.0), (-5.0, 6.5, 0.25, 5.0), (5.0, 9.0, 0.1, 14.5 - 2.0 - 0.6),
        (-2.0, 6.5, 0.25, 6.5), (4.0, 6.5, 0.25, 13.0), (4.0001, 6.5, 0.25, 14.5),
        (-4.0, 6.5, 0.25, 5.0), (-1.0, 6.5, 0.25, 7.5), (0.0, 6.5, 0.25, 9.0), (2.0, 6.5, 0.25, 11.0),
        (3.0, 6.5, 0.25, 12.0), (-6.0, 9.0, 0.0, 3.0),
        (1.0, math.nan, 0.25, 3.0), (1.0, 6.5, math.nan, 3.0),
        (math.nan, 6.5, 0.25, 14.5),  # no base bracket holds for NaN
        (1.0, -math.inf, 0.25, math.inf), (1.0, math.inf, 0.25, 3.0),
    ],
)
def test_arcus_visionis(mag, lim, k, av):
    assert zn.arcus_visionis(mag, lim, k) == av


def test_arcus_visionis_operation_order():
    for mag, lim, k, base in [(0.3, 5.9, 0.31, 10.0), (2.7, 7.2, 0.17, 12.0), (-1.3, 6.1, 0.4, 7.5)]:
        want = base + (6.5 - lim) * 0.8 + (k - 0.25) * 4.0
        assert zn.arcus_visionis(mag, lim, k).hex() == max(want, 3.0).hex()


# ---- target_topocentric_altitude ----

def test_sun_altitude_against_skyfield(chains, sky):
    worst = 0.0
    for jd in np.linspace(2451545.1, 2469000.7, 25):
        ref, dt = skyfield_altitude(sky, float(jd), LAT, LON)
        ours = zn.target_topocentric_altitude(chains["sun"], float(jd), LAT, LON, use_refraction=False,
                                              delta_t=dt, earth_eval=chains["earth"])
        worst = max(worst, abs(ours - ref) * 3600.0)
    assert worst < 1.0, f"{worst:.3f} arcsec"  # measured 0.24 arcsec


def test_aberration_only_with_earth_evaluator(chains):
    jd = 2459000.3
    plain = zn.target_topocentric_altitude(chains["sun"], jd, LAT, LON, use_refraction=False, delta_t=DT)
    aberrated = zn.target_topocentric_altitude(chains["sun"], jd, LAT, LON, use_refraction=False, delta_t=DT,
                                               earth_eval=chains["earth"])
    assert 0.1 < abs(plain - aberrated) * 3600.0 < 20.6


def refraction_model(h, pressure, temperature):
    hc = max(h, -5.0)
    r = 1.02 / math.tan((hc + 10.3 / (hc + 5.11)) * D2R) / 60.0
    return h + r * ((pressure / 1010.0) * (283.0 / (temperature + 273.0)))


def test_refraction_rule(chains):
    sun = chains["sun"]
    midnight = local_midnight(2459000.0, LON)
    for target in (30.0, 0.0, -0.8, -4.99, -5.01, -12.0):
        jd = zn.find_sun_at_alt(sun, midnight, LAT, LON, target, True, DT)
        h = zn.target_topocentric_altitude(sun, jd, LAT, LON, use_refraction=False, delta_t=DT)
        for pressure, temperature in [(1013.25, 10.0), (800.0, -30.0), (1030.0, 35.0)]:
            refracted = zn.target_topocentric_altitude(sun, jd, LAT, LON, pressure, temperature, True, DT)
            if h > -5.0:
                assert refracted.hex() == refraction_model(h, pressure, temperature).hex()
            else:
                assert refracted == h
    # Default pressure and temperature, refraction on.
    jd = zn.find_sun_at_alt(sun, midnight, LAT, LON, 0.0, True, DT)
    h = zn.target_topocentric_altitude(sun, jd, LAT, LON, use_refraction=False, delta_t=DT)
    assert zn.target_topocentric_altitude(sun, jd, LAT, LON, delta_t=DT) == refraction_model(h, 1013.25, 10.0)


@pytest.mark.parametrize("temperature", [-273.0, -300.0, math.nan])
def test_temperature_at_absolute_zero_is_refused(chains, temperature):
    with pytest.raises(ValueError, match=re.escape("temperature_c must be above -273 (absolute zero)")):
        zn.target_topocentric_altitude(chains["sun"], 2459000.3, LAT, LON, 1013.25, temperature, True)
    # Without refraction the temperature is not used.
    assert math.isfinite(zn.target_topocentric_altitude(chains["sun"], 2459000.3, LAT, LON, 1013.25,
                                                        temperature, False))


def test_none_target_is_refused():
    with pytest.raises(ValueError, match="target_topocentric_altitude: target evaluator must not be None"):
        zn.target_topocentric_altitude(None, 2459000.3, LAT, LON)


# ---- find_sun_at_alt ----

def test_sun_at_altitude(chains, sky):
    sun = chains["sun"]
    midnight = local_midnight(2459000.0, LON)
    for morning, target in [(True, -7.5), (True, 20.0), (False, -12.0), (False, 0.0)]:
        jd = zn.find_sun_at_alt(sun, midnight, LAT, LON, target, morning, DT, chains["earth"])
        start = midnight if morning else midnight + 0.5
        assert start <= jd <= start + 0.5
        ours = zn.target_topocentric_altitude(sun, jd, LAT, LON, use_refraction=False, delta_t=DT,
                                              earth_eval=chains["earth"])
        assert ours == pytest.approx(target, abs=1e-7)
        ref, _ = skyfield_altitude(sky, jd, LAT, LON)
        assert ref == pytest.approx(target, abs=5e-3)


def test_sun_at_altitude_outside_the_window(chains):
    sun = chains["sun"]
    midnight = local_midnight(2459000.0, LON)
    assert zn.find_sun_at_alt(sun, midnight, LAT, LON, 89.0, True, DT) is None
    assert zn.find_sun_at_alt(sun, midnight, LAT, LON, -89.0, False, DT) is None
    # Polar night: the Sun never reaches -10 degrees in the morning window.
    assert zn.find_sun_at_alt(sun, 2459204.5, 89.0, 0.0, -10.0, True, DT) is None


def test_target_equal_to_start_altitude_is_bracketed(chains):
    sun = chains["sun"]
    midnight = local_midnight(2459000.0, LON)
    h0 = zn.target_topocentric_altitude(sun, midnight, LAT, LON, use_refraction=False, delta_t=DT)
    assert zn.find_sun_at_alt(sun, midnight, LAT, LON, h0, True, DT) == midnight


def test_window_end_failures_propagate(chains):
    with pytest.raises(ValueError, match="outside descriptor coverage"):
        zn.find_sun_at_alt(chains["sun"], 2600000.0, LAT, LON, -7.5, True, DT)


# ---- heliacal_signed_elongation ----

def test_signed_elongation(chains):
    sun = chains["sun"]
    jd = 2459062.5
    sirius = star_eval(chains, "Sirius")
    e = zn.heliacal_signed_elongation(sirius, sun, jd, DT, chains["earth"])
    assert -180.0 < e < 0.0  # Sirius rises heliacally in early August: west of the Sun
    cache = zn.NutationEpochCache()
    assert zn.heliacal_signed_elongation(sirius, sun, jd, DT, chains["earth"], cache) == e
    assert zn.heliacal_signed_elongation(sirius, sun, jd, DT, chains["earth"], nutation_cache=cache) == e
    opposite = zn.heliacal_signed_elongation(zn.NegateEvaluator(sun), sun, jd, DT)
    # Opposite the Sun: the +180 end of (-180, 180], never -180.
    assert -180.0 < opposite <= 180.0 and 180.0 - abs(opposite) < 1e-9
    assert -180.0 < zn.heliacal_signed_elongation(sirius, sun, jd + 180.0, DT) <= 180.0


# ---- searches ----

@pytest.mark.parametrize(
    "kwargs, message",
    [
        (dict(jd_start=math.nan, lat=91.0), "jd_start must be finite"),
        (dict(lat=90.0001, lon=-180.5), "latitude must be finite and in [-90, 90]"),
        (dict(lat=math.nan), "latitude must be finite and in [-90, 90]"),
        (dict(lon=-180.5, arcus_visionis_val=0.0), "longitude must be finite and in [-180, 180]"),
        (dict(arcus_visionis_val=0.0, search_days=0), "arcus_visionis must be positive and finite"),
        (dict(arcus_visionis_val=math.inf), "arcus_visionis must be positive and finite"),
        (dict(search_days=0), "search_days must be positive"),
        (dict(search_days=-3), "search_days must be positive"),
    ],
)
@pytest.mark.parametrize("search", ["rising", "setting"])
def test_search_validation_comes_before_evaluation(chains, kwargs, message, search):
    # jd_start far outside DE421: any evaluation would fail with the kernel's message.
    args = dict(star_eval=chains["moon"], sun_eval=chains["sun"], jd_start=2600000.0, lat=90.0,
                lon=-180.0, arcus_visionis_val=7.5, search_days=10)
    args.update(kwargs)
    fn = zn.search_heliacal_rising if search == "rising" else zn.search_heliacal_setting
    with pytest.raises(ValueError, match=re.escape(message)):
        fn(**args)
    if "jd_start" not in kwargs and search == "rising":
        with pytest.raises(ValueError, match="outside descriptor coverage"):
            fn(**{**args, **dict(lat=90.0, lon=-180.0, arcus_visionis_val=7.5, search_days=10)})


@pytest.mark.parametrize(
    "threshold, factor, message",
    [
        (0.0, 0.0, "setting_elongation_threshold must be positive and finite"),
        (math.nan, 0.5, "setting_elongation_threshold must be positive and finite"),
        (12.0, 0.0, "setting_visibility_factor must be in (0, 1]"),
        (12.0, 1.0001, "setting_visibility_factor must be in (0, 1]"),
        (12.0, math.nan, "setting_visibility_factor must be in (0, 1]"),
    ],
)
def test_setting_parameter_validation(chains, threshold, factor, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        zn.search_heliacal_setting(chains["moon"], chains["sun"], 2600000.0, 30.0, 31.0, 7.5, 10,
                                   setting_elongation_threshold=threshold, setting_visibility_factor=factor)


def test_search_without_evaluators_is_refused(chains):
    with pytest.raises(ValueError, match="search_heliacal_rising: star evaluator must not be None"):
        zn.search_heliacal_rising(None, chains["sun"], 2459000.5, 30.0, 31.0, 7.5, 10)


def visible_on(chains, target, sun, midnight, av, dt):
    """The daily test: west of the Sun, the Sun reaches -av, the target above the limit then."""
    e = zn.heliacal_signed_elongation(target, sun, midnight + 0.5, dt, chains["earth"])
    if not e < 0.0:
        return None
    t = zn.find_sun_at_alt(sun, midnight, LAT, LON, -av, True, dt, chains["earth"])
    if t is None:
        return None
    a = zn.target_topocentric_altitude(target, t, LAT, LON, use_refraction=False, delta_t=dt)
    return (t, e, a) if a > LIMIT else None


@pytest.mark.parametrize("name", list(STARS))
def test_rising_event_is_the_first_visible_morning(chains, sky, name):
    target = star_eval(chains, name)
    av = zn.arcus_visionis(STARS[name][6], 6.5, 0.25)
    jd_start = 2458850.3  # 2020-01-01
    ev = zn.search_heliacal_rising(target, chains["sun"], jd_start, LAT, LON, av, 366, DT, chains["earth"])
    assert ev.is_found and ev.event_kind == "heliacal_rising" and ev.arcus_visionis == av
    midnight = local_midnight(jd_start, LON) + ev.day_offset
    assert visible_on(chains, target, chains["sun"], midnight, av, DT) == (ev.jd_ut, ev.elongation, ev.star_altitude)
    assert visible_on(chains, target, chains["sun"], midnight - 1.0, av, DT) is None
    assert ev.jd_ut >= jd_start
    # Skyfield: the Sun at -av and the star above the limit at the event.
    ts, eph, _ = sky
    sun_alt, _ = skyfield_altitude(sky, ev.jd_ut, LAT, LON)
    assert sun_alt == pytest.approx(-av, abs=5e-3)
    from skyfield.api import Star

    ra, dec, pmra, pmdec, plx, rv, _mag = STARS[name]
    star = Star(ra_hours=ra / 15.0, dec_degrees=dec, ra_mas_per_year=pmra, dec_mas_per_year=pmdec,
                parallax_mas=plx, radial_km_per_s=rv)
    star_alt, _ = skyfield_altitude(sky, ev.jd_ut, LAT, LON, star=star)
    assert star_alt == pytest.approx(ev.star_altitude, abs=0.01)


# Heliacal rising dates (UT JD) at 30 N 31 E from pyswisseph's heliacal_ut with a
# star file holding the STARS data (Moshier ephemeris, 1013.25 mbar, 10 C, 40 %
# humidity, observer age 36): its photometric model needs a darker sky than the
# arcus-visionis rule, so it finds the risings 4 to 10 days later.
@pytest.mark.parametrize("name", list(STARS))
@pytest.mark.parametrize("year", [1950, 2000, 2040])
def test_rising_against_swisseph(chains, tmp_path_factory, name, year):
    import swisseph as swe
    directory = tmp_path_factory.getbasetemp() / "sefstars"
    directory.mkdir(exist_ok=True)
    lines = []
    for star, (ra, dec, pmra, pmdec, plx, rv, mag) in STARS.items():
        rh, rm = divmod(ra / 15.0 * 60.0, 60.0)
        dd, dm = divmod(abs(dec) * 60.0, 60.0)
        sign = "-" if dec < 0 else "+"
        lines.append(f"{star},x,ICRS,{int(rh)},{int(rm)},{(rm % 1) * 60:.6f},{sign}{int(dd)},{int(dm)},"
                     f"{(dm % 1) * 60:.6f},{pmra},{pmdec},{rv},{plx},{mag},0,0")
    (directory / "sefstars.txt").write_text("\n".join(lines) + "\n")
    swe.set_ephe_path(str(directory))
    jd0 = zn.julian_day(year, 1, 1, 0.0)
    ref = swe.heliacal_ut(jd0, (LON, LAT, 0.0), (1013.25, 10.0, 40.0, 0.0), (36, 1, 0, 0, 0, 0), name,
                          swe.HELIACAL_RISING, swe.HELFLAG_HIGH_PRECISION | swe.FLG_MOSEPH)[0]
    av = zn.arcus_visionis(STARS[name][6], 6.5, 0.25)
    ev = zn.search_heliacal_rising(star_eval(chains, name), chains["sun"], jd0, LAT, LON, av, 366, DT,
                                   chains["earth"])
    assert ev.is_found
    assert -11.0 < ev.jd_ut - ref < 0.0


def test_rising_before_jd_start_does_not_end_the_search(chains):
    target = star_eval(chains, "Sirius")
    sun = chains["sun"]
    first = zn.search_heliacal_rising(target, sun, 2458850.3, LAT, LON, 7.5, 366, DT)
    # Start a moment after the event's morning crossing, on the same local day.
    late = zn.search_heliacal_rising(target, sun, first.jd_ut + 1e-3, LAT, LON, 7.5, 60, DT)
    assert not late.is_found
    assert (late.event_kind, late.jd_ut, late.arcus_visionis, late.elongation, late.star_altitude,
            late.day_offset) == ("heliacal_rising", 0.0, 0.0, 0.0, 0.0, 0)
    # Starting before it finds it again.
    again = zn.search_heliacal_rising(target, sun, first.jd_ut - 1e-3, LAT, LON, 7.5, 60, DT)
    assert again.jd_ut == first.jd_ut and again.day_offset == 0


def test_nutation_cache_and_delta_t_rate(chains):
    target = star_eval(chains, "Regulus")
    args = (target, chains["sun"], 2458850.3, LAT, LON, 11.0, 366, DT, chains["earth"])
    plain = zn.search_heliacal_rising(*args)
    cache = zn.NutationEpochCache()
    cached = zn.search_heliacal_rising(*args, nutation_cache=cache)
    assert cached.jd_ut == plain.jd_ut and cache.size() > 0
    # A Delta T rising by one second per day moves the event by about (days * 1 s) of Sun motion: still that morning.
    drifting = zn.search_heliacal_rising(*args, delta_t_rate_seconds_per_day=1.0)
    assert drifting.day_offset in (plain.day_offset - 1, plain.day_offset, plain.day_offset + 1)
    assert drifting.jd_ut != plain.jd_ut
    # Day i uses delta_t + rate * (local noon of day i - jd_start).
    midnight = local_midnight(2458850.3, LON) + drifting.day_offset
    day_dt = DT + 1.0 * (midnight + 0.5 - 2458850.3)
    assert visible_on(chains, target, chains["sun"], midnight, 11.0, day_dt) == (
        drifting.jd_ut, drifting.elongation, drifting.star_altitude)


def test_morning_last_visibility_of_the_moon(chains):
    moon, sun = chains["moon"], chains["sun"]
    jd_start = 2458850.3
    ev = zn.search_heliacal_setting(moon, sun, jd_start, LAT, LON, 8.0, 40, DT, chains["earth"])
    assert ev.is_found and ev.event_kind == "heliacal_setting" and ev.jd_ut >= jd_start
    midnight = local_midnight(jd_start, LON) + ev.day_offset
    assert ev.elongation <= -12.0
    assert visible_on(chains, moon, sun, midnight, 8.0, DT) == (ev.jd_ut, ev.elongation, ev.star_altitude)
    # The search ended on the next day whose elongation came within 6 degrees.
    after = zn.heliacal_signed_elongation(moon, sun, midnight + 1.5, DT, chains["earth"])
    assert abs(after) < 6.0
    # With the factor 1 a day within 12 degrees ends the search as well.
    assert zn.search_heliacal_setting(moon, sun, jd_start, LAT, LON, 8.0, 40, DT, chains["earth"],
                                      setting_visibility_factor=1.0).jd_ut == ev.jd_ut


def test_setting_not_found_and_last_candidate(chains):
    moon, sun = chains["moon"], chains["sun"]
    # 2020-01-01: the Moon is east of the Sun (evening side), no morning candidate.
    none = zn.search_heliacal_setting(moon, sun, 2458850.3, LAT, LON, 8.0, 1, DT)
    assert (none.event_kind, none.jd_ut, none.is_found, none.arcus_visionis, none.elongation,
            none.star_altitude, none.day_offset) == ("heliacal_setting", 0.0, False, 0.0, 0.0, 0.0, 0)
    # A star never comes back near the Sun in the morning: the last candidate is returned.
    ev = zn.search_heliacal_setting(star_eval(chains, "Sirius"), sun, 2459070.5, LAT, LON, 7.5, 20, DT)
    assert ev.is_found and ev.day_offset == 19


def test_searches_from_several_threads_agree(chains):
    names = list(STARS)
    targets = [star_eval(chains, n) for n in names]
    serial = [zn.search_heliacal_rising(t, chains["sun"], 2458850.3, LAT, LON, 9.0, 366, DT, chains["earth"]).jd_ut
              for t in targets]
    results = {}

    def run(k):
        ev = zn.search_heliacal_rising(targets[k], chains["sun"], 2458850.3, LAT, LON, 9.0, 366, DT, chains["earth"])
        results[k] = ev.jd_ut

    run_threads([lambda k=k: run(k) for k in range(len(targets))])
    assert [results[k] for k in range(len(targets))] == serial


def test_one_nutation_cache_shared_by_searches_on_several_threads(chains):
    """Eight threads, two per star (so that they ask for the same epochs at
    the same time), rising and setting searches through one cache: the
    results of the searches without a cache, and a cache holding exactly the
    epochs that the same searches fill in a fresh cache one after another."""
    names = list(STARS)[:4]
    targets = [star_eval(chains, n) for n in names]

    def rising(target, cache=None):
        return zn.search_heliacal_rising(target, chains["sun"], 2458850.3, LAT, LON, 9.0, 120, DT, chains["earth"],
                                         nutation_cache=cache).jd_ut

    def setting(target, cache=None):
        return zn.search_heliacal_setting(target, chains["sun"], 2458850.3, LAT, LON, 9.0, 120, DT, chains["earth"],
                                          nutation_cache=cache).jd_ut

    serial = [(rising(t), setting(t)) for t in targets]
    alone = zn.NutationEpochCache()
    for t in targets:
        rising(t, alone), setting(t, alone)
    shared = zn.NutationEpochCache()
    results = {}

    def run(k):
        t = targets[k % len(targets)]
        results[k] = (rising(t, shared), setting(t, shared))

    run_threads([lambda k=k: run(k) for k in range(2 * len(targets))])
    assert [results[k] for k in range(2 * len(targets))] == serial + serial
    assert shared.size() == alone.size() > 0


def test_heliacal_event_record():
    with pytest.raises(TypeError):
        zn.HeliacalEvent()
    names = ["event_kind", "jd_ut", "is_found", "arcus_visionis", "elongation", "star_altitude", "day_offset"]
    assert all(isinstance(getattr(zn.HeliacalEvent, n), property) for n in names)


# ---- annual aberration: the velocity scaled by the 1/c literal ----

INV_C = 3.860695546274908e-11  # day per km; not the double nearest 1 / 25902068371.199997


def model_aberration(p, v):
    """Relativistic annual aberration with beta = v * INV_C, in the native operation order."""
    x, y, z = p
    r = math.sqrt((y * y + x * x) + z * z)
    u = [x / r, y / r, z / r]
    beta = [c * INV_C for c in v]
    dot = lambda a, b: (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]  # noqa: E731
    f = dot(u, beta)
    g = 1.0 / math.sqrt(1.0 - dot(beta, beta))
    k = f / (g + 1.0) + 1.0
    d = (f + 1.0) * g
    w = [(u[i] + k * beta[i]) / d for i in range(3)]
    s = r / math.sqrt(dot(w, w))
    return [c * s for c in w]


def constant_evaluator(state):
    """A state that does not depend on the epoch (one degree-0 Chebyshev record)."""
    return zn.ChebyshevEvaluator(-1e12, 2e12, 1, 6, 1, [float(c) for c in state])


def test_aberration_scales_the_velocity_by_the_inverse_light_speed_literal(chains):
    # Observer speeds up to a tenth of c make the last bits of beta reach the
    # results; an evaluator holding the aberrated vector computed by hand must
    # give the same bits as the target aberrated by the Earth evaluator.
    rng = random.Random(8)
    star = star_eval(chains, "Spica")
    for k in range(60):
        jd = 2458850.3 + 0.37 * k
        p = [rng.uniform(-1.5e8, 1.5e8) for _ in range(3)]
        v = [rng.uniform(-3e9, 3e9) for _ in range(3)]
        target, earth = constant_evaluator(p + [0.0, 0.0, 0.0]), constant_evaluator([0.0, 0.0, 0.0] + v)
        aberrated = constant_evaluator(model_aberration(p, v) + [0.0, 0.0, 0.0])
        with_earth = zn.target_topocentric_altitude(target, jd, LAT, LON, use_refraction=False, delta_t=DT,
                                                    earth_eval=earth)
        by_hand = zn.target_topocentric_altitude(aberrated, jd, LAT, LON, use_refraction=False, delta_t=DT)
        assert with_earth.hex() == by_hand.hex(), k
        assert (zn.heliacal_signed_elongation(star, target, jd, DT, earth).hex()
                == zn.heliacal_signed_elongation(star, aberrated, jd, DT).hex()), k


# ---- the altitude step list, bit for bit ----

AS2R = 4.84813681109536e-6
AU_KM = 149597870.7
E2_HELIACAL = 0.00669437999014133  # this model's WGS-84 e^2 (not the conversions' 0.0066943799901413165)


def _rx(a):
    c, s = math.cos(a), math.sin(a)
    return [[1.0, 0.0, 0.0], [0.0, c, s], [0.0, -s, c]]


def _rz(a):
    c, s = math.cos(a), math.sin(a)
    return [[c, s, 0.0], [-s, c, 0.0], [0.0, 0.0, 1.0]]


def _mul(a, b):
    return [[(a[i][0] * b[0][j] + a[i][1] * b[1][j]) + a[i][2] * b[2][j] for j in range(3)] for i in range(3)]


def _apply(m, v):
    return [(r[0] * v[0] + r[1] * v[1]) + r[2] * v[2] for r in m]


def model_altitude(p, jd_ut, lat, lon, dt, dpsi, deps, refraction=False, pressure=1013.25,
                   temperature=10.0, e2=E2_HELIACAL):
    """Altitude of the geocentric vector p (km) without aberration: PB from the
    IAU 2006 Fukushima-Williams angles (polynomials in Horner form, matrices
    multiplied right to left from R3(gamma)), the nutation matrix from its
    elements, GAST, the WGS-84 site at height 0, then refraction if asked."""
    t = jd_ut + dt / 86400.0
    T = (t - 2451545.0) / 36525.0
    gamb = (-0.052928 + T * (10.556378 + T * (0.4932044 + T * (-0.00031238 + T * (-2.788e-6 + T * 2.6e-8))))) * AS2R
    phib = (84381.412819 + T * (-46.811016 + T * (0.0511268 + T * (0.00053289 + T * (-4.4e-7 + T * (-1.76e-8)))))) * AS2R
    psib = (-0.041775 + T * (5038.481484 + T * (1.5584175 + T * (-0.00018522 + T * (-2.6452e-5 + T * (-1.48e-8)))))) * AS2R
    eps_deg = zn.mean_obliquity_p03(t)
    epsa = eps_deg * D2R
    pb = _mul(_rx(-epsa), _mul(_rz(-psib), _mul(_rx(phib), _rz(gamb))))
    et = epsa + deps
    cdp, sdp, ce, se, cet, st = math.cos(dpsi), math.sin(dpsi), math.cos(epsa), math.sin(epsa), math.cos(et), math.sin(et)
    n = [[cdp, -sdp * ce, -sdp * se],
         [sdp * cet, cdp * ce * cet + se * st, cdp * se * cet - ce * st],
         [sdp * st, cdp * ce * st - se * cet, cdp * se * st + ce * cet]]
    q = _apply(n, _apply(pb, p))
    gast = zn.apparent_sidereal_time(jd_ut, dpsi * R2D, eps_deg + deps * R2D)
    g = gast - 360.0 * math.floor(gast / 360.0)
    g = 0.0 if (g >= 360.0 or g < 0.0) else g
    theta = (g + lon) * D2R
    phi = lat * D2R
    sp, cp = math.sin(phi), math.cos(phi)
    nr = 6378.137 / math.sqrt(1.0 - e2 * (sp * sp))
    site = [nr * cp * math.cos(theta), nr * cp * math.sin(theta), nr * 0.9933056200098587 * sp]
    r = [q[i] / AU_KM - site[i] / AU_KM for i in range(3)]
    norm = math.sqrt((r[0] * r[0] + r[1] * r[1]) + r[2] * r[2])
    dec = math.asin(min(1.0, max(-1.0, r[2] / norm)))
    ra = math.atan2(r[1], r[0])
    ha = theta - ra
    sh = min(1.0, max(-1.0, math.cos(ha) * (cp * math.cos(dec)) + math.sin(dec) * sp))
    h = math.asin(sh) * R2D
    if refraction and h > -5.0:
        hc = max(h, -5.0)
        rr = 1.02 / math.tan((hc + 10.3 / (hc + 5.11)) * D2R) / 60.0
        return h + rr * ((pressure / 1010.0) * (283.0 / (temperature + 273.0)))
    return h


# Nutation from one row with zero multipliers: arg = 0, so each table sums to its
# cosine coefficient (microarcseconds) and the angles are known exactly.
DPSI = 1.7e7 * 4.84813681109536e-12
DEPS = -9.1e6 * 4.84813681109536e-12


@pytest.fixture
def one_row_nutation():
    zn.set_nutation_2000a_tables([[0.0, 1.7e7, 0]], [[0.0, -9.1e6, 0]], 1, 1)
    try:
        yield
    finally:
        nutation_tables.register(zn, nutation_tables.default_series())


# Nearby targets at latitudes where 1 - e^2 sin^2(lat) rounds differently for the
# two WGS-84 literals, so the site radius decides the last bits.
E2_CASES = [
    (2455516.0124304444, 82.45155992742679, -70.36286216307482, [-1329.5855684237163, 5120.106884816428, 4957.039344108565]),
    (2458842.5268861316, 36.56228405394921, -109.25286856508848, [614.1029556433515, -3281.4792269456007, 6703.747032813968]),
    (2454693.9381723474, -34.415976341326164, 178.522722158869, [-4274.0710827005605, -1022.0380970064559, -5600.1885216914525]),
    (2455901.3745373394, 62.18795899042888, -4.352832450752771, [5661.952988904293, -1752.0993782036937, 3653.541767761036]),
    (2455555.410590732, -50.73745511872822, 93.05367082467956, [-4874.710750632185, 5151.44284555916, 635.3162843506614]),
]


def test_altitude_follows_its_step_list_bit_for_bit(one_row_nutation):
    assert zn.nutation_2000a(2451545.0) == (DPSI * R2D, DEPS * R2D)
    rng = random.Random(3)
    cases = [(jd, lat, lon, p, False) for jd, lat, lon, p in E2_CASES]
    for k in range(120):
        d = rng.choice([7000.0, 42164.0, 384400.0, 1.5e8])
        p = [rng.gauss(0.0, 1.0) for _ in range(3)]
        norm = math.sqrt(sum(c * c for c in p))
        cases.append((rng.uniform(2415020.0, 2488070.0), rng.uniform(-90.0, 90.0), rng.uniform(-180.0, 180.0),
                      [c / norm * d for c in p], k % 2 == 0))
    for jd, lat, lon, p, refraction in cases:
        got = zn.target_topocentric_altitude(constant_evaluator(p + [0.0, 0.0, 0.0]), jd, lat, lon, 1013.25, 10.0,
                                             refraction, DT)
        assert got.hex() == model_altitude(p, jd, lat, lon, DT, DPSI, DEPS, refraction).hex()
    # The cases above tell the two literals apart.
    for jd, lat, lon, p in E2_CASES:
        assert (model_altitude(p, jd, lat, lon, DT, DPSI, DEPS).hex()
                != model_altitude(p, jd, lat, lon, DT, DPSI, DEPS, e2=0.0066943799901413165).hex())


# ---- signatures, docstrings, record ----

@pytest.mark.parametrize(
    "fn, params, doc",
    [
        ("arcus_visionis", "mag limiting_mag extinction_k",
         "Compute required Arcus Visionis for visibility via Schoch/Ptolemy logic."),
        ("target_topocentric_altitude",
         "target_eval jd_ut lat_deg lon_deg pressure_mbar=1013.25 temperature_c=10.0 use_refraction=True "
         "delta_t=64.184 earth_eval=None",
         "Compute topocentric altitude with optional annual aberration via Earth evaluator."),
        ("find_sun_at_alt", "sun_eval jd_midnight lat_deg lon_deg target_alt morning delta_t=64.184 earth_eval=None",
         "Solve for JD within a half-day window where the Sun reaches a target altitude."),
        ("search_heliacal_rising",
         "star_eval sun_eval jd_start lat lon arcus_visionis_val search_days delta_t=64.184 earth_eval=None "
         "delta_t_rate_seconds_per_day=0.0 nutation_cache=None",
         "Native fast-path search for star heliacal rising (morning appearance)."),
        ("search_heliacal_setting",
         "star_eval sun_eval jd_start lat lon arcus_visionis_val search_days delta_t=64.184 earth_eval=None "
         "setting_elongation_threshold=12.0 setting_visibility_factor=0.5 delta_t_rate_seconds_per_day=0.0 "
         "nutation_cache=None",
         "Native fast-path search for star heliacal setting (morning disappearance)."),
        ("heliacal_signed_elongation", "star_eval sun_eval jd_ut delta_t=64.184 earth_eval=None nutation_cache=None",
         "Compute signed ecliptic elongation between star and Sun."),
    ],
)
def test_heliacal_signatures_and_docstrings(fn, params, doc):
    from binding_signatures import docstring, parameters

    want = [tuple(p.split("=")) if "=" in p else (p, None) for p in params.split()]
    assert parameters(getattr(zn, fn)) == want
    assert docstring(getattr(zn, fn)) == doc


def test_heliacal_event_properties_are_read_only(chains):
    ev = zn.search_heliacal_setting(chains["moon"], chains["sun"], 2458850.3, LAT, LON, 8.0, 1, DT)
    for name, value in [("event_kind", "x"), ("jd_ut", 1.0), ("is_found", True), ("day_offset", 3)]:
        with pytest.raises(AttributeError):
            setattr(ev, name, value)
    assert type(ev.day_offset) is int and type(ev.is_found) is bool and type(ev.event_kind) is str


# ---- inputs out of their domain ----

def test_refraction_refuses_a_pressure_that_is_not_one(chains):
    # -1e9 mbar scaled the refraction to an altitude of -281954 degrees.
    for pressure in (-1e9, -1.0, math.nan, math.inf):
        with pytest.raises(ValueError, match=re.escape("pressure_mbar must be finite and non-negative")):
            zn.target_topocentric_altitude(chains["sun"], 2459000.3, LAT, LON, pressure, 10.0, True)
    # Without refraction the pressure is not used; 0 mbar is no atmosphere.
    plain = zn.target_topocentric_altitude(chains["sun"], 2459000.3, LAT, LON, 1013.25, 10.0, False)
    assert zn.target_topocentric_altitude(chains["sun"], 2459000.3, LAT, LON, -1e9, 10.0, False) == plain
    assert zn.target_topocentric_altitude(chains["sun"], 2459000.3, LAT, LON, 0.0, 10.0, True) == plain


@pytest.mark.parametrize(("lat", "lon", "midnight", "target", "message"), [
    (math.nan, LON, 2459000.5, -12.0, "latitude must be finite and in [-90, 90]"),
    (95.0, LON, 2459000.5, -12.0, "latitude must be finite and in [-90, 90]"),
    (LAT, math.nan, 2459000.5, -12.0, "longitude must be finite and in [-180, 180]"),
    (LAT, LON, math.nan, -12.0, "jd_midnight must be finite"),
    (LAT, LON, 2459000.5, math.nan, "target_alt and delta_t must be finite"),
])
def test_sun_at_altitude_refuses_what_would_read_as_no_event(chains, lat, lon, midnight, target, message):
    # Each returned None before, the answer for "the Sun never gets there".
    with pytest.raises(ValueError, match=re.escape(message)):
        zn.find_sun_at_alt(chains["sun"], midnight, lat, lon, target, True, DT)
