"""Chart angles (MC, Ascendant, Vertex, East Point), local angles from epochs,
and house cusps in the seven systems.

Oracles:
* ``house_model`` (beside this file): a pure-Python model of the same
  operation order, compared bit for bit;
* pyswisseph's ``houses_armc`` / ``houses_ex`` for the angles and cusps;
* a 40-digit mpmath root of the Placidus cusp condition;
* pyerfa's ``gst06a``, ``nut06a`` and ``obl06`` for the sidereal angle;
* the defining geometry inside the polar circles, where the peers differ.
"""

from __future__ import annotations

import math
import random
import re
import subprocess
import sys

import pytest
import swisseph as swe

import _zerin_native as zn
from astrology import house_model as hm
from helpers import run_threads


SYSTEMS = "CEKOPRW"
QUADRANT_SYSTEMS = "CKOPR"
OBLIQUITIES = (23.0, 23.4392911, 24.0)
GRID_ARMC = [7.5 * i for i in range(48)]
GRID_LAT = [float(lat) for lat in range(-66, 67, 6)] + [0.0, 1e-9, -1e-9]


def adiff(a: float, b: float) -> float:
    return abs((a - b + 180.0) % 360.0 - 180.0)


def hexes(values) -> list[str]:
    return [float(v).hex() for v in values]


def ecliptic_vector(lon: float, eps: float):
    lam, e = math.radians(lon), math.radians(eps)
    return (math.cos(lam), math.sin(lam) * math.cos(e), math.sin(lam) * math.sin(e))


def horizon_frame(armc: float, lat: float):
    """Zenith, east point and north point of the horizon, equatorial frame."""
    a, p = math.radians(armc), math.radians(lat)
    zenith = (math.cos(p) * math.cos(a), math.cos(p) * math.sin(a), math.sin(p))
    east = (-math.sin(a), math.cos(a), 0.0)
    north = (-math.sin(p) * math.cos(a), -math.sin(p) * math.sin(a), math.cos(p))
    return zenith, east, north


def on_polar_circle(lat: float, eps: float) -> bool:
    return abs(math.tan(math.radians(eps)) * math.tan(math.radians(abs(lat))) - 1.0) < 1e-9


def ecliptic_on_great_circle(pole, eps: float) -> bool:
    """The ecliptic coincides with the great circle of this pole."""
    k = (0.0, -math.sin(math.radians(eps)), math.cos(math.radians(eps)))
    return abs(abs(hm.dot(pole, k)) - 1.0) < 1e-12


def grid():
    for eps in OBLIQUITIES:
        for armc in GRID_ARMC:
            for lat in GRID_LAT:
                yield armc, lat, eps


# ============================================================================
# Bit-exact model
# ============================================================================

def random_charts(count: int, seed: int):
    rng = random.Random(seed)
    for _ in range(count):
        yield (rng.uniform(-400.0, 800.0), rng.uniform(0.0, 30.0), rng.uniform(-89.0, 89.0),
               rng.uniform(-400.0, 800.0), rng.uniform(-400.0, 800.0))


def test_angles_match_the_model_bit_for_bit():
    for armc, eps, lat, _, _ in random_charts(3000, 1):
        assert zn.mc_from_armc(armc, eps).hex() == hm.mc_from_armc(armc, eps).hex()
        assert zn.asc_from_armc(armc, eps, lat).hex() == hm.asc_from_armc(armc, eps, lat).hex()
        assert zn.vertex_from_armc(armc, eps, lat).hex() == hm.vertex_from_armc(armc, eps, lat).hex()
        assert zn.east_point_from_armc(armc, eps).hex() == hm.east_point_from_armc(armc, eps).hex()


@pytest.mark.parametrize("system", list(SYSTEMS))
def test_cusps_match_the_model_bit_for_bit(system):
    failures = 0
    for armc, eps, lat, asc, mc in random_charts(1500, ord(system)):
        try:
            expected = hexes(hm.cusps(armc, eps, lat, asc, mc, system))
        except ValueError as exc:
            failures += 1
            with pytest.raises(ValueError, match=re.escape(str(exc))):
                zn.calculate_houses_cusps(armc, eps, lat, asc, mc, system)
            continue
        assert hexes(zn.calculate_houses_cusps(armc, eps, lat, asc, mc, system)) == expected
    # Only Placidus has charts without a solution (circumpolar cusps).
    assert (failures > 0) == (system == "P")


# ============================================================================
# Oracles: pyswisseph on the grid
# ============================================================================

def test_mc_and_east_point_against_pyswisseph():
    worst_mc = worst_ep = 0.0
    for armc, lat, eps in grid():
        _, ascmc = swe.houses_armc(armc, lat, eps, b"O")
        worst_mc = max(worst_mc, adiff(zn.mc_from_armc(armc, eps), ascmc[1]))
        worst_ep = max(worst_ep, adiff(zn.east_point_from_armc(armc, eps), ascmc[4]))
    assert worst_mc < 1e-10
    assert worst_ep < 1e-9


@pytest.mark.parametrize("system", list("OEW"))
def test_cusps_from_given_angles_against_pyswisseph(system):
    worst = 0.0
    for armc, lat, eps in grid():
        cusps, ascmc = swe.houses_armc(armc, lat, eps, system.encode())
        ours = zn.calculate_houses_cusps(armc, eps, lat, ascmc[0], ascmc[1], system)
        worst = max(worst, max(adiff(a, b) for a, b in zip(ours, cusps)))
    assert worst < 1e-10


def regular_grid():
    """Grid points away from the polar circle and from an ecliptic lying in
    the horizon or the prime vertical (where both peers' choices are arbitrary)."""
    for armc, lat, eps in grid():
        zenith, east, north = horizon_frame(armc, lat)
        if on_polar_circle(lat, eps) or ecliptic_on_great_circle(zenith, eps):
            continue
        if ecliptic_on_great_circle(north, eps):
            continue
        yield armc, lat, eps


@pytest.mark.parametrize("system", list("RCK"))
def test_circle_systems_against_pyswisseph(system):
    worst = 0.0
    for armc, lat, eps in regular_grid():
        cusps, _ = swe.houses_armc(armc, lat, eps, system.encode())
        ours = zn.calculate_houses_cusps(armc, eps, lat, 0.0, 0.0, system)
        worst = max(worst, max(adiff(a, b) for a, b in zip(ours, cusps)))
    assert worst < 1e-9


def test_ascendant_and_vertex_against_pyswisseph():
    worst_asc = worst_vertex = 0.0
    for armc, lat, eps in regular_grid():
        _, ascmc = swe.houses_armc(armc, lat, eps, b"O")
        worst_asc = max(worst_asc, adiff(zn.asc_from_armc(armc, eps, lat), ascmc[0]))
        if abs(math.sin(math.radians(lat))) >= 1e-9:
            worst_vertex = max(worst_vertex, adiff(zn.vertex_from_armc(armc, eps, lat), ascmc[3]))
    assert worst_asc < 1e-9
    assert worst_vertex < 1e-9


def test_placidus_against_pyswisseph():
    # pyswisseph's own Placidus iteration error grows with latitude (~1.4e-6
    # degrees at 60-66); the exact roots are checked against mpmath below.
    worst = 0.0
    for armc, lat, eps in regular_grid():
        cusps, _ = swe.houses_armc(armc, lat, eps, b"P")
        ours = zn.calculate_houses_cusps(armc, eps, lat, 0.0, 0.0, "P")
        worst = max(worst, max(adiff(a, b) for a, b in zip(ours, cusps)))
    assert worst < 2e-6


# ============================================================================
# Placidus against a high-precision root of its cusp condition
# ============================================================================

def placidus_mp_root(lon_deg: float, armc: float, lat: float, eps: float, fraction, upper: bool):
    """The root near lon_deg (degrees) of the cusp condition at 40 digits: the
    point's meridian distance in right ascension is the fraction of its
    diurnal semi-arc (upper cusps, from the upper meridian) or of its
    nocturnal semi-arc (lower cusps, from the lower meridian), east side."""
    import mpmath as mpmath
    mp = mpmath.mp
    with mpmath.workdps(40):
        a, e, p = mp.radians(armc), mp.radians(eps), mp.radians(lat)

        def condition(lam):
            ra = mp.atan2(mp.sin(lam) * mp.cos(e), mp.cos(lam))
            dec = mp.asin(mp.sin(lam) * mp.sin(e))
            dsa = mp.acos(-mp.tan(dec) * mp.tan(p))
            if upper:
                dist = ra - a
                target = fraction * dsa
            else:
                dist = ra - (a + mp.pi)
                target = -fraction * (mp.pi - dsa)
            dist = (dist + mp.pi) % (2 * mp.pi) - mp.pi
            return dist - target

        root = mp.findroot(condition, mp.radians(lon_deg))
        return float(mp.degrees(root) % 360)


def test_placidus_cusps_are_roots_of_the_cusp_condition():
    third = mpmath_fraction(1, 3)
    two_thirds = mpmath_fraction(2, 3)
    worst = 0.0
    charts = [(armc, lat, eps) for armc, lat, eps in regular_grid()
              if armc % 45.0 == 22.5 and lat in (-66.0, -60.0, -30.0, 0.0, 30.0, 60.0, 66.0)]
    for armc, lat, eps in charts:
        cusps = zn.calculate_houses_cusps(armc, eps, lat, 0.0, 0.0, "P")
        for index, fraction, upper in ((10, third, True), (11, two_thirds, True),
                                       (2, third, False), (1, two_thirds, False)):
            root = placidus_mp_root(cusps[index], armc, lat, eps, fraction, upper)
            worst = max(worst, adiff(cusps[index], root))
    assert worst < 1e-9


def mpmath_fraction(p: int, q: int):
    import mpmath as mpmath
    with mpmath.workdps(40):
        return mpmath.mpf(p) / q


# ============================================================================
# Inside the polar circles: the defining geometry
# ============================================================================

POLAR_CHARTS = [(armc, lat, eps) for eps in OBLIQUITIES for armc in range(0, 360, 5)
                for lat in (67.0, 70.0, 75.0, 80.0, 85.0, -67.0, -70.0, -80.0, -85.0)]


def test_ascendant_lies_on_the_eastern_horizon():
    for armc, lat, eps in POLAR_CHARTS + [(a, la, e) for a, la, e in grid()]:
        zenith, east, _ = horizon_frame(armc, lat)
        if ecliptic_on_great_circle(zenith, eps):
            continue
        u = ecliptic_vector(zn.asc_from_armc(armc, eps, lat), eps)
        assert abs(hm.dot(u, zenith)) < 1e-12
        assert hm.dot(u, east) > 0.0, (armc, lat, eps)


def test_vertex_lies_on_the_western_prime_vertical():
    for armc, lat, eps in POLAR_CHARTS + [(a, la, e) for a, la, e in grid() if abs(la) >= 1.0]:
        _, east, north = horizon_frame(armc, lat)
        if ecliptic_on_great_circle(north, eps):
            continue
        u = ecliptic_vector(zn.vertex_from_armc(armc, eps, lat), eps)
        assert abs(hm.dot(u, north)) < 1e-12
        assert hm.dot(u, east) < 0.0, (armc, lat, eps)


def test_placidus_inside_the_polar_circles_raises_or_returns_roots():
    raised = 0
    for armc, lat, eps in POLAR_CHARTS:
        try:
            cusps = zn.calculate_houses_cusps(armc, eps, lat, 0.0, 0.0, "P")
        except ValueError as exc:
            assert str(exc) == "placidus semi-arc event out of domain"
            raised += 1
            continue
        fr = hm.Frame(armc, eps, lat)
        d, n = hm.placidus_semi_arcs(fr, cusps[0])
        for index, f, upper in ((10, 1 / 3, True), (11, 2 / 3, True), (2, 1 / 3, False), (1, 2 / 3, False)):
            g, _ = hm.placidus_eval(fr, armc * hm.D2R, cusps[index] * hm.D2R, f, upper)
            assert abs(g) < 1e-9
    assert raised > len(POLAR_CHARTS) // 2


# ============================================================================
# Mended faults and documented edge cases
# ============================================================================

def test_east_point_is_the_ecliptic_point_at_armc_plus_90():
    # The longitude whose right ascension is ARMC + 90, not the right
    # ascension of longitude ARMC + 90 (137.46418 for this chart).
    assert zn.east_point_from_armc(45.0, 23.4392911) == pytest.approx(132.53582354539, abs=1e-9)
    assert zn.east_point_from_armc(0.0, 23.44) == 90.0


def test_vertex_near_the_meridian_is_on_the_western_side():
    # Nearest-to-(ARMC - 90) would give 15.5157, the eastern intersection.
    assert zn.vertex_from_armc(195.0, 23.0, -6.0) == pytest.approx(195.5156972059, abs=1e-9)


def test_ascendant_inside_the_polar_circle_is_on_the_eastern_horizon():
    # Nearest-to-(ARMC + 90) would give 241.0711, on the western horizon.
    assert zn.asc_from_armc(240.0, 23.0, 70.0) == pytest.approx(61.0710657732, abs=1e-9)


def test_placidus_newton_cycle_is_refused():
    # Newton alternates between two longitudes here; cusp 2 has no root.
    with pytest.raises(ValueError, match="^placidus semi-arc event out of domain$"):
        zn.calculate_houses_cusps(202.5, 23.4392911, 67.0, 0.0, 0.0, "P")
    fr = hm.Frame(202.5, 23.4392911, 67.0)
    d, n = hm.placidus_semi_arcs(fr, fr.asc())
    _, residual = hm.placidus_newton(fr, 2 / 3, False, d, n)
    assert abs(residual) > 0.1


def test_circumpolar_placidus_cusp_fails_while_other_systems_answer():
    with pytest.raises(ValueError, match="^placidus semi-arc event out of domain$"):
        zn.calculate_houses_cusps(0.0, 23.4392911, 70.0, 0.0, 0.0, "P")
    for system in "KCR":
        assert len(zn.calculate_houses_cusps(0.0, 23.4392911, 70.0, 0.0, 0.0, system)) == 12


def test_fixed_values():
    assert zn.vertex_from_armc(123.0, 23.44, 0.0) == 0.0
    assert zn.mc_from_armc(0.0, 23.44) == 0.0
    assert zn.asc_from_armc(0.0, 23.44, 0.0) == 90.0


@pytest.mark.parametrize("system", list(SYSTEMS))
def test_only_the_first_character_selects_the_system(system):
    args = (100.0, 23.44, 48.0, 12.0, 280.0)
    assert hexes(zn.calculate_houses_cusps(*args, system + "lacidus")) == \
        hexes(zn.calculate_houses_cusps(*args, system))


@pytest.mark.parametrize("code, message", [
    ("", "House system code cannot be empty"),
    ("p", "Unsupported native house system: p"),
    ("XYZ", "Unsupported native house system: X"),
    (" P", "Unsupported native house system:  "),
    # A non-ASCII first character is quoted whole, never as a broken byte.
    ("\u00e9quel", "Unsupported native house system: \u00e9"),
    ("\u20ac", "Unsupported native house system: \u20ac"),
    ("\U0001d4ab", "Unsupported native house system: \U0001d4ab"),
    # Codes given as bytes: ill-formed UTF-8 is quoted as U+FFFD.
    (b"\xffP", "Unsupported native house system: \ufffd"),
    (b"\xc3", "Unsupported native house system: \ufffd"),
    (b"\xed\xa0\x80", "Unsupported native house system: \ufffd"),
    (b"\xc3\xa9", "Unsupported native house system: \u00e9"),
])
def test_house_system_code_errors(code, message):
    with pytest.raises(ValueError, match="^" + re.escape(message) + "$") as error:
        zn.calculate_houses_cusps(100.0, 23.44, 48.0, 12.0, 280.0, code)
    assert type(error.value) is ValueError


def test_signatures_and_defaults():
    expected = {
        "mc_from_armc": "(armc: ", "asc_from_armc": "(armc: ", "vertex_from_armc": "(armc: ",
        "east_point_from_armc": "(armc: ", "reduce_local_angles": "(jd_ut: ", "calculate_houses_cusps": "(armc: ",
    }
    params = {
        "mc_from_armc": ["armc", "obliquity"],
        "asc_from_armc": ["armc", "obliquity", "lat"],
        "vertex_from_armc": ["armc", "obliquity", "lat"],
        "east_point_from_armc": ["armc", "obliquity"],
        "reduce_local_angles": ["jd_ut", "jd_tt", "lat", "lon"],
        "calculate_houses_cusps": ["armc", "obliquity", "lat", "asc", "mc", "system"],
    }
    for name, names in params.items():
        signature = getattr(zn, name).__doc__.splitlines()[0]
        assert signature.startswith(name + expected[name])
        assert re.findall(r"(\w+): ", signature.split("->")[0]) == names
        assert "=" not in signature


def test_equal_whole_sign_and_porphyry_conventions():
    assert zn.calculate_houses_cusps(0.0, 23.44, 0.0, 370.0, 0.0, "E") == [10.0 + 30.0 * k for k in range(12)]
    assert zn.calculate_houses_cusps(0.0, 23.44, 0.0, 47.0, 0.0, "W") == [30.0 * k for k in range(1, 12)] + [0.0]
    porphyry = zn.calculate_houses_cusps(0.0, 23.44, 0.0, 400.0, -30.0, "O")
    assert porphyry[0] == 400.0 and porphyry[9] == -30.0
    assert porphyry[3] == 150.0 and porphyry[6] == 220.0


@pytest.mark.parametrize("system", list(QUADRANT_SYSTEMS))
def test_opposite_cusps_differ_by_half_a_turn(system):
    for armc, eps, lat, asc, mc in random_charts(200, 7):
        lat = max(min(lat, 60.0), -60.0)
        asc, mc = zn.asc_from_armc(armc, eps, lat), zn.mc_from_armc(armc, eps)
        cusps = zn.calculate_houses_cusps(armc, eps, lat, asc, mc, system)
        for k in range(6):
            assert adiff(cusps[k + 6], cusps[k] + 180.0) < 1e-12
        assert all(0.0 <= c < 360.0 for c in cusps)


def test_nan_inputs_follow_the_arithmetic():
    assert math.isnan(zn.mc_from_armc(math.nan, 23.44))
    cusps = zn.calculate_houses_cusps(math.nan, 23.44, 45.0, 0.0, 0.0, "P")
    assert all(math.isnan(c) for c in cusps)


def test_concurrent_house_calls_agree():
    charts = list(random_charts(300, 3))
    expected = [zn.calculate_houses_cusps(a, e, max(min(la, 60.0), -60.0), 0.0, 0.0, "K")
                for a, e, la, _, _ in charts]
    results = [None] * 4

    def work(slot):
        results[slot] = [zn.calculate_houses_cusps(a, e, max(min(la, 60.0), -60.0), 0.0, 0.0, "K")
                         for a, e, la, _, _ in charts]

    run_threads([lambda i=i: work(i) for i in range(4)])
    assert all(r == expected for r in results)


# ============================================================================
# reduce_local_angles
# ============================================================================

@pytest.fixture(scope="module")
def nutation_registered():
    import nutation_tables

    nutation_tables.register(zn, nutation_tables.default_series())


EPOCHS = [2451545.0 + (k - 60) * 365.25 * 2.1 + 0.137 * k for k in range(121)]  # 1874 ... 2126


def place(k: int):
    return -66.0 + (k * 7) % 133, -180.0 + (k * 37) % 360


def test_local_angles_compose_the_documented_chain(nutation_registered):
    for k, jd_ut in enumerate(EPOCHS):
        jd_tt = jd_ut + 69.184 / 86400.0
        lat, lon = place(k)
        got = zn.reduce_local_angles(jd_ut, jd_tt, lat, lon)
        dpsi, deps = zn.nutation_2000a(jd_tt)
        eps = zn.mean_obliquity_p03(jd_tt) + deps
        armc = hm.reduce(hm.reduce(zn.apparent_sidereal_time(jd_ut, dpsi, eps)) + lon)
        expected = (armc, eps, dpsi, hm.mc_from_armc(armc, eps), hm.asc_from_armc(armc, eps, lat),
                    hm.vertex_from_armc(armc, eps, lat), hm.east_point_from_armc(armc, eps))
        assert hexes(got) == hexes(expected)


def test_local_angles_against_erfa(nutation_registered):
    import erfa as erfa
    worst_armc = worst_asc = 0.0
    for k, jd_ut in enumerate(EPOCHS):
        jd_tt = jd_ut + swe.deltat(jd_ut)
        lat, lon = place(k)
        got = zn.reduce_local_angles(jd_ut, jd_tt, lat, lon)
        armc = (math.degrees(erfa.gst06a(jd_ut, 0.0, jd_tt, 0.0)) + lon) % 360.0
        worst_armc = max(worst_armc, adiff(got[0], armc) * 3600.0)
        _, deps = erfa.nut06a(jd_tt, 0.0)
        eps = math.degrees(erfa.obl06(jd_tt, 0.0) + deps)
        worst_asc = max(worst_asc, adiff(got[4], hm.asc_from_armc(armc, eps, lat)))
    # The equation of the equinoxes takes cos of the true obliquity here and of
    # the mean one in ERFA: they differ by up to |dpsi deps sin eps| = 3.1e-4".
    assert worst_armc < 3.2e-4
    assert worst_asc < 5e-7


def test_local_angles_against_pyswisseph_1850_2050(nutation_registered):
    worst = [0.0, 0.0, 0.0]
    for k, jd_ut in enumerate(EPOCHS):
        if not 2396758.5 <= jd_ut <= 2469807.5:  # 1850 ... 2050 (later its sidereal time jumps)
            continue
        lat, lon = place(k)
        got = zn.reduce_local_angles(jd_ut, jd_ut + swe.deltat(jd_ut), lat, lon)
        _, ascmc = swe.houses_ex(jd_ut, lat, lon, b"P")
        for i, (ours, theirs) in enumerate(((got[0], ascmc[2]), (got[3], ascmc[1]), (got[4], ascmc[0]))):
            worst[i] = max(worst[i], adiff(ours, theirs))
    assert max(worst) < 2e-6


def test_local_angles_without_nutation_tables_fail_in_a_fresh_process():
    code = ("import _zerin_native as zn\n"
            "try:\n    zn.reduce_local_angles(2451545.0, 2451545.0, 45.0, 10.0)\n"
            "except RuntimeError as e:\n    print(e)\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    assert out.strip() == "Native IERS 2000_R06 nutation tables are not registered"


@pytest.mark.parametrize("lat", [90.5, 95.0, -100.0, math.inf])
def test_latitude_past_a_pole_is_refused(lat, nutation_registered):
    # 95 and 100 gave angles and cusps that look like a chart.
    with pytest.raises(ValueError, match=re.escape("reduce_local_angles: latitude must be in [-90, 90] degrees")):
        zn.reduce_local_angles(2451545.0, 2451545.0007, lat, 10.0)
    for system in SYSTEMS:
        with pytest.raises(ValueError, match=re.escape("calculate_houses_cusps: latitude must be in [-90, 90] degrees")):
            zn.calculate_houses_cusps(100.0, 23.44, lat, 12.0, 280.0, system)
    # NaN is left to the floating-point convention: a visibly NaN answer.
    assert math.isnan(zn.reduce_local_angles(2451545.0, 2451545.0007, math.nan, 10.0)[4])


# ---- circle systems inside the polar circles, checked on the sphere ----

def _horizon_frame(armc, lat):
    """Zenith, east point and north point of the horizon (equatorial unit vectors)."""
    t, p = math.radians(armc), math.radians(lat)
    zenith = (math.cos(p) * math.cos(t), math.cos(p) * math.sin(t), math.sin(p))
    east = (-math.sin(t), math.cos(t), 0.0)
    north = (-math.sin(p) * math.cos(t), -math.sin(p) * math.sin(t), math.cos(p))
    return zenith, east, north


def _cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def _dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def _ecliptic_point(lon, eps):
    l, e = math.radians(lon), math.radians(eps)
    return (math.cos(l), math.sin(l) * math.cos(e), math.sin(l) * math.sin(e))


def _house_circle_poles(system, armc, eps, lat):
    """Pole of the house circle of cusps 2, 3, 11 and 12 (cusps 8, 9, 5, 6
    lie on the same circles), from the definition of each system."""
    zenith, east, north = _horizon_frame(armc, lat)
    if system == "C":
        # Through the north and south points and the prime-vertical point at
        # altitude -30, -60, +60, +30 degrees on the eastern side.
        def pv(alt):
            a = math.radians(alt)
            return tuple(math.cos(a) * e + math.sin(a) * z for e, z in zip(east, zenith))
        return {2: _cross(north, pv(-30.0)), 3: _cross(north, pv(-60.0)),
                11: _cross(north, pv(60.0)), 12: _cross(north, pv(30.0))}
    if system == "R":
        # Through the north and south points and the equator point at hour
        # angle -120, -150, -30, -60 degrees (right ascension ARMC - H).
        def eq(h):
            ra = math.radians(armc - h)
            return (math.cos(ra), math.sin(ra), 0.0)
        return {2: _cross(north, eq(-120.0)), 3: _cross(north, eq(-150.0)),
                11: _cross(north, eq(-30.0)), 12: _cross(north, eq(-60.0))}
    # Koch: the horizon of the place at the sidereal times that trisect the
    # Midheaven's diurnal semi-arc, ARMC -+ DSA/3 and -+ 2 DSA/3; the cusp is
    # the ecliptic point rising there.
    mc = zn.mc_from_armc(armc, eps)
    dec = math.asin(math.sin(math.radians(mc)) * math.sin(math.radians(eps)))
    x = max(-1.0, min(1.0, math.tan(dec) * math.tan(math.radians(lat))))
    dsa = 90.0 + math.degrees(math.asin(x))
    return {k: _horizon_frame(armc + shift, lat)[0]
            for k, shift in ((2, dsa / 3.0), (3, 2.0 * dsa / 3.0), (11, -2.0 * dsa / 3.0), (12, -dsa / 3.0))}


@pytest.mark.parametrize("system", ["K", "C", "R"])
@pytest.mark.parametrize("lat", [67.0, 70.0, 75.0, 80.0, 89.0, -70.0, -80.0])
def test_circle_system_cusps_lie_on_their_house_circles_in_the_polar_circles(system, lat):
    eps = 23.4392911
    for armc in range(0, 360, 15):
        cusps = zn.calculate_houses_cusps(float(armc), eps, lat, 0.0, 0.0, system)
        poles = _house_circle_poles(system, float(armc), eps, lat)
        for cusp, pole in poles.items():
            norm = math.sqrt(_dot(pole, pole))
            for k in (cusp, (cusp + 5) % 12 + 1):  # the cusp and its opposite
                p = _ecliptic_point(cusps[k - 1], eps)
                # Angular distance from the circle, degrees.
                off = math.degrees(math.asin(max(-1.0, min(1.0, _dot(p, pole) / norm))))
                assert abs(off) < 1e-9, (system, lat, armc, k, cusps[k - 1], off)
        # Opposite cusps are 180 degrees apart.
        for k in range(6):
            assert angle_diff(cusps[k + 6], cusps[k] + 180.0) < 1e-9, (system, lat, armc, k + 1)


def angle_diff(a, b):
    return abs((a - b + 180.0) % 360.0 - 180.0)
