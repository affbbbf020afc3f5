"""Charts of zerin_native against pyswisseph houses_ex (same UT1), 1850-2050, within 1e-6 degrees."""

from __future__ import annotations

import numpy as np
import pytest
import swisseph as swe

import zerin_native as zn

SYSTEMS = "CEKOPRW"


def separation(a, b):
    return np.abs((np.asarray(a) - np.asarray(b) + 180.0) % 360.0 - 180.0)


def random_cases(seed, count, max_lat, min_lat=0.0):
    rng = np.random.default_rng(seed)
    start, end = zn.native.julian_day(1850, 1, 1), zn.native.julian_day(2050, 1, 1)
    return [(rng.uniform(start, end), rng.choice([-1.0, 1.0]) * rng.uniform(min_lat, max_lat),
             rng.uniform(-180.0, 180.0)) for _ in range(count)]


def worst_offsets(eph, system, cases):
    """Largest offsets from houses_ex (same UT1): (ARMC, Asc, MC, East Point and cusps), Vertex."""
    worst, vertex = 0.0, 0.0
    for jd_utc, lat, lon in cases:
        chart = eph.chart(jd_utc, lat, lon, system)
        cusps, ascmc = swe.houses_ex(chart.jd_ut1, lat, lon, system.encode())
        ours = [*chart.cusps_deg, chart.asc_deg, chart.mc_deg, chart.armc_deg, chart.east_point_deg]
        theirs = [*cusps, ascmc[0], ascmc[1], ascmc[2], ascmc[4]]
        worst = max(worst, float(separation(ours, theirs).max()))
        vertex = max(vertex, float(separation(chart.vertex_deg, ascmc[3])))
    return worst, vertex


@pytest.mark.parametrize("system", SYSTEMS)
def test_angles_and_cusps_within_1e6_degrees_of_pyswisseph(eph, system):
    """1850-2050, |latitude| <= 60: ARMC, Ascendant, MC, East Point and the 12 cusps within 1e-6 deg.
    The two sidereal-time models differ by up to 5e-7 deg in the ARMC (about 2 mas); the Vertex
    magnifies that up to about 2e-6 deg."""
    worst, vertex = worst_offsets(eph, system, random_cases(21, 60, 60.0))
    assert worst < 1e-6
    assert vertex < 5e-6


@pytest.mark.parametrize("system", SYSTEMS)
def test_polar_band_within_2e5_degrees_of_pyswisseph(eph, system):
    """60 < |latitude| <= 66: the cusps magnify the ARMC difference (Koch most, to about 1e-5 deg)."""
    worst, vertex = worst_offsets(eph, system, random_cases(22, 30, 66.0, 60.0))
    assert worst < 2e-5 and vertex < 2e-5


def test_chart_fields_and_bad_system(eph):
    chart = eph.chart("2024-04-08T18:17", 51.4769, -0.0005, "P")
    assert len(chart.cusps_deg) == 12 and chart.cusps_deg[0] == chart.asc_deg and chart.cusps_deg[9] == chart.mc_deg
    assert chart.jd_ut1 == pytest.approx(zn.jd_utc("2024-04-08T18:17"), abs=1e-12)
    with pytest.raises(ValueError, match="house system 'X'"):
        eph.chart("2024-04-08T18:17", 51.0, 0.0, "X")
