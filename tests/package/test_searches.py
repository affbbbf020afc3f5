"""Event searches of zerin_native: stations and moon phases against Skyfield, sign ingresses without folds,
heliacal rising against the module's own search and against pyswisseph."""

from __future__ import annotations

import datetime as dt

import numpy as np
import pytest
import swisseph as swe
from skyfield import almanac
from skyfield.framelib import ecliptic_frame
from skyfield.searchlib import find_discrete

import zerin_native as zn

MINUTE = 1.0 / 1440.0
SECOND = 1.0 / 86400.0


def skyfield_longitude(sky, name, t):
    _, kernel = sky
    return kernel["earth"].at(t).observe(kernel[name]).apparent().frame_latlon(ecliptic_frame)[1].degrees


@pytest.mark.parametrize("body, skyfield_name, start, end", [
    ("mercury", "mercury", "2025-01-01", "2026-01-01"),
    ("mars", "mars barycenter", "2024-06-01", "2025-06-01"),
    ("jupiter", "jupiter barycenter", "1950-01-01", "1951-06-01"),
])
def test_stations_match_skyfield_within_one_minute(eph, sky, body, skyfield_name, start, end):
    ts, _ = sky
    ours = eph.stations(body, start, end)

    def retrograde(t):  # the same quantity: the sign of the rate of the apparent longitude of date
        # over +-0.001 day: a wider quotient moves the sign change (by 1.8 s for Mercury at +-1 hour)
        before = skyfield_longitude(sky, skyfield_name, ts.tdb_jd(t.tdb - 0.001))
        after = skyfield_longitude(sky, skyfield_name, ts.tdb_jd(t.tdb + 0.001))
        return (after - before + 180.0) % 360.0 - 180.0 < 0.0

    retrograde.step_days = 5.0
    times, flags = find_discrete(ts.tdb_jd(zn.jd_tdb(start)), ts.tdb_jd(zn.jd_tdb(end)), retrograde,
                                 epsilon=0.1 * SECOND)
    assert [e.kind for e in ours] == ["retrograde" if f else "direct" for f in flags]
    assert np.abs(np.array([e.jd_tdb for e in ours]) - times.tdb).max() < MINUTE
    assert all(a.jd_tdb < b.jd_tdb for a, b in zip(ours, ours[1:]))
    assert all(e.time.tzinfo is dt.timezone.utc for e in ours)


def test_moon_phases_match_skyfield_almanac_within_five_seconds(eph, sky):
    ts, kernel = sky
    start, end = "2024-01-01", "2026-01-01"
    ours = eph.moon_phases(start, end)
    times, phases = find_discrete(ts.tdb_jd(zn.jd_tdb(start)), ts.tdb_jd(zn.jd_tdb(end)),
                                  almanac.moon_phases(kernel), epsilon=0.01 * SECOND)
    assert [e.kind for e in ours] == [("new moon", "first quarter", "full moon",
                                      "last quarter")[p] for p in phases]
    offsets = np.abs(np.array([e.jd_tdb for e in ours]) - times.tdb) / SECOND
    assert offsets.max() < 5.0


def test_ingresses_are_true_sign_changes_only(eph):
    sun = eph.ingresses("sun", "2025-01-01", "2026-01-01")
    assert [e.sign for e in sun] == ["Aquarius", "Pisces", "Aries", "Taurus", "Gemini", "Cancer", "Leo",
                                     "Virgo", "Libra", "Scorpio", "Sagittarius", "Capricorn"]
    mercury = eph.ingresses("mercury", "2025-01-01", "2026-01-01")
    for event in sun + mercury:
        position = eph.apparent(event.time)[event.body]
        assert (position.longitude_deg - event.longitude_deg + 180.0) % 360.0 - 180.0 == pytest.approx(0.0, abs=1e-4)
    # Mercury's retrograde loops of March and November 2025 cross a sign boundary backwards (and
    # forwards again later): each crossing is listed once, with nothing at the mid-sign folds.
    backwards = [e for e in mercury if e.retrograde]
    assert [(e.previous_sign, e.sign) for e in backwards] == [("Aries", "Pisces"), ("Sagittarius", "Scorpio")]
    assert all(a.sign == b.previous_sign for a, b in zip(mercury, mercury[1:]))
    assert len(eph.ingresses("moon", "2025-01-01", "2025-02-01")) in (13, 14)


SIRIUS = (101.28715533, -16.71611586, -1.46)  # J2000 RA, Dec (degrees), V magnitude
CAIRO = (30.0444, 31.2357)


def test_heliacal_rising_is_the_module_search_with_the_arguments_made_right(eph):
    event = eph.heliacal(*SIRIUS, "2025-06-01", *CAIRO, "rising")
    assert event.kind == "heliacal rising" and event.time.tzinfo is dt.timezone.utc
    # A morning event: the Sun below the horizon at the arcus visionis, east of the star.
    assert event.elongation_deg < 0.0 and event.arcus_visionis_deg == zn.native.arcus_visionis(-1.46, 6.5, 0.25)
    local = event.time + dt.timedelta(hours=CAIRO[1] / 15.0)
    assert 3 <= local.hour <= 6 and (local.month, local.day) in ((7, 31), (8, 1), (8, 2))
    setting = eph.heliacal(*SIRIUS, "2025-01-01", *CAIRO, "setting")
    assert setting.kind == "heliacal setting" and setting.jd_tdb < event.jd_tdb


def test_heliacal_rising_offset_against_pyswisseph(eph, tmp_path):
    """Different visibility models (arcus visionis here, a physical sky brightness model there): the
    offset is reported and held to a few days."""
    ra, dec, mag = SIRIUS
    h, rem = divmod(ra / 15.0, 1.0)
    m, rem = divmod(rem * 60.0, 1.0)
    d, drem = divmod(abs(dec), 1.0)
    dm, drem = divmod(drem * 60.0, 1.0)
    (tmp_path / "sefstars.txt").write_text(
        f"Sirius,alCMa,ICRS,{int(h):02d},{int(m):02d},{rem * 60:.5f},-{int(d):02d},{int(dm):02d},{drem * 60:.4f},"
        f"0,0,0,0,{mag},0,0\n")
    swe.set_ephe_path(str(tmp_path))
    try:
        jd_ut = zn.jd_utc("2025-06-01")
        result = swe.heliacal_ut(jd_ut, (CAIRO[1], CAIRO[0], 0.0), (1013.25, 15.0, 40.0, 0.0),
                                 (36.0, 1.0, 0, 0, 0, 0), "Sirius", swe.HELIACAL_RISING, 0)
    finally:
        swe.set_ephe_path(None)
    event = eph.heliacal(*SIRIUS, "2025-06-01", *CAIRO, "rising")
    offset_days = event.jd_ut1 - result[0]
    print(f"heliacal rising of Sirius at Cairo, 2025: ours - pyswisseph = {offset_days:+.2f} days")
    assert abs(offset_days) < 7.0
