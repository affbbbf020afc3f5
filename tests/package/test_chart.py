"""Charts of zerin_native against pyswisseph, 1850-2050: houses_ex at the same UT1 (its own sidereal time
and nutation), and houses_armc fed the IERS 2010 sidereal time and true obliquity of pyerfa, within 1e-6 deg."""

from __future__ import annotations

import erfa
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


def houses_ex(chart, lat, lon, system):
    """pyswisseph's whole chart: its own sidereal time, nutation and obliquity at the chart's UT1."""
    return swe.houses_ex(chart.jd_ut1, lat, lon, system.encode())


def houses_armc_iers2010(chart, lat, lon, system):
    """pyswisseph's houses from the IAU 2006/2000A apparent sidereal time and true obliquity of pyerfa."""
    _dpsi, deps = erfa.nut06a(chart.jd_tt, 0.0)
    armc = (np.degrees(erfa.gst06a(chart.jd_ut1, 0.0, chart.jd_tt, 0.0)) + lon) % 360.0
    return swe.houses_armc(armc, lat, np.degrees(erfa.obl06(chart.jd_tt, 0.0) + deps), system.encode())


def worst_offsets(eph, system, cases, reference=houses_ex):
    """Largest offsets from the reference: (ARMC, Asc, MC, East Point and cusps), Vertex."""
    worst, vertex = 0.0, 0.0
    for jd_utc, lat, lon in cases:
        chart = eph.chart(jd_utc, lat, lon, system)
        cusps, ascmc = reference(chart, lat, lon, system)
        ours = [*chart.cusps_deg, chart.asc_deg, chart.mc_deg, chart.armc_deg, chart.east_point_deg]
        theirs = [*cusps, ascmc[0], ascmc[1], ascmc[2], ascmc[4]]
        worst = max(worst, float(separation(ours, theirs).max()))
        vertex = max(vertex, float(separation(chart.vertex_deg, ascmc[3])))
    return worst, vertex


@pytest.mark.parametrize("system", SYSTEMS)
def test_angles_and_cusps_within_1e6_degrees_of_pyswisseph(eph, system):
    """1850-2050, |latitude| <= 60: ARMC, Ascendant, MC, East Point and the 12 cusps within 1e-6 deg.
    pyswisseph's sidereal time and nutation differ from IAU 2006/2000A (pyerfa gst06a, nut06a) by up
    to 1.9 mas, ours by 0.27 mas and 0.007 mas: up to 5e-7 deg in the ARMC, which the Vertex
    magnifies up to about 2e-6 deg."""
    worst, vertex = worst_offsets(eph, system, random_cases(21, 60, 60.0))
    assert worst < 1e-6
    assert vertex < 5e-6


@pytest.mark.parametrize("system", SYSTEMS)
def test_polar_band_within_2e5_degrees_of_pyswisseph(eph, system):
    """60 < |latitude| <= 66: the cusps magnify the ARMC difference (Koch most, to about 1e-5 deg)."""
    worst, vertex = worst_offsets(eph, system, random_cases(22, 30, 66.0, 60.0))
    assert worst < 2e-5 and vertex < 2e-5


@pytest.mark.parametrize("system", SYSTEMS)
def test_every_angle_within_1e6_degrees_given_the_iers_2010_sidereal_time_and_obliquity(eph, system):
    """With the ARMC and true obliquity of IAU 2006/2000A (pyerfa) the houses of pyswisseph agree with
    ours within 1e-6 deg everywhere up to |latitude| 66, the Vertex and Koch included: the offsets
    from houses_ex come from its sidereal-time and nutation models, not from our houses."""
    cases = random_cases(23, 40, 60.0) + random_cases(24, 20, 66.0, 60.0)
    worst, vertex = worst_offsets(eph, system, cases, reference=houses_armc_iers2010)
    assert worst < 1e-6 and vertex < 1e-6


def test_sidereal_time_and_nutation_of_the_chart_are_iau_2006_2000a(eph):
    """The chart's inputs against pyerfa (IERS 2010): apparent sidereal time within 0.05 mas, nutation
    in longitude and true obliquity within 0.02 mas, 1850-2050."""
    mas = 1.0 / 3.6e6
    for jd_utc, lat, lon in random_cases(25, 60, 60.0):
        chart = eph.chart(jd_utc, lat, lon, "E")
        dpsi, deps = erfa.nut06a(chart.jd_tt, 0.0)
        _armc, eps, dpsi_ours, *_ = zn.native.reduce_local_angles(chart.jd_ut1, chart.jd_tt, lat, lon)
        gast = np.degrees(erfa.gst06a(chart.jd_ut1, 0.0, chart.jd_tt, 0.0))
        assert separation(chart.armc_deg - lon, gast) < 0.05 * mas
        assert abs(dpsi_ours - np.degrees(dpsi)) < 0.02 * mas
        assert abs(eps - np.degrees(erfa.obl06(chart.jd_tt, 0.0) + deps)) < 0.02 * mas
        assert chart.obliquity_deg == eps


def test_chart_fields_and_bad_system(eph):
    chart = eph.chart("2024-04-08T18:17", 51.4769, -0.0005, "P")
    assert len(chart.cusps_deg) == 12 and chart.cusps_deg[0] == chart.asc_deg and chart.cusps_deg[9] == chart.mc_deg
    assert chart.jd_ut1 == pytest.approx(zn.jd_utc("2024-04-08T18:17"), abs=1e-12)
    with pytest.raises(ValueError, match="house system 'X'"):
        eph.chart("2024-04-08T18:17", 51.0, 0.0, "X")
