"""Primary directions: poles, oblique ascensions, direct and converse arcs in
the under-the-pole and Placidian families, pair and matrix functions, and the
reader of speculum points.

No public library computes these arcs the same way, so besides a bit-exact
model of the formulas the tests check what an arc means on the sphere: turning
the sky by the direct arc brings the promissor onto the significator's circle
of position (the horizon of latitude P at the significator's fictitious
sidereal angle, found here by root finding on vectors), or to the
significator's temporal fraction of its semi-arc (Placidian). Converse arcs
bring the significator to the promissor's position in the same way.
"""

from __future__ import annotations

import math
import random
import re
from types import SimpleNamespace

import numpy as np
import pytest

import _zerin_native as zn
from helpers import run_threads

D2R = 0.017453292519943295
R2D = 57.29577951308232


def reduce(x: float) -> float:
    y = x - 360.0 * math.floor(x / 360.0)
    return 0.0 if y < 0.0 or y >= 360.0 else y


def adiff(a: float, b: float) -> float:
    return abs((a - b + 180.0) % 360.0 - 180.0)


# ============================================================================
# Model of the formulas, in the documented operation order
# ============================================================================

def guarded(label, x):
    if not math.isfinite(x):
        raise ValueError(label + " requires a finite spherical argument")
    if abs(x) > 1.000000000001:
        raise ValueError(label + " has no real spherical solution")
    return min(max(x, -1.0), 1.0)


def m_sz(dec, ha, lat):
    if not abs(lat) < 90.0:
        raise ValueError("Campanus-Regiomontanus geometry requires geographic latitude in (-90, 90)")
    if not (math.isfinite(dec) and math.isfinite(ha)):
        raise ValueError("Campanus-Regiomontanus geometry requires finite equatorial coordinates")
    d, h, p = dec * D2R, ha * D2R, lat * D2R
    a = math.sin(h) * math.cos(d)
    b = (math.cos(p) * math.cos(d)) * math.cos(h) + math.sin(d) * math.sin(p)
    r = zn_hypot(a, b)
    if r <= 1e-15:
        if abs(dec) >= 89.999999999 and abs(lat) <= 1e-9:
            return 1.0
        raise ValueError("Campanus-Regiomontanus house circle is singular at the horizon axis")
    return abs(a) / r


def zn_hypot(a, b):
    from astrology.house_model import c_hypot
    return c_hypot(a, b)


def m_regio_pole(dec, ha, lat):
    return math.asin(guarded("Campanus-Regiomontanus pole", math.sin(lat * D2R) * m_sz(dec, ha, lat))) * R2D


def m_topo_pole(ha, dsa, nsa, upper, lat):
    if not abs(lat) < 90.0:
        raise ValueError("Topocentric pole requires geographic latitude in (-90, 90)")
    s = dsa if upper else nsa
    if not (math.isfinite(ha) and math.isfinite(s)):
        raise ValueError("Topocentric pole requires finite equatorial coordinates")
    if s <= 1e-9:
        raise ValueError("Topocentric pole requires a non-zero semi-arc")
    d = abs(ha) if upper else 180.0 - abs(ha)
    return math.atan(math.tan(lat * D2R) * (d / s)) * R2D


def m_w(ra, dec, pole, eastern):
    if not (math.isfinite(ra) and math.isfinite(dec) and math.isfinite(pole)):
        raise ValueError("Oblique ascension under pole requires finite coordinates")
    ad = math.asin(guarded("Oblique ascension under pole", math.tan(pole * D2R) * math.tan(dec * D2R))) * R2D
    return reduce(ra - ad if eastern else ra + ad)


def m_arc(sig_ra, sig_dec, sig_east, prom_ra, prom_dec, pole):
    w_sig = m_w(sig_ra, sig_dec, pole, sig_east)
    return reduce(m_w(prom_ra, prom_dec, pole, sig_east) - w_sig)


def m_required_ha(f, dsa, nsa):
    if abs(f) <= 1.0:
        return f * dsa
    return (f - 1.0) * nsa + dsa if f > 1.0 else (f + 1.0) * nsa - dsa


def m_pole(p, lat, method):
    if method[0] in "CMR":
        return m_regio_pole(p.dec, p.ha, lat)
    return m_topo_pole(p.ha, p.dsa, p.nsa, p.upper, lat)


def m_under_pole_pair(sig, prom, lat, method):
    direct = m_arc(sig.ra, sig.dec, sig.is_eastern, prom.ra, prom.dec, m_pole(sig, lat, method))
    pole = m_pole(prom, lat, method)
    w_sig = m_w(sig.ra, sig.dec, pole, prom.is_eastern)
    return direct, reduce(w_sig - m_w(prom.ra, prom.dec, pole, prom.is_eastern))


def m_placidian_pair(sig, prom, mode):
    direct = reduce(m_required_ha(sig.f, prom.dsa, prom.nsa) - prom.ha)
    if mode[:1] in ("N", "n"):
        return direct, reduce(360.0 - direct)
    return direct, reduce(m_required_ha(prom.f, sig.dsa, sig.nsa) - sig.ha)


def outcome(fn, *args):
    """Result as hex strings, or the error message."""
    try:
        r = fn(*args)
    except ValueError as exc:
        return "error: " + str(exc)
    return [x.hex() for x in r] if isinstance(r, tuple) else r.hex()


# ============================================================================
# Speculum table: points of a real-looking chart at several latitudes
# ============================================================================

def speculum(armc: float, lat: float, eps: float, lons_lats):
    """Equatorial speculum data of ecliptic points (lon, lat) at one chart:
    ra, dec, hour angle (ARMC - ra, -180..180, negative east), semi-arcs,
    above-horizon flag and Placidian temporal fraction."""
    points = []
    e, p = math.radians(eps), math.radians(lat)
    for name, (lon, blat) in enumerate(lons_lats):
        lam, bet = math.radians(lon), math.radians(blat)
        x = math.cos(bet) * math.cos(lam)
        y = math.cos(bet) * math.sin(lam) * math.cos(e) - math.sin(bet) * math.sin(e)
        z = math.cos(bet) * math.sin(lam) * math.sin(e) + math.sin(bet) * math.cos(e)
        ra, dec = math.degrees(math.atan2(y, x)) % 360.0, math.degrees(math.asin(z))
        ha = (armc - ra + 180.0) % 360.0 - 180.0
        dsa = math.degrees(math.acos(-math.tan(math.radians(dec)) * math.tan(p)))
        nsa = 180.0 - dsa
        upper = abs(ha) <= dsa
        points.append(zn.NativeSpeculumPoint(name=f"p{name}", lon=lon, lat=blat, ra=ra, dec=dec, ha=ha, dsa=dsa,
                                             nsa=nsa, upper=upper, f=temporal_fraction(ha, dsa, nsa),
                                             is_eastern=ha < 0.0))
    return points


def temporal_fraction(ha: float, dsa: float, nsa: float) -> float:
    """Placidian position: ha / dsa above the horizon, beyond +-1 below it."""
    if abs(ha) <= dsa:
        return ha / dsa
    return math.copysign(1.0 + (abs(ha) - dsa) / nsa, ha)


BODIES = [(12.0, 0.0), (47.5, 4.9), (101.0, -1.2), (166.0, 2.5), (201.3, -5.0), (250.0, 0.7),
          (289.0, -3.3), (333.3, 1.9)]
CHARTS = [(armc, lat, 23.4392911) for armc in (15.0, 130.0, 250.0) for lat in (-45.0, 0.5, 30.0, 52.0, 60.0)]


def chart_points(armc, lat, eps):
    return speculum(armc, lat, eps, BODIES)


# ============================================================================
# Geometry of an under-pole arc
# ============================================================================

def vec(ra: float, dec: float):
    r, d = math.radians(ra), math.radians(dec)
    return (math.cos(d) * math.cos(r), math.cos(d) * math.sin(r), math.sin(d))


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def zenith_of(theta: float, lat: float):
    """Zenith of the place of latitude lat at local sidereal angle theta."""
    return vec(theta, lat)


def east_of(theta: float):
    return vec(theta + 90.0, 0.0)


def position_circle_angle(point, pole: float, eastern: bool) -> float:
    """The sidereal angle theta at which the point lies on the horizon of
    latitude `pole`, on the eastern (or western) half: a root of
    zenith(theta) . point = 0, bracketed by scanning and refined by bisection."""
    target = vec(point.ra, point.dec)
    f = lambda t: dot(zenith_of(t, pole), target)  # noqa: E731
    steps = 720
    for k in range(steps):
        a, b = 360.0 * k / steps, 360.0 * (k + 1) / steps
        if f(a) == 0.0 or f(a) * f(b) < 0.0:
            for _ in range(100):
                m = 0.5 * (a + b)
                if f(a) * f(m) <= 0.0:
                    b = m
                else:
                    a = m
            theta = 0.5 * (a + b)
            if (dot(east_of(theta), target) > 0.0) == eastern:
                return theta
    raise AssertionError("no crossing found")


def on_position_circle(point, pole: float, theta: float) -> float:
    """|zenith . point|: the point's distance from the circle (radians)."""
    return abs(dot(zenith_of(theta, pole), vec(point.ra, point.dec)))


@pytest.mark.parametrize("method, converse", [("R", False), ("T", False), ("C", True), ("T", True)])
def test_arc_brings_the_moving_point_onto_the_fixed_points_circle(method, converse):
    """Direct arcs move the promissor to the significator's circle of
    position; converse arcs move the significator to the promissor's."""
    checked = 0
    for armc, lat, eps in CHARTS:
        points = chart_points(armc, lat, eps)
        for fixed in points:
            pole = m_pole(fixed, lat, method)
            theta = position_circle_angle(fixed, pole, fixed.is_eastern)
            assert on_position_circle(fixed, pole, theta) < 1e-12
            for moving in points:
                if moving is fixed:
                    continue
                sig, prom = (moving, fixed) if converse else (fixed, moving)
                try:
                    arcs = zn.compute_under_pole_pair_arcs(sig, prom, lat, method)
                except ValueError:
                    continue  # the moving point never crosses that circle (circumpolar for that pole)
                arc = arcs[1] if converse else arcs[0]
                # The sky turns by the arc: the circle, fixed to the horizon,
                # now stands at sidereal angle theta + arc.
                assert on_position_circle(moving, pole, theta + arc) < 1e-9
                assert (dot(east_of(theta + arc), vec(moving.ra, moving.dec)) > 0.0) == fixed.is_eastern
                checked += 1
    assert checked > 500


def test_regiomontanus_circle_passes_through_the_north_and_south_points():
    for armc, lat, eps in CHARTS:
        north = (-math.sin(math.radians(lat)) * math.cos(math.radians(armc)),
                 -math.sin(math.radians(lat)) * math.sin(math.radians(armc)), math.cos(math.radians(lat)))
        for p in chart_points(armc, lat, eps):
            pole = zn.regiomontanus_pole_height(p.dec, p.ha, lat)
            theta = position_circle_angle(p, pole, p.is_eastern)
            assert abs(dot(zenith_of(theta, pole), north)) < 1e-9


def test_placidian_arcs_bring_points_to_the_temporal_fraction():
    for armc, lat, eps in CHARTS:
        points = chart_points(armc, lat, eps)
        for sig in points:
            for prom in points:
                if prom is sig:
                    continue
                direct, converse = zn.compute_placidian_pair_arcs(sig, prom)
                ha = (prom.ha + direct + 180.0) % 360.0 - 180.0
                assert temporal_fraction(ha, prom.dsa, prom.nsa) == pytest.approx(sig.f, abs=1e-9)
                ha = (sig.ha + converse + 180.0) % 360.0 - 180.0
                assert temporal_fraction(ha, sig.dsa, sig.nsa) == pytest.approx(prom.f, abs=1e-9)


# ============================================================================
# Formula functions against the model
# ============================================================================

def random_arguments(count: int, seed: int):
    rng = random.Random(seed)
    for _ in range(count):
        yield dict(dec=rng.choice([rng.uniform(-89.0, 89.0), 90.0, -90.0]), ha=rng.uniform(-180.0, 180.0),
                   lat=rng.choice([rng.uniform(-80.0, 80.0), 0.0, 89.999]), ra=rng.uniform(0.0, 360.0),
                   pole=rng.uniform(-80.0, 80.0), dsa=rng.uniform(0.0, 180.0), nsa=rng.uniform(0.0, 180.0),
                   f=rng.uniform(-2.0, 2.0), east=rng.random() < 0.5, upper=rng.random() < 0.5,
                   ra2=rng.uniform(0.0, 360.0), dec2=rng.uniform(-60.0, 60.0))


def test_formula_functions_match_the_model_bit_for_bit():
    seen_errors = set()
    for a in random_arguments(4000, 11):
        cases = [
            (zn.campanus_regio_sin_zenith_distance, m_sz, (a["dec"], a["ha"], a["lat"])),
            (zn.regiomontanus_pole_height, m_regio_pole, (a["dec"], a["ha"], a["lat"])),
            (zn.topocentric_pole_height, m_topo_pole, (a["ha"], a["dsa"], a["nsa"], a["upper"], a["lat"])),
            (zn.under_pole_w, m_w, (a["ra"], a["dec"], a["pole"], a["east"])),
            (zn.under_pole_arc_native, m_arc, (a["ra"], a["dec"], a["east"], a["ra2"], a["dec2"], a["pole"])),
            (zn.placidian_required_ha, m_required_ha, (a["f"], a["dsa"], a["nsa"])),
            (zn.placidian_mundane_arc, lambda f, ha, d, n: reduce(m_required_ha(f, d, n) - ha),
             (a["f"], a["ha"], a["dsa"], a["nsa"])),
        ]
        for native, model, args in cases:
            expected = outcome(model, *args)
            assert outcome(native, *args) == expected, (native.__name__, args)
            if expected.startswith("error"):
                seen_errors.add(expected)
        args = (a["ra"], a["dec"], a["ha"], a["east"], a["ra2"], a["dec2"], a["lat"])
        assert outcome(zn.regiomontanus_under_pole_arc, *args) == outcome(
            lambda r, d, h, e, r2, d2, la: m_arc(r, d, e, r2, d2, m_regio_pole(d, h, la)), *args)
        args = (a["ra"], a["dec"], a["ha"], a["dsa"], a["nsa"], a["upper"], a["east"], a["ra2"], a["dec2"], a["lat"])
        assert outcome(zn.topocentric_under_pole_arc, *args) == outcome(
            lambda r, d, h, ds, ns, up, e, r2, d2, la: m_arc(r, d, e, r2, d2, m_topo_pole(h, ds, ns, up, la)), *args)
    assert "error: Oblique ascension under pole has no real spherical solution" in seen_errors


@pytest.mark.parametrize("method", list("CMRT"))
def test_pair_matches_the_model(method):
    for armc, lat, eps in CHARTS:
        points = chart_points(armc, lat, eps)
        for sig in points:
            for prom in points:
                assert outcome(zn.compute_under_pole_pair_arcs, sig, prom, lat, method) == \
                    outcome(m_under_pole_pair, sig, prom, lat, method)


@pytest.mark.parametrize("mode", ["T", "N", "n", "", "x"])
def test_placidian_pair_matches_the_model(mode):
    points = chart_points(*CHARTS[3])
    for sig in points:
        for prom in points:
            assert outcome(zn.compute_placidian_pair_arcs, sig, prom, mode) == \
                outcome(m_placidian_pair, sig, prom, mode)


# ============================================================================
# Matrices
# ============================================================================

def pair_matrix(pair, points):
    return [[(0.0, 0.0) if i == j else pair(points[i], points[j]) for j in range(len(points))]
            for i in range(len(points))]


@pytest.mark.parametrize("method", list("CRT"))
def test_under_pole_matrix_equals_the_pair_function(method):
    points = chart_points(130.0, 52.0, 23.4392911)
    got = zn.compute_under_pole_arcs_matrix(points, 52.0, method)
    expected = pair_matrix(lambda s, p: zn.compute_under_pole_pair_arcs(s, p, 52.0, method), points)
    assert [[(a.hex(), b.hex()) for a, b in row] for row in got] == \
        [[(a.hex(), b.hex()) for a, b in row] for row in expected]


@pytest.mark.parametrize("mode", ["T", "N"])
def test_placidian_matrix_equals_the_pair_function(mode):
    points = chart_points(250.0, -45.0, 23.4392911)
    got = zn.compute_placidian_arcs_matrix(points, mode)
    assert got == pair_matrix(lambda s, p: zn.compute_placidian_pair_arcs(s, p, mode), points)
    assert all(got[i][i] == (0.0, 0.0) for i in range(len(points)))
    assert zn.compute_placidian_arcs_matrix(points) == zn.compute_placidian_arcs_matrix(points, "T")


def test_matrix_failure_is_the_first_pair_failure():
    points = chart_points(130.0, 52.0, 23.4392911)
    points[3] = zn.NativeSpeculumPoint(ra=10.0, dec=89.0, ha=-170.0, dsa=0.0, nsa=0.0, is_eastern=True)
    with pytest.raises(ValueError) as pair_error:
        for i in range(len(points)):
            for j in range(len(points)):
                if i != j:
                    zn.compute_under_pole_pair_arcs(points[i], points[j], 52.0, "T")
    with pytest.raises(ValueError, match="^" + re.escape(str(pair_error.value)) + "$"):
        zn.compute_under_pole_arcs_matrix(points, 52.0, "T")


def test_matrices_run_concurrently_with_the_same_results():
    points = speculum(77.0, 41.0, 23.4392911, [(7.0 * k, (k % 5) - 2.0) for k in range(40)])
    expected = (zn.compute_under_pole_arcs_matrix(points, 41.0, "R"), zn.compute_placidian_arcs_matrix(points))
    results = []

    def work():
        for _ in range(3):
            results.append((zn.compute_under_pole_arcs_matrix(points, 41.0, "R"),
                            zn.compute_placidian_arcs_matrix(points)))

    run_threads([work] * 4)
    assert len(results) == 12 and all(r == expected for r in results)


def test_method_codes():
    points = chart_points(15.0, 30.0, 23.4392911)[:2]
    with pytest.raises(ValueError, match="^Unknown under-pole method code: X$"):
        zn.compute_under_pole_arcs_matrix(points, 30.0, "Xyz")
    with pytest.raises(ValueError, match="^Unknown under-pole method code: X$"):
        zn.compute_under_pole_pair_arcs(points[0], points[1], 30.0, "X")
    assert zn.compute_under_pole_arcs_matrix(points[:1], 30.0, "X") == [[(0.0, 0.0)]]
    assert zn.compute_under_pole_arcs_matrix([], 30.0, "X") == []
    # An empty code is refused before any point is read.
    for call in (lambda: zn.compute_under_pole_arcs_matrix([object()], 30.0, ""),
                 lambda: zn.compute_under_pole_pair_arcs(object(), object(), 30.0, "")):
        with pytest.raises(ValueError, match="^Primary direction method code cannot be empty$"):
            call()
    # A non-ASCII first character is quoted whole (a ValueError, not a decoding error).
    for code, char in (("\u00e9t", "\u00e9"), ("\u20ac", "\u20ac"), ("\U0001d4ab", "\U0001d4ab")):
        for call in (lambda: zn.compute_under_pole_arcs_matrix(points, 30.0, code),
                     lambda: zn.compute_under_pole_pair_arcs(points[0], points[1], 30.0, code)):
            with pytest.raises(ValueError, match="^Unknown under-pole method code: " + char + "$") as error:
                call()
            assert type(error.value) is ValueError
    # C, M and R all use the Campanus-Regiomontanus pole.
    results = {zn.compute_under_pole_pair_arcs(points[0], points[1], 30.0, c) for c in ("C", "M", "R", "Rx")}
    assert len(results) == 1


def test_points_must_be_a_sequence():
    with pytest.raises(TypeError):
        zn.compute_placidian_arcs_matrix(42)


# ============================================================================
# Reading points
# ============================================================================

def test_native_speculum_point_defaults_and_attributes():
    p = zn.NativeSpeculumPoint()
    assert (p.name, p.lon, p.lat, p.ra, p.dec, p.ha, p.dsa, p.nsa, p.upper, p.f, p.is_eastern) == \
        ("", 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, True, 0.0, False)
    p.name, p.ra, p.upper, p.is_eastern = "Sun", 12.5, False, True
    assert (p.name, p.ra, p.upper, p.is_eastern) == ("Sun", 12.5, False, True)


def test_records_are_used_unchanged():
    # A record's is_eastern is taken as given, even against the hour angle.
    west = zn.NativeSpeculumPoint(ra=100.0, dec=10.0, ha=-30.0, dsa=95.0, nsa=85.0, is_eastern=False)
    obj = SimpleNamespace(ra=100.0, dec=10.0, ha=-30.0, dsa=95.0, nsa=85.0, is_eastern=False)
    prom = zn.NativeSpeculumPoint(ra=140.0, dec=-5.0, ha=-70.0, dsa=85.0, nsa=95.0, is_eastern=True)
    assert zn.compute_under_pole_pair_arcs(west, prom, 40.0, "R") == \
        zn.compute_under_pole_pair_arcs(obj, prom, 40.0, "R")


@pytest.mark.parametrize("ha, eastern", [(-30.0, True), (30.0, False), (0.0, False)])
def test_missing_is_eastern_follows_the_hour_angle(ha, eastern):
    prom = zn.NativeSpeculumPoint(ra=140.0, dec=-5.0, ha=-70.0, dsa=85.0, nsa=95.0, is_eastern=True)
    obj = SimpleNamespace(ra=100.0, dec=10.0, ha=ha)
    record = zn.NativeSpeculumPoint(ra=100.0, dec=10.0, ha=ha, is_eastern=eastern)
    assert zn.compute_under_pole_pair_arcs(obj, prom, 40.0, "R") == \
        zn.compute_under_pole_pair_arcs(record, prom, 40.0, "R")


def test_optional_attributes_none_or_missing_keep_defaults():
    prom = zn.NativeSpeculumPoint(ra=140.0, dec=-5.0, ha=-70.0, dsa=85.0, nsa=95.0, f=-0.8)
    bare = SimpleNamespace(ra=100.0, dec=10.0, ha=-30.0, dsa=None, nsa=None, upper=None, f=None)
    record = zn.NativeSpeculumPoint(ra=100.0, dec=10.0, ha=-30.0, is_eastern=True)
    assert zn.compute_placidian_pair_arcs(bare, prom) == zn.compute_placidian_pair_arcs(record, prom)
    # upper defaults to True: the diurnal semi-arc (0 here) is the one refused.
    with pytest.raises(ValueError, match="^Topocentric pole requires a non-zero semi-arc$"):
        zn.compute_under_pole_pair_arcs(SimpleNamespace(ra=1.0, dec=2.0, ha=-3.0, nsa=90.0), prom, 40.0, "T")
    full = SimpleNamespace(name=7, ra=100, dec=10.0, ha=-30.0, dsa=95.0, nsa=85.0, upper=0, f=0.25,
                           is_eastern=1)
    as_record = zn.NativeSpeculumPoint(ra=100.0, dec=10.0, ha=-30.0, dsa=95.0, nsa=85.0, upper=False, f=0.25,
                                       is_eastern=True)
    assert zn.compute_under_pole_pair_arcs(full, prom, 40.0, "T") == \
        zn.compute_under_pole_pair_arcs(as_record, prom, 40.0, "T")
    assert zn.compute_placidian_pair_arcs(full, prom) == zn.compute_placidian_pair_arcs(as_record, prom)


def test_required_attributes_and_conversions_raise_python_errors():
    prom = zn.NativeSpeculumPoint()
    with pytest.raises(AttributeError):
        zn.compute_placidian_pair_arcs(SimpleNamespace(ra=1.0, dec=2.0), prom)
    with pytest.raises(TypeError):
        zn.compute_placidian_pair_arcs(SimpleNamespace(ra=1.0, dec="north", ha=3.0), prom)

    class Exploding:
        ra, dec, ha = 1.0, 2.0, 3.0

        @property
        def dsa(self):
            raise KeyError("lookup failed")

    with pytest.raises(KeyError):
        zn.compute_placidian_pair_arcs(Exploding(), prom)
    with pytest.raises(AttributeError):
        zn.compute_placidian_arcs_matrix([prom, SimpleNamespace(ra=1.0)])


# ============================================================================
# Documented values and errors
# ============================================================================

def test_documented_values():
    assert zn.placidian_required_ha(0.5, 80.0, 100.0) == 40.0
    assert zn.placidian_required_ha(1.5, 80.0, 100.0) == 130.0
    assert zn.placidian_required_ha(-1.5, 80.0, 100.0) == -130.0
    assert zn.campanus_regio_sin_zenith_distance(90.0, 25.0, 0.0) == 1.0
    sig = zn.NativeSpeculumPoint(ha=-20.0, dsa=100.0, nsa=80.0, f=-0.2)
    for mode in ("N", "n", "Nope"):
        direct, converse = zn.compute_placidian_pair_arcs(sig, zn.NativeSpeculumPoint(ha=-10.0, dsa=50.0), mode)
        assert converse == reduce(360.0 - direct)
    same = zn.NativeSpeculumPoint(ha=-20.0, dsa=100.0, nsa=80.0, f=-0.2)
    assert zn.compute_placidian_pair_arcs(sig, same, "N") == (0.0, 0.0)


@pytest.mark.parametrize("call, message", [
    (lambda: zn.campanus_regio_sin_zenith_distance(10.0, 20.0, 90.0),
     "Campanus-Regiomontanus geometry requires geographic latitude in (-90, 90)"),
    (lambda: zn.campanus_regio_sin_zenith_distance(10.0, 20.0, math.nan),
     "Campanus-Regiomontanus geometry requires geographic latitude in (-90, 90)"),
    (lambda: zn.campanus_regio_sin_zenith_distance(math.inf, 20.0, 10.0),
     "Campanus-Regiomontanus geometry requires finite equatorial coordinates"),
    (lambda: zn.campanus_regio_sin_zenith_distance(-80.0, 0.0, 10.0),
     "Campanus-Regiomontanus house circle is singular at the horizon axis"),
    (lambda: zn.topocentric_pole_height(10.0, 90.0, 90.0, True, -90.0),
     "Topocentric pole requires geographic latitude in (-90, 90)"),
    (lambda: zn.topocentric_pole_height(math.nan, 90.0, 90.0, True, 40.0),
     "Topocentric pole requires finite equatorial coordinates"),
    (lambda: zn.topocentric_pole_height(10.0, 90.0, 0.0, False, 40.0),
     "Topocentric pole requires a non-zero semi-arc"),
    (lambda: zn.under_pole_w(math.nan, 10.0, 20.0, True),
     "Oblique ascension under pole requires finite coordinates"),
    (lambda: zn.under_pole_w(10.0, 80.0, 60.0, True),
     "Oblique ascension under pole has no real spherical solution"),
    (lambda: zn.under_pole_w(10.0, 90.0, 60.0, True),
     "Oblique ascension under pole has no real spherical solution"),
    (lambda: zn.regiomontanus_pole_height(10.0, 20.0, math.inf),
     "Campanus-Regiomontanus geometry requires geographic latitude in (-90, 90)"),
])
def test_error_messages(call, message):
    with pytest.raises(ValueError, match="^" + re.escape(message) + "$"):
        call()


@pytest.mark.parametrize("semi_arc", [math.nan, math.inf])
def test_topocentric_pole_refuses_a_non_finite_semi_arc(semi_arc):
    # A NaN semi-arc passes "S <= 1e-9" and would return a NaN pole.
    for upper in (True, False):
        with pytest.raises(ValueError, match="^Topocentric pole requires finite equatorial coordinates$"):
            zn.topocentric_pole_height(10.0, semi_arc, semi_arc, upper, 40.0)


def test_test_order_of_the_direct_arc():
    # The significator's coordinates and the pole, then its guarded product,
    # then the promissor's coordinates.
    with pytest.raises(ValueError, match="has no real spherical solution"):
        zn.under_pole_arc_native(0.0, 89.0, True, math.nan, 0.0, 80.0)
    with pytest.raises(ValueError, match="requires finite coordinates"):
        zn.under_pole_arc_native(0.0, 10.0, True, math.nan, 0.0, 80.0)
    with pytest.raises(ValueError, match="requires finite coordinates"):
        zn.under_pole_arc_native(0.0, 10.0, True, 0.0, 0.0, math.nan)


SURFACE = [
    ("campanus_regio_sin_zenith_distance", "dec ha geo_lat",
     "Branch-independent sine of zenith distance for Campanus/Regiomontanus."),
    ("regiomontanus_pole_height", "dec ha geo_lat",
     "Pole height in degrees under the Regiomontanus circle of position."),
    ("topocentric_pole_height", "ha dsa nsa upper geo_lat",
     "Pole height in degrees under the Topocentric proportional semi-arc law."),
    ("under_pole_w", "ra dec pole_deg is_eastern",
     "Oblique ascension/descension under pole height in degrees [0, 360)."),
    ("under_pole_arc_native", "sig_ra sig_dec sig_is_eastern prom_ra prom_dec pole_deg",
     "Direct arc under pole in degrees [0, 360)."),
    ("regiomontanus_under_pole_arc", "sig_ra sig_dec sig_ha sig_is_eastern prom_ra prom_dec geo_lat",
     "Regiomontanus under-pole direct arc in degrees [0, 360)."),
    ("topocentric_under_pole_arc",
     "sig_ra sig_dec sig_ha sig_dsa sig_nsa sig_upper sig_is_eastern prom_ra prom_dec geo_lat",
     "Topocentric under-pole direct arc in degrees [0, 360)."),
    ("compute_under_pole_pair_arcs", "sig prom geo_lat method",
     "Compute traditional (direct, converse) primary direction under-pole arcs for a single pair."),
    ("compute_under_pole_arcs_matrix", "points geo_lat method",
     "Compute NxN matrix of (direct, converse) primary direction under-pole arcs with GIL released."),
    ("placidian_required_ha", "f dsa nsa",
     "Required hour angle for temporal fraction under Placidian semi-arcs."),
    ("placidian_mundane_arc", "sig_f prom_ha prom_dsa prom_nsa",
     "Direct Placidian mundane primary direction arc in degrees [0, 360)."),
    ("compute_placidian_pair_arcs", "sig prom converse_mode",
     "Compute Placidian (direct, converse) primary direction arcs for a single pair."),
    ("compute_placidian_arcs_matrix", "points converse_mode",
     "Compute NxN matrix of Placidian (direct, converse) primary direction arcs with GIL released."),
]


# The matrices also take the keyword-only out= (after a bare *).
WITH_OUT = {"compute_under_pole_arcs_matrix", "compute_placidian_arcs_matrix"}


@pytest.mark.parametrize("name, params, doc", SURFACE)
def test_docstrings_and_parameter_names(name, params, doc):
    lines = getattr(zn, name).__doc__.splitlines()
    assert lines[2] == doc
    signature = lines[0]
    extra = ["out"] if name in WITH_OUT else []
    assert re.findall(r"(\w+): ", signature.split(") ->")[0]) == params.split() + extra
    assert (", *, out: " in signature) == bool(extra)
    defaults = re.findall(r"(\w+): [^,=]+ = ([^,)]+)", signature)
    expected = [("converse_mode", "'T'")] if "converse_mode" in params else []
    assert defaults == expected + [("out", "None")] * len(extra)


def test_native_speculum_point_has_no_docstring():
    assert zn.NativeSpeculumPoint.__doc__ is None


def test_matrix_too_large_to_hold_is_a_memory_error():
    # Enough points that the N x N result (native pairs plus Python tuples,
    # over 128 bytes each) exceeds physical memory, while the native pairs
    # alone (16 bytes each) would still be granted by an overcommitting
    # allocator: refused before any pair is computed or stored.
    import os

    memory = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    n = math.isqrt(memory // 100) + 1
    point = zn.NativeSpeculumPoint(ra=10.0, dec=5.0, ha=-20.0, dsa=95.0, nsa=85.0, f=-0.2)
    points = [point] * n
    with pytest.raises(MemoryError):
        zn.compute_placidian_arcs_matrix(points)
    with pytest.raises(MemoryError):
        zn.compute_under_pole_arcs_matrix(points, 40.0, "R")


# ---------------------------------------------------------------------------
# out=: the matrices written into the caller's (N, N, 2) float64 buffer.

MATRICES = [
    ("compute_under_pole_arcs_matrix", lambda pts, **kw: zn.compute_under_pole_arcs_matrix(pts, 52.0, "R", **kw)),
    ("compute_under_pole_arcs_matrix", lambda pts, **kw: zn.compute_under_pole_arcs_matrix(pts, 52.0, "T", **kw)),
    ("compute_placidian_arcs_matrix", lambda pts, **kw: zn.compute_placidian_arcs_matrix(pts, "T", **kw)),
    ("compute_placidian_arcs_matrix", lambda pts, **kw: zn.compute_placidian_arcs_matrix(pts, "N", **kw)),
]


@pytest.mark.parametrize("name, call", MATRICES)
def test_matrix_out_equals_the_list_bit_for_bit(name, call):
    points = speculum(77.0, 52.0, 23.4392911, [(7.0 * k, (k % 5) - 2.0) for k in range(23)])
    expected = np.array(call(points), dtype=np.float64)
    out = np.full((23, 23, 2), np.nan)
    assert call(points, out=out) is out
    assert out.tobytes() == expected.tobytes()
    # Empty and one-point matrices.
    assert call([], out=np.empty((0, 0, 2))).shape == (0, 0, 2)
    one = np.full((1, 1, 2), np.nan)
    call(points[:1], out=one)
    assert one.tolist() == [[[0.0, 0.0]]]


@pytest.mark.parametrize("bad", ["shape", "dtype", "readonly", "list"])
def test_matrix_out_is_validated_before_any_work(bad):
    points = chart_points(130.0, 52.0, 23.4392911)
    n = len(points)
    out = {"shape": np.zeros((n, n)), "dtype": np.zeros((n, n, 2), np.float32),
           "readonly": np.zeros((n, n, 2)), "list": [[[0.0, 0.0]] * n] * n}[bad]
    if bad == "readonly":
        out.flags.writeable = False
    before = np.array(out, copy=True)
    message = (f"compute_placidian_arcs_matrix: out must be a writable C-contiguous float64 buffer "
               f"of shape ({n}, {n}, 2); got")
    with pytest.raises(ValueError, match=re.escape(message)):
        zn.compute_placidian_arcs_matrix(points, out=out)
    np.testing.assert_array_equal(np.asarray(out), before)
    # An empty method still fails before the points and the buffer are looked at.
    with pytest.raises(ValueError, match="^Primary direction method code cannot be empty$"):
        zn.compute_under_pole_arcs_matrix([object()], 30.0, "", out=out)


def test_matrix_with_out_is_not_limited_by_the_python_list_size():
    # The list path refuses an N x N list of tuples that cannot be held; with
    # out= the caller's buffer already holds the result, so a matrix of the
    # same size is only limited by that buffer.
    point = zn.NativeSpeculumPoint(ra=10.0, dec=5.0, ha=-20.0, dsa=95.0, nsa=85.0, f=-0.2)
    out = np.empty((300, 300, 2))
    zn.compute_placidian_arcs_matrix([point] * 300, out=out)
    assert np.all(out[np.eye(300, dtype=bool)] == 0.0)
