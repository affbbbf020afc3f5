"""Eclipses of the zerin_native package against Skyfield and pyswisseph, 1950-2050.

Lunar: Skyfield's ``eclipselib.lunar_eclipses`` on the same DE421 file is the
oracle for the list, the kinds, the greatest-eclipse times (within 1.5 min)
and both magnitudes (within 0.005). Solar: pyswisseph's
``sol_eclipse_when_glob`` (its own analytical ephemeris, times in UT turned
into TT with its own Delta T) is the oracle for the list, the kinds
(partial, annular, total, hybrid) and the greatest-eclipse times (within
1.5 min). TT and TDB differ by under 2 ms, far below these bounds.
"""

from __future__ import annotations

import dataclasses
import math

import numpy as np
import pytest
import swisseph as swe
from skyfield import eclipselib
from skyfield.api import load, load_file

import _zerin_native as zn
from de421_evaluators import de421_chains
from zerin_native import _eclipses

START_TT, END_TT = 2433282.5, 2469807.5  # 1950-01-01 and 2050-01-01, 0h
MINUTE = 1.0 / 1440.0
LUNAR_KINDS = ("penumbral", "partial", "total")


@pytest.fixture(scope="module")
def chains(de421_path):
    return de421_chains(de421_path)


@pytest.fixture(scope="module")
def lunar(chains):
    return _eclipses.lunar_eclipses(chains["sun"], chains["moon"], START_TT, END_TT)


@pytest.fixture(scope="module")
def solar(chains):
    return _eclipses.solar_eclipses(chains["sun"], chains["moon"], START_TT, END_TT)


@pytest.fixture(scope="module")
def skyfield_lunar(de421_path):
    ts = load.timescale(builtin=True)
    t, codes, details = eclipselib.lunar_eclipses(ts.tt_jd(START_TT), ts.tt_jd(END_TT), load_file(str(de421_path)))
    return (np.asarray(t.tdb), [LUNAR_KINDS[c] for c in codes],
            details["umbral_magnitude"], details["penumbral_magnitude"])


def swisseph_kind(flags: int) -> str:
    if flags & swe.ECL_ANNULAR_TOTAL:
        return "hybrid"
    if flags & swe.ECL_TOTAL:
        return "total"
    if flags & swe.ECL_ANNULAR:
        return "annular"
    assert flags & swe.ECL_PARTIAL
    return "partial"


@pytest.fixture(scope="module")
def swisseph_solar():
    """(greatest eclipse in TT, kind) of every solar eclipse pyswisseph lists, 1950-2050."""
    out, jd_ut = [], START_TT - 1.0
    while True:
        flags, tret = swe.sol_eclipse_when_glob(jd_ut, swe.FLG_MOSEPH)
        jd_tt = tret[0] + swe.deltat(tret[0])
        if jd_tt > END_TT:
            return out
        if jd_tt >= START_TT:
            out.append((jd_tt, swisseph_kind(flags)))
        jd_ut = tret[0] + 20.0


def test_lunar_eclipses_match_skyfield(lunar, skyfield_lunar):
    t_ref, kinds_ref, umbral_ref, penumbral_ref = skyfield_lunar
    assert len(lunar) == len(t_ref) == 228
    t = np.array([e.jd_tdb for e in lunar])
    assert np.all(np.diff(t) > 25.0)
    assert [e.kind for e in lunar] == kinds_ref
    # Measured: 0.43 s and 2e-5 in both magnitudes.
    assert np.max(np.abs(t - t_ref)) < 1.5 * MINUTE
    assert np.max(np.abs([e.umbral_magnitude for e in lunar] - umbral_ref)) < 0.005
    assert np.max(np.abs([e.penumbral_magnitude for e in lunar] - penumbral_ref)) < 0.005


def test_lunar_contacts_bracket_greatest_eclipse(lunar, chains):
    """Contacts nest around greatest eclipse, and the penumbral ones agree with the
    module's geocentric search (arcsine parallaxes instead of the small-angle form)."""
    core = zn.find_lunar_eclipses(chains["sun"], chains["moon"], 2460676.5, 2462502.5,
                                  _eclipses.SUN_RADIUS_KM, _eclipses.MOON_RADIUS_LUNAR_KM,
                                  _eclipses.EARTH_RADIUS_KM, 5.0)
    ours = [e for e in lunar if 2460676.5 <= e.jd_tdb <= 2462502.5]  # 2025-2030
    assert len(core) == len(ours) > 0
    for e, c in zip(ours, core):
        times = [e.penumbral_start_jd_tdb, e.partial_start_jd_tdb, e.total_start_jd_tdb, e.jd_tdb,
                 e.total_end_jd_tdb, e.partial_end_jd_tdb, e.penumbral_end_jd_tdb]
        present = [x for x in times if x is not None]
        assert present == sorted(present)
        assert (e.partial_start_jd_tdb is None) == (e.kind == "penumbral")
        assert (e.total_start_jd_tdb is None) == (e.kind != "total")
        assert abs(e.penumbral_start_jd_tdb - c.t_start) < 10.0 / 86400.0
        assert abs(e.penumbral_end_jd_tdb - c.t_end) < 10.0 / 86400.0
        # A total eclipse is at least an hour of umbral phase on either side.
        if e.kind == "total":
            assert e.total_start_jd_tdb - e.partial_start_jd_tdb > 0.5 / 24.0


def test_solar_eclipses_match_swisseph(solar, swisseph_solar):
    assert len(solar) == len(swisseph_solar) == 221
    t = np.array([e.jd_tdb for e in solar])
    t_ref = np.array([x[0] for x in swisseph_solar])
    # Measured: 9 s at most, mean offset under 0.1 s.
    assert np.max(np.abs(t - t_ref)) < 1.5 * MINUTE
    assert [e.kind for e in solar] == [x[1] for x in swisseph_solar]
    assert {e.kind for e in solar} == {"partial", "annular", "total", "hybrid"}


@pytest.mark.parametrize(
    ("jd_tt", "kind", "gamma", "magnitude"),
    [
        # Published gamma and greatest magnitude of central eclipses.
        (2452082.0, "total", -0.5701, 1.0495),    # 2001-06-21
        (2460232.25, "annular", 0.3753, 0.9520),  # 2023-10-14
        (2460409.26, "total", 0.3431, 1.0566),    # 2024-04-08
        (2461265.24, "total", 0.8977, 1.0386),    # 2026-08-12
    ],
)
def test_solar_eclipse_besselian_values(solar, jd_tt, kind, gamma, magnitude):
    e = min(solar, key=lambda x: abs(x.jd_tdb - jd_tt))
    assert e.kind == kind and e.central
    assert e.gamma == pytest.approx(gamma, abs=2e-4)
    assert e.magnitude == pytest.approx(magnitude, abs=5e-4)  # k = 0.2725076, see docs


def test_core_solar_search_is_geocentric(solar, chains):
    """The module's find_solar_eclipses sees disk overlaps from the Earth's centre
    only: a strict subset of the eclipses seen from the surface."""
    a, b = 2460676.5, 2462867.5  # 2025-01-01 to 2031-01-01
    core = zn.find_solar_eclipses(chains["sun"], chains["moon"], a, b,
                                  _eclipses.SUN_RADIUS_KM, _eclipses.MOON_RADIUS_SOLAR_KM, 5.0)
    ours = [e for e in solar if a <= e.jd_tdb <= b]
    assert len(ours) == 14
    matched = {min(ours, key=lambda e: abs(e.jd_tdb - c.t_mid)) for c in core}
    assert len(matched) == 5
    for c in core:
        assert min(abs(c.t_mid - e.jd_tdb) for e in ours) < 0.01
    # Disks overlapping as seen from the centre (separation under about 0.55 deg) put the
    # Moon, and so the shadow axis, within about 0.61 Earth radii of the centre.
    assert all(abs(e.gamma) < 0.65 for e in matched)
    assert all(e.central for e in matched)


def test_records_are_frozen_and_ordered(chains):
    records = _eclipses.solar_eclipses(chains["sun"], chains["moon"], 2461000.5, 2461800.5)
    assert [e.jd_tdb for e in records] == sorted(e.jd_tdb for e in records)
    with pytest.raises(dataclasses.FrozenInstanceError):
        records[0].kind = "total"


def test_utc_converter_fills_time(chains):
    from datetime import datetime, timedelta, timezone

    def to_utc(jd: float) -> datetime:
        return datetime(2000, 1, 1, 12, tzinfo=timezone.utc) + timedelta(days=jd - 2451545.0)

    (e,) = _eclipses.lunar_eclipses(chains["sun"], chains["moon"], 2461100.5, 2461110.5, tdb_to_utc=to_utc)
    assert e.kind == "total" and e.time == to_utc(e.jd_tdb)  # 2026-03-03


@pytest.mark.parametrize("function", [_eclipses.lunar_eclipses, _eclipses.solar_eclipses])
def test_bad_input(function, chains):
    with pytest.raises(ValueError, match="Sun and Moon evaluators"):
        function(None, chains["moon"], START_TT, END_TT)
    with pytest.raises(ValueError, match="must be finite"):
        function(chains["sun"], chains["moon"], START_TT, math.nan)
    assert function(chains["sun"], chains["moon"], END_TT, START_TT) == []
