"""Charts of zerin_native against pyswisseph houses_ex (same UT1), 1850-2050, within 1e-6 degrees."""

from __future__ import annotations

import numpy as np
import pytest
import swisseph as swe

import zerin_native as zn

SYSTEMS = "CEKOPRW"


def separation(a, b):
    return np.abs((np.asarray(a) - np.asarray(b) + 180.0) % 360.0 - 180.0)


@pytest.fixture(scope="module")
def cases():
    rng = np.random.default_rng(21)
    start, end = zn.native.julian_day(1850, 1, 1), zn.native.julian_day(2050, 1, 1)
    return [(rng.uniform(start, end), rng.uniform(-60.0, 60.0), rng.uniform(-180.0, 180.0)) for _ in range(40)]


@pytest.mark.parametrize("system", SYSTEMS)
def test_angles_and_cusps_within_1e6_degrees_of_pyswisseph(eph, cases, system):
    worst = 0.0
    for jd_utc, lat, lon in cases:
        chart = eph.chart(jd_utc, lat, lon, system)
        cusps, ascmc = swe.houses_ex(chart.jd_ut1, lat, lon, system.encode())
        ours = [*chart.cusps_deg, chart.asc_deg, chart.mc_deg, chart.armc_deg, chart.vertex_deg, chart.east_point_deg]
        theirs = [*cusps, ascmc[0], ascmc[1], ascmc[2], ascmc[3], ascmc[4]]
        worst = max(worst, float(separation(ours, theirs).max()))
    assert worst < 1e-6


def test_chart_fields_and_bad_system(eph):
    chart = eph.chart("2024-04-08T18:17", 51.4769, -0.0005, "P")
    assert len(chart.cusps_deg) == 12 and chart.cusps_deg[0] == chart.asc_deg and chart.cusps_deg[9] == chart.mc_deg
    assert chart.jd_ut1 == pytest.approx(zn.jd_utc("2024-04-08T18:17"), abs=1e-12)
    with pytest.raises(ValueError, match="house system 'X'"):
        eph.chart("2024-04-08T18:17", 51.0, 0.0, "X")
