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
    minutes = np.random.default_rng(3).integers(0, 78 * 525960, 40).astype("timedelta64[m]")
    when = np.concatenate([when, np.datetime64("1972-01-01T00:00") + minutes])
    positions = eph.apparent(when)
    assert list(positions) == list(zn.PLANETS)
    jd_tdb = zn.jd_tdb(when)
    for name, p in positions.items():
        assert p.longitude_deg.shape == (44,)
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


def test_speeds_of_ten_bodies_are_skyfields_rate_of_the_apparent_longitude(eph, skyfield_apparent):
    # Skyfield's longitudes are smooth (two-part dates): Richardson-extrapolated central
    # differences over 0.005 and 0.01 day are its rate within 1e-9 deg/day. Measured: 3.4e-7
    # (the Moon), 4.7e-8 (Mercury), 3e-8 or less for the others.
    minutes = np.random.default_rng(7).integers(0, 78 * 525960, 60).astype("timedelta64[m]")
    when = np.datetime64("1972-01-01T00:00") + minutes
    positions = eph.apparent(when)
    jd = zn.jd_tdb(when)
    for name, p in positions.items():
        def quotient(h, name=name):
            before, _, _ = skyfield_apparent(jd - h, name)
            after, _, _ = skyfield_apparent(jd + h, name)
            return ((after - before + 180.0) % 360.0 - 180.0) / (2.0 * h)

        rate = (4.0 * quotient(0.005) - quotient(0.01)) / 3.0
        assert np.abs(p.speed_deg_per_day - rate).max() < 1e-6, name


def test_bad_requests_say_what_to_pass(tmp_path):
    with pytest.raises(FileNotFoundError, match="pass the path"):
        zn.Ephemeris(tmp_path / "missing.bsp")
    eph = zn.Ephemeris()
    with pytest.raises(ValueError, match="unknown body 'vulcan'"):
        eph.apparent("2024-01-01", bodies=["vulcan"])
    with pytest.raises(ValueError, match=r"outside the coverage of .*de421.bsp \(1899-07-29 to 2053-10-08\)"):
        eph.apparent(["2024-01-01", "2080-01-01"])
    with pytest.raises(ValueError, match="instants must be finite"):
        eph.apparent(np.array(["2024-01-01", "NaT"], dtype="datetime64[s]"))
    with pytest.raises(ValueError, match="end must be after start"):
        eph.moon_phases("2025-02-01", "2025-01-01")


def test_threads_sharing_one_ephemeris_get_the_sequential_results(eph):
    from helpers import run_threads

    batches = [2460000.5 + np.arange(40) * 1.37 + k for k in range(4)]
    expected = [eph.apparent(b)["mercury"].longitude_deg for b in batches]
    results = run_threads([lambda b=b: eph.apparent(b)["mercury"].longitude_deg for b in batches])
    for got, want in zip(results, expected):
        assert np.array_equal(got, want)
