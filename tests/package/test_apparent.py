"""Apparent positions of zerin_native against Skyfield (true ecliptic and equinox of date), within 1 mas."""

from __future__ import annotations

import datetime as dt

import numpy as np
import pytest
from skyfield.framelib import ecliptic_frame

import zerin_native as zn

MAS = 1.0 / 3.6e6  # degrees


@pytest.fixture(scope="module")
def skyfield_apparent(sky, skyfield_names):
    """Skyfield's apparent ecliptic longitude, latitude (true ecliptic of date) and distance at TDB dates."""
    return lambda jd_tdb, name: _apparent(sky, skyfield_names[name], jd_tdb)


def _apparent(sky, name, jd_tdb):
    ts, kernel = sky
    t = ts.tdb_jd(jd_tdb)
    lat, lon, distance = kernel["earth"].at(t).observe(kernel[name]).apparent().frame_latlon(ecliptic_frame)
    return lon.degrees, lat.degrees, distance.km


def test_ten_bodies_at_many_instants_within_one_mas_of_skyfield(eph, skyfield_apparent):
    when = np.array(["1972-03-01T00:00", "2000-01-01T12:00", "2024-04-08T18:17", "2049-11-30T06:30"],
                    dtype="datetime64[m]")
    positions = eph.apparent(when)
    assert list(positions) == list(zn.PLANETS)
    jd_tdb = zn.jd_tdb(when)
    for name, p in positions.items():
        assert p.longitude_deg.shape == (4,)
        lon, lat, distance = skyfield_apparent(jd_tdb, name)
        assert np.abs((p.longitude_deg - lon + 180.0) % 360.0 - 180.0).max() < MAS, name
        assert np.abs(p.latitude_deg - lat).max() < MAS, name
        np.testing.assert_allclose(p.distance_km, distance, rtol=1e-8)  # under 4 m at the Moon


def test_one_instant_gives_floats_and_the_speed_is_the_rate_of_the_apparent_longitude(eph, skyfield_apparent):
    when = dt.datetime(2025, 3, 15, 6, 0, tzinfo=dt.timezone.utc)
    positions = eph.apparent(when)
    moon, mercury = positions["moon"], positions["mercury"]
    assert isinstance(moon.longitude_deg, float) and isinstance(moon.speed_deg_per_day, float)
    jd = zn.jd_tdb(when)
    for name, p in (("moon", moon), ("mercury", mercury)):
        before, _, _ = skyfield_apparent(jd - 0.01, name)
        after, _, _ = skyfield_apparent(jd + 0.01, name)
        rate = ((after - before + 180.0) % 360.0 - 180.0) / 0.02
        assert p.speed_deg_per_day == pytest.approx(rate, abs=1e-5), name
    assert mercury.speed_deg_per_day > 0 and not mercury.retrograde  # the station comes 47 minutes later


def test_a_kernel_without_a_body_says_what_is_missing(tmp_path):
    with pytest.raises(FileNotFoundError, match="pass the path"):
        zn.Ephemeris(tmp_path / "missing.bsp")
    with pytest.raises(ValueError, match="unknown body 'vulcan'"):
        zn.Ephemeris().apparent("2024-01-01", bodies=["vulcan"])
