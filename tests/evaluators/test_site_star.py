"""TopocentricEvaluator and FixedStarEvaluator.

Exact promises are checked bit for bit against pure-Python models of the same
operation order; the site is compared with ERFA's WGS-84 gd2gc turned by its
IAU 2006 GMST, and star directions with ERFA's pmsafe.
"""

from __future__ import annotations

import math
import re

import erfa
import numpy as np
import pytest

import _zerin_native as zn
from de421_evaluators import de421_chains

D2R = 0.017453292519943295
OMEGA = 6.30038736  # rad/day
PARSEC_KM = 206264.80624709636 * 149597870.7
FAR_KM = 9.4607e18


def hexes(values):
    return [float(v).hex() for v in values]


# ---- models of the native operation order ----

def model_star(ra, dec, pmra, pmdec, plx, rv, t):
    a, d = ra * D2R, dec * D2R
    pa = pmra * 4.84813681109536e-6 / 1000
    pd = pmdec * 4.84813681109536e-6 / 1000
    u = [math.cos(d) * math.cos(a), math.cos(d) * math.sin(a), math.sin(d)]
    e_ra = [-math.sin(a), math.cos(a), 0.0]
    e_dec = [-math.sin(d) * math.cos(a), -math.sin(d) * math.sin(a), math.cos(d)]
    tau = (t - 2451545.0) / 365.25
    mu = [pd * e_dec[i] + pa * e_ra[i] for i in range(3)]
    if plx > 1e-9:
        dist = (1000 / plx) * 206264.80624709636 * 149597870.7
        w = rv * 31557600.0
        pos = [dist * u[i] + tau * (w * u[i] + dist * mu[i]) for i in range(3)]
    else:
        pos = [(u[i] + tau * mu[i]) * 9.4607e18 for i in range(3)]
    return pos + [0.0, 0.0, 0.0]


def model_site(lat, lon, elev, t):
    phi, lam = lat * D2R, lon * D2R
    s = math.sin(phi)
    n = 6378.137 / math.sqrt(1.0 - 0.0066943799901413165 * (s * s))
    h = elev / 1000.0
    rho = (h + n) * math.cos(phi)
    xe, ye, ze = math.cos(lam) * rho, math.sin(lam) * rho, (n * 0.9933056200098587 + h) * s
    theta = zn.greenwich_mean_sidereal_time(t) * D2R
    return (xe * math.cos(theta) - ye * math.sin(theta), xe * math.sin(theta) + ye * math.cos(theta), ze)


def model_topocentric(state, lat, lon, elev, t):
    xs, ys, zs = model_site(lat, lon, elev, t)
    return [state[0] - xs, state[1] - ys, state[2] - zs,
            state[3] + OMEGA * ys, state[4] - OMEGA * xs, state[5]]


STARS = {
    # name: ra deg, dec deg, pmra*cos(dec) mas/yr, pmdec mas/yr, parallax mas, rv km/s (Hipparcos 2007, SIMBAD)
    "Sirius": (101.28715533, -16.71611586, -546.01, -1223.07, 379.21, -5.50),
    "Arcturus": (213.91530029, 19.18240916, -1093.39, -1999.40, 88.83, -5.19),
    "Barnard": (269.45207511, 4.69339088, -798.58, 10328.12, 548.31, -110.51),
}


@pytest.fixture(scope="module")
def chains(de421_path):
    return de421_chains(de421_path)


# ---- FixedStarEvaluator ----

@pytest.mark.parametrize("star", list(STARS.values()) + [(10.0, 80.0, 5.0, -3.0, 0.0, 40.0),
                                                        (300.0, -45.0, 7.0, 2.0, -1.0, 0.0),
                                                        (1.0, 2.0, 3.0, 4.0, math.nan, 5.0)])
def test_star_state_bits(star):
    ev = zn.FixedStarEvaluator(*star)
    for t in (2451545.0, 2415020.5, 2488069.5, 2460000.25):
        assert hexes(ev.evaluate(t)) == hexes(model_star(*star, t))


def test_star_edge_cases():
    assert zn.FixedStarEvaluator(0, 0, 0, 0, 1000, 0).evaluate(2451545.0) == [PARSEC_KM, 0, 0, 0, 0, 0]
    assert zn.FixedStarEvaluator(0, 0, 0, 0, 0, 0).evaluate(2451545.0) == [FAR_KM, 0, 0, 0, 0, 0]
    moving = zn.FixedStarEvaluator(0, 0, 1000.0, 0, 0, 99.0)  # 1 arcsec/yr, no parallax: rv ignored
    x, y, z, vx, vy, vz = moving.evaluate(2451545.0 + 365.25 * 10)
    assert (vx, vy, vz) == (0.0, 0.0, 0.0)
    assert y == pytest.approx(10 * 4.84813681109536e-6 * FAR_KM, rel=1e-15) and x == FAR_KM
    assert zn.FixedStarEvaluator(*STARS["Barnard"]).evaluate(2470000.0)[3:] == [0.0, 0.0, 0.0]
    assert isinstance(moving, zn.IEvaluator)


@pytest.mark.parametrize("name", list(STARS))
def test_star_direction_against_erfa_pmsafe(name):
    ra, dec, pmra, pmdec, plx, rv = STARS[name]
    ev = zn.FixedStarEvaluator(ra, dec, pmra, pmdec, plx, rv)
    mas = math.radians(1.0 / 3.6e6)
    worst = 0.0
    for years in (-100.0, -30.0, 10.0, 50.0, 100.0):
        t = 2451545.0 + 365.25 * years
        p = np.array(ev.evaluate(t)[:3])
        # pmsafe wants dRA/dt (no cos dec factor), radians per year, parallax in arcsec.
        ra2, dec2, *_ = erfa.pmsafe(ra * D2R, dec * D2R, pmra * mas / math.cos(dec * D2R), pmdec * mas,
                                    plx / 1000.0, rv, 2451545.0, 0.0, t, 0.0)
        worst = max(worst, erfa.sepp(p, erfa.s2c(ra2, dec2)) / mas)
    assert worst < 2.0, f"{name}: {worst:.4f} mas"


# ---- TopocentricEvaluator ----

def test_none_inner_is_refused():
    with pytest.raises(ValueError, match=re.escape("TopocentricEvaluator requires an inner evaluator")):
        zn.TopocentricEvaluator(None, 0.0, 0.0, 0.0)


def test_topocentric_takes_positional_arguments_only():
    star = zn.FixedStarEvaluator(0, 0, 0, 0, 0, 0)
    with pytest.raises(TypeError):
        zn.TopocentricEvaluator(inner=star, latitude=0.0, longitude=0.0, elevation=0.0)


@pytest.mark.parametrize("site", [(0.0, 0.0, 0.0), (51.4769, -0.0005, 46.0), (-33.9, 18.4, 1200.0),
                                  (90.0, 10.0, 0.0), (-89.3, -179.9, -30.0)])
def test_topocentric_bits_on_de421_moon(chains, site):
    topo = zn.TopocentricEvaluator(chains["moon"], *site)
    for t in (2451545.0, 2455197.5, 2458849.75):
        assert hexes(topo.evaluate(t)) == hexes(model_topocentric(chains["moon"].evaluate(t), *site, t))
    assert topo.evaluate_batch([2451545.0, 2455197.5]) == [topo.evaluate(2451545.0), topo.evaluate(2455197.5)]


def test_site_at_pole_and_at_zero_gmst():
    origin = zn.FixedStarEvaluator(0, 0, 0, 0, 1e15, 0)  # about 31 km away, zero velocity
    inner = origin.evaluate(2451545.0)
    pole = zn.TopocentricEvaluator(origin, 90.0, 0.0, 250.0).evaluate(2451545.0)
    assert inner[2] - pole[2] == pytest.approx(6356.752314245179 + 0.25, abs=1e-9)
    assert abs(pole[3]) < 1e-9 and abs(pole[4]) < 1e-9 and pole[5] == 0.0
    # Find an epoch where GMST is (nearly) 0 and check the site and its rotational velocity.
    t = 2451545.0 - zn.greenwich_mean_sidereal_time(2451545.0) / 360.98564736629
    for _ in range(3):
        g = zn.greenwich_mean_sidereal_time(t)
        t -= ((g + 180.0) % 360.0 - 180.0) / 360.98564736629
    st = zn.TopocentricEvaluator(origin, 0.0, 0.0, 0.0).evaluate(t)
    ref = origin.evaluate(t)
    assert ref[0] - st[0] == pytest.approx(6378.137, abs=1e-6)
    assert abs(ref[1] - st[1]) < 1e-6 * 6378.137 and ref[2] - st[2] == 0.0
    assert st[4] == pytest.approx(-6378.137 * OMEGA, rel=1e-12) and abs(st[3]) < 1e-3


def test_site_against_erfa(chains):
    inner = chains["moon"]
    for lat, lon, elev in [(40.0, -105.0, 1600.0), (-70.0, 160.0, 0.0), (5.0, 45.0, 4000.0)]:
        topo = zn.TopocentricEvaluator(inner, lat, lon, elev)
        for t in (2451545.3, 2457000.9):
            site = np.array(inner.evaluate(t)[:3]) - np.array(topo.evaluate(t)[:3])
            fixed = erfa.gd2gc(1, lon * D2R, lat * D2R, elev) / 1000.0
            gmst = erfa.gmst06(t, 0.0, t, 0.0)
            celestial = erfa.rz(-gmst, np.eye(3)) @ fixed
            np.testing.assert_allclose(site, celestial, rtol=0, atol=1e-7)  # km


def test_star_parameter_names():
    from binding_signatures import parameters

    assert parameters(zn.FixedStarEvaluator.__init__) == [
        (n, None) for n in ("ra_deg", "dec_deg", "pmra_mas", "pmdec_mas", "parallax", "rv")]
    star = zn.FixedStarEvaluator(ra_deg=10.0, dec_deg=20.0, pmra_mas=1.0, pmdec_mas=2.0, parallax=3.0, rv=4.0)
    assert star.evaluate(2451545.0) == zn.FixedStarEvaluator(10.0, 20.0, 1.0, 2.0, 3.0, 4.0).evaluate(2451545.0)


# ---- inputs out of their domain ----

@pytest.mark.parametrize("lat", [90.000001, -95.0, 1000.0])
def test_topocentric_refuses_a_latitude_past_a_pole(chains, lat):
    with pytest.raises(ValueError, match=re.escape("TopocentricEvaluator: latitude must be in [-90, 90] degrees")):
        zn.TopocentricEvaluator(chains["moon"], lat, 0.0, 0.0)
    # The poles themselves are sites; a NaN latitude gives a visibly NaN state.
    assert all(math.isfinite(v) for v in zn.TopocentricEvaluator(chains["moon"], -90.0, 0.0, 0.0).evaluate(2451545.0))
    assert math.isnan(zn.TopocentricEvaluator(chains["moon"], math.nan, 0.0, 0.0).evaluate(2451545.0)[0])


def test_fixed_star_refuses_an_infinite_parallax():
    # An infinite parallax put the star at the origin, a plausible position.
    with pytest.raises(ValueError, match=re.escape("FixedStarEvaluator: parallax must be finite")):
        zn.FixedStarEvaluator(10.0, 20.0, 0.0, 0.0, math.inf, 0.0)
    # NaN and -inf are "no usable parallax": the star is placed far away.
    for parallax in (math.nan, -math.inf):
        assert zn.FixedStarEvaluator(0.0, 0.0, 0.0, 0.0, parallax, 0.0).evaluate(2451545.0)[0] == FAR_KM
