"""Coordinate conversions: spherical/Cartesian, WGS-84 geodetic, ecliptic/equatorial.

Exact promises are checked bit for bit against pure-Python models of the same
operation order (Python's math module calls the same C library); the
conversions are also compared with ERFA.
"""

from __future__ import annotations

import math
import random

import erfa
import numpy as np
import pytest

import _zerin_native as zn

D2R = 0.017453292519943295
R2D = 57.29577951308232


# ---- models of the native operation order ----

def reduce_strict(a):
    a = a - 360.0 * math.floor(a / 360.0)
    return 0.0 if (a >= 360.0 or a < 0.0) else a


def model_to_vec3(lon, lat, dist=1.0):
    lon, lat = lon * D2R, lat * D2R
    rho = dist * math.cos(lat)
    return (rho * math.cos(lon), rho * math.sin(lon), dist * math.sin(lat))


def model_to_spherical(x, y, z, signed=False):
    s = (x * x + y * y) + z * z
    if s == 0.0:
        return (0.0, 0.0, 0.0)
    r = math.sqrt(s)
    lat = math.asin(min(1.0, max(-1.0, z / r))) * R2D
    lon = math.atan2(y, x) * R2D
    return (lon if signed else reduce_strict(lon), lat, r)


def model_wgs84(lon, lat, h_m=0.0):
    lon, lat, h = lon * D2R, lat * D2R, h_m / 1000.0
    s = math.sin(lat)
    n = 6378.137 / math.sqrt(1.0 - 0.0066943799901413165 * (s * s))
    rho = (h + n) * math.cos(lat)
    return (rho * math.cos(lon), rho * math.sin(lon), (n * 0.9933056200098587 + h) * s)


def model_ecl_to_equ(lon, lat, eps):
    lon, lat, eps = lon * D2R, lat * D2R, eps * D2R
    sd = min(1.0, max(-1.0, math.sin(lat) * math.cos(eps) + math.cos(lat) * math.sin(eps) * math.sin(lon)))
    ra = math.atan2(math.sin(lon) * math.cos(eps) - math.tan(lat) * math.sin(eps), math.cos(lon))
    return (reduce_strict(ra * R2D), math.asin(sd) * R2D)


def model_equ_to_ecl(ra, dec, eps):
    ra, dec, eps = ra * D2R, dec * D2R, eps * D2R
    sb = min(1.0, max(-1.0, math.sin(dec) * math.cos(eps) - math.cos(dec) * math.sin(eps) * math.sin(ra)))
    lon = math.atan2(math.tan(dec) * math.sin(eps) + math.sin(ra) * math.cos(eps), math.cos(ra))
    return (reduce_strict(lon * R2D), math.asin(sb) * R2D)


def hexes(values):
    return [float(v).hex() for v in values]


def vec(v):
    return (v.x, v.y, v.z)


RNG = random.Random(14)
ANGLES = [(RNG.uniform(-720, 720), RNG.uniform(-90, 90), RNG.uniform(-10, 1e6)) for _ in range(200)]


# ---- bit-exact operation order ----

def test_spherical_to_cartesian_bits():
    for a, b, d in ANGLES:
        assert hexes(vec(zn.radec_to_vec3(a, b, d))) == hexes(model_to_vec3(a, b, d))
        assert hexes(vec(zn.lonlat_to_vec3(a, b, d))) == hexes(model_to_vec3(a, b, d))
        assert hexes(vec(zn.lonlat_to_vec3(a, b))) == hexes(model_to_vec3(a, b))


def test_cartesian_to_spherical_bits():
    for a, b, d in ANGLES:
        x, y, z = model_to_vec3(a, b, d)
        v = zn.Vec3(x, y, z)
        assert hexes(zn.vec3_to_radec(v)) == hexes(model_to_spherical(x, y, z))
        assert hexes(zn.vec3_to_lonlat(v)) == hexes(model_to_spherical(x, y, z))
        assert hexes(zn.vec3_to_lonlat_signed(v)) == hexes(model_to_spherical(x, y, z, signed=True))


def test_wgs84_and_ecliptic_bits():
    for a, b, d in ANGLES:
        assert hexes(vec(zn.geodetic_to_cartesian_wgs84(a, b, d))) == hexes(model_wgs84(a, b, d))
        eps = abs(d) % 90.0
        assert hexes(zn.ecliptic_to_equatorial(a, b, eps)) == hexes(model_ecl_to_equ(a, b, eps))
        assert hexes(zn.equatorial_to_ecliptic(a, b, eps)) == hexes(model_equ_to_ecl(a, b, eps))


# ---- edge cases ----

def test_zero_and_polar_vectors():
    assert zn.vec3_to_radec(zn.Vec3(0, 0, 0)) == (0.0, 0.0, 0.0)
    assert zn.vec3_to_lonlat_signed(zn.Vec3(0, 0, 0)) == (0.0, 0.0, 0.0)
    assert zn.vec3_to_radec(zn.Vec3(0, 0, 2)) == (0.0, 90.0, 2.0)
    assert zn.vec3_to_lonlat(zn.Vec3(0, 0, -3)) == (0.0, -90.0, 3.0)


def test_nan_component_gives_nan():
    assert all(math.isnan(v) for v in zn.vec3_to_lonlat_signed(zn.Vec3(math.nan, 0, 0)))
    assert all(math.isnan(v) for v in zn.vec3_to_radec(zn.Vec3(1.0, math.nan, 0.0)))
    assert zn.vec3_to_lonlat(zn.Vec3(0.0, 0.0, math.nan))[0] == 0.0  # atan2(0, 0)


@pytest.mark.parametrize(
    "v, lon, signed",
    [
        # atan2(-1e-300, -1) is -pi: -180 reduces to exactly 180, not to "just below 360".
        ((-1.0, -1e-300, 0.0), 180.0, -180.0),
        # Just below the positive x axis: -1e-298 degrees reduces to 360 by rounding, then to 0.
        ((1.0, -1e-300, 0.0), 0.0, -1e-300 * R2D),
        ((-1.0, 0.0, 0.0), 180.0, 180.0),
        ((-1.0, -0.0, 0.0), 180.0, -180.0),
        ((0.0, -1.0, 0.0), 270.0, -90.0),
    ],
)
def test_longitude_reduction_at_the_fold(v, lon, signed):
    assert zn.vec3_to_lonlat(zn.Vec3(*v))[0] == lon
    assert zn.vec3_to_radec(zn.Vec3(*v))[0] == lon
    assert zn.vec3_to_lonlat_signed(zn.Vec3(*v))[0] == signed


def test_defaults_and_axes():
    x, y, z = vec(zn.radec_to_vec3(90, 0))
    assert y == 1.0 and z == 0.0 and abs(x - 6.123233995736766e-17) < 1e-30
    assert vec(zn.geodetic_to_cartesian_wgs84(0, 0)) == (6378.137, 0.0, 0.0)
    pole = zn.geodetic_to_cartesian_wgs84(0, 90, 1000.0)
    assert pole.z == pytest.approx(6356.752314245179 + 1.0, rel=0, abs=1e-9)
    assert abs(pole.x) < 1e-9


@pytest.mark.parametrize("lat", [90.0, -90.0])
def test_pole_latitudes_stay_finite(lat):
    for eps in (0.0, 23.4392911, 45.0):
        for lon in (0.0, 37.0, 270.0):
            assert all(math.isfinite(v) for v in zn.ecliptic_to_equatorial(lon, lat, eps))
            assert all(math.isfinite(v) for v in zn.equatorial_to_ecliptic(lon, lat, eps))
    assert zn.ecliptic_to_equatorial(10.0, 90.0, 0.0)[1] == 90.0


def test_reduced_longitudes_never_reach_360():
    for ra in (-1e-14, -1e-300, 360.0, 720.0 - 1e-13):
        assert 0.0 <= zn.ecliptic_to_equatorial(ra, 0.0, 0.0)[0] < 360.0
        assert 0.0 <= zn.equatorial_to_ecliptic(ra, 0.0, 0.0)[0] < 360.0


# ---- ERFA oracles ----

def test_wgs84_against_erfa_gd2gc():
    worst = 0.0
    for lon, lat, h in ANGLES:
        h = h % 9000.0 - 500.0
        ours = np.array(vec(zn.geodetic_to_cartesian_wgs84(lon, lat, h)))
        theirs = erfa.gd2gc(1, lon * D2R, lat * D2R, h) / 1000.0
        worst = max(worst, float(np.max(np.abs(ours - theirs))))
    assert worst <= 4e-12  # km: a few ulps of 6378 km


def test_spherical_against_erfa():
    for a, b, d in ANGLES:
        v = np.array(vec(zn.radec_to_vec3(a, b, d)))
        np.testing.assert_allclose(v, erfa.s2p(a * D2R, b * D2R, d), rtol=0, atol=1e-15 * abs(d))
        lon, lat, r = zn.vec3_to_radec(zn.Vec3(*v))
        theta, phi, rr = erfa.p2s(v)
        assert abs((lon - erfa.anp(theta) * R2D + 180.0) % 360.0 - 180.0) < 1e-11
        assert lat == pytest.approx(phi * R2D, abs=1e-11)
        assert r == pytest.approx(rr, rel=1e-15)


def test_ecliptic_equatorial_against_rotation():
    eps = 23.4392911
    rot = erfa.rx(-eps * D2R, np.eye(3))  # ecliptic -> equatorial: rotate the frame by -eps about x
    for lon, lat, _ in ANGLES:
        lat = max(-89.9, min(89.9, lat))
        p = erfa.s2c(lon * D2R, lat * D2R)
        ra_o, dec_o = erfa.c2s(rot @ p)
        ra, dec = zn.ecliptic_to_equatorial(lon, lat, eps)
        dra = (ra - erfa.anp(ra_o) * R2D + 180.0) % 360.0 - 180.0
        assert abs(dra) * math.cos(dec * D2R) < 1e-11 and abs(dec - dec_o * R2D) < 1e-11
        lon2, lat2 = zn.equatorial_to_ecliptic(ra, dec, eps)
        assert abs((lon2 - lon + 180.0) % 360.0 - 180.0) < 1e-10 and abs(lat2 - lat) < 1e-10


@pytest.mark.parametrize(
    "fn, params",
    [
        ("radec_to_vec3", [("ra_deg", None), ("dec_deg", None), ("dist", "1.0")]),
        ("vec3_to_radec", [("v", None)]),
        ("lonlat_to_vec3", [("lon_deg", None), ("lat_deg", None), ("dist", "1.0")]),
        ("vec3_to_lonlat", [("v", None)]),
        ("vec3_to_lonlat_signed", [("v", None)]),
        ("geodetic_to_cartesian_wgs84", [("lon_deg", None), ("lat_deg", None), ("elevation_m", "0.0")]),
        ("ecliptic_to_equatorial", [("lon_deg", None), ("lat_deg", None), ("obliquity_deg", None)]),
        ("equatorial_to_ecliptic", [("ra_deg", None), ("dec_deg", None), ("obliquity_deg", None)]),
    ],
)
def test_parameter_names_and_defaults(fn, params):
    from binding_signatures import parameters

    assert parameters(getattr(zn, fn)) == params
