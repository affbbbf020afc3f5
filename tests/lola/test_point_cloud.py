"""LolaPointCloud: filters, spherical coordinates, sky-plane projection and the
per-position-angle-bin limb maxima, against NumPy models of the same operation
order on generated lunar clouds."""

from __future__ import annotations

import ctypes
import ctypes.util
import math
import re

import numpy as np
import pytest

import _zerin_native as zn

V = zn.Vec3
MOON_RADIUS_KM = 1737.4
DEG = 57.29577951308232
INF = math.inf

# The platform's libm, called element by element: NumPy's own arctan2, arcsin
# and hypot loops differ from libm in the last bit for some arguments, and
# math.hypot is CPython's own algorithm.
_libm = ctypes.CDLL(ctypes.util.find_library("m"))
_libm.hypot.restype = ctypes.c_double
_libm.hypot.argtypes = [ctypes.c_double, ctypes.c_double]
atan2 = np.frompyfunc(math.atan2, 2, 1)
asin = np.frompyfunc(math.asin, 1, 1)
_hypot = np.frompyfunc(_libm.hypot, 2, 1)


def hypot(a, b):
    return _hypot(a, b).astype(float)


def bits(values) -> np.ndarray:
    return np.asarray(values, dtype=float).view(np.int64)


def relief_km(lon, lat):
    """A few spherical-harmonic bumps and a crater-like Gaussian depression."""
    h = 2.5 * np.cos(lat) ** 2 * np.cos(2 * lon)                 # degree-2, order-2
    h += 1.2 * np.sin(lat) * np.cos(lat) * np.sin(lon)           # degree-2, order-1
    h += 0.8 * (5 * np.sin(lat) ** 3 - 3 * np.sin(lat)) / 2      # degree-3 zonal
    c_lon, c_lat = math.radians(95.0), math.radians(10.0)
    cos_sep = np.sin(lat) * math.sin(c_lat) + np.cos(lat) * math.cos(c_lat) * np.cos(lon - c_lon)
    sep = np.arccos(np.clip(cos_sep, -1.0, 1.0))
    h -= 4.0 * np.exp(-((sep / math.radians(6.0)) ** 2))
    return h


def lunar_cloud(n: int, seed: int = 7):
    rng = np.random.default_rng(seed)
    v = rng.normal(size=(3, n))
    v /= np.sqrt((v * v).sum(axis=0))
    lon = np.arctan2(v[1], v[0])
    lat = np.arcsin(np.clip(v[2], -1, 1))
    r = MOON_RADIUS_KM + relief_km(lon, lat)
    return v[0] * r, v[1] * r, v[2] * r


def sky_basis(lon_deg: float, lat_deg: float):
    """observer_dir towards (lon, lat); north along the projected +z axis."""
    lon, lat = math.radians(lon_deg), math.radians(lat_deg)
    o = np.array([math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat)])
    north = np.array([0.0, 0.0, 1.0]) - o[2] * o
    north /= np.linalg.norm(north)
    east = np.cross(north, o)
    east /= np.linalg.norm(east)
    return o, east, north


def vec(a) -> zn.Vec3:
    return V(float(a[0]), float(a[1]), float(a[2]))


def pdot(x, y, z, v):
    """(x vx + y vy) + z vz, element by element."""
    return (x * v[0] + y * v[1]) + z * v[2]


def model_perspective(rho, depth, dist):
    if math.isinf(dist):
        return rho
    return (rho * dist) / hypot(dist - depth, rho)


def model_bin_maxima(x, y, z, o, east, north, a, b, w, dist=INF):
    e, n = pdot(x, y, z, east), pdot(x, y, z, north)
    rho = hypot(e, n)
    idx = np.arange(x.size)
    pa = np.fmod(atan2(e, n).astype(float) * DEG, 360.0)
    pa = np.where(pa < 0, pa + 360.0, pa)
    pa = np.where(pa >= 360.0, pa - 360.0, pa)
    a0 = math.fmod(a, 360.0)
    a0 = a0 + 360.0 if a0 < 0 else a0
    a0 = a0 - 360.0 if a0 >= 360.0 else a0
    d = pa - a0
    d = np.where(d < 0, d + 360.0, d)
    u = a + d
    keep = (rho != 0) & (a <= u) & (u < b)
    nbins = round((b - a) / w)
    j = np.floor((u - a) / w)
    keep &= j < nbins
    j, idx = j[keep].astype(np.int64), idx[keep]
    radius = model_perspective(rho[keep], pdot(x, y, z, o)[keep], dist)
    order = np.lexsort((idx, -radius, j))           # per bin: largest radius, then lowest index
    first = np.r_[True, j[order][1:] != j[order][:-1]]
    pick = order[first]
    return j[pick], radius[pick], idx[pick], int(keep.sum())


@pytest.fixture(scope="module")
def cloud_arrays():
    return lunar_cloud(40_000)


@pytest.fixture(scope="module")
def cloud(cloud_arrays):
    return zn.LolaPointCloud(*cloud_arrays)


# ---------------------------------------------------------------- construction


def test_construction_copies_and_exposes_the_coordinates(cloud_arrays):
    x, y, z = (a[:5].copy() for a in cloud_arrays)
    c = zn.LolaPointCloud(x, list(y), tuple(z))
    x[0] = 0.0
    assert c.size() == 5
    assert c.get_x() == cloud_arrays[0][:5].tolist()
    assert c.get_y() == y.tolist() and c.get_z() == z.tolist()
    # The address accessors point at the cloud's own contiguous arrays.
    for addr, values in ((c.x_data(), c.get_x()), (c.y_data(), c.get_y()), (c.z_data(), c.get_z())):
        assert list((ctypes.c_double * 5).from_address(addr)) == values


def test_empty_cloud():
    for c in (zn.LolaPointCloud(), zn.LolaPointCloud([], [], [])):
        assert c.size() == 0 and c.get_x() == [] and c.x_data() == 0 and c.z_data() == 0
        assert c.filter_by_visibility(V(1, 0, 0)).size() == 0
        assert c.filter_combined(V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), 0.0, 10.0, 0.0).size() == 0
        assert c.to_spherical().radius_km == []
        assert c.project_to_sky_plane(V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)).pa_deg == []
        r = c.project_max_radius_per_pa_bin(V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), 10.0, 30.0, 0.5)
        assert (r.bin_indices, r.radii_km, r.point_indices) == ([], [], [])
        assert (r.bin_count, r.admitted_source_point_count) == (40, 0)


def test_constructor_refuses_unequal_lengths():
    with pytest.raises(ValueError, match="^LolaPointCloud: coordinate vectors must have the same size$"):
        zn.LolaPointCloud([1.0, 2.0], [1.0], [1.0, 2.0])
    with pytest.raises(ValueError, match="^LolaPointCloud: coordinate vectors must have the same size$"):
        zn.LolaPointCloud([], [], [1.0])


def test_records_have_no_constructor_and_writable_fields(cloud):
    for cls in (zn.SphericalCoords, zn.SkyPlaneProjection, zn.SkyPlanePaBinMaxima):
        with pytest.raises(TypeError):
            cls()
    r = cloud.project_max_radius_per_pa_bin(V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), 0.0, 360.0, 1.0)
    r.bin_indices = [7]
    r.bin_count = 3
    assert r.bin_indices == [7] and r.bin_count == 3


# ---------------------------------------------------------------- filters


def test_filter_parameters_are_positional_only(cloud):
    with pytest.raises(TypeError):
        cloud.filter_by_visibility(observer_dir=V(1, 0, 0))


def kept(c):
    return np.array(c.get_x()), np.array(c.get_y()), np.array(c.get_z())


def model_pa_keep(e, n, target, half):
    pa = atan2(e, n).astype(float) * DEG
    pa = np.where(pa < 0, pa + 360.0, pa)
    t = math.fmod(target, 360.0) % 360.0
    d = np.abs(pa - t)
    d = np.where(d > 180.0, 360.0 - d, d)
    return ~((np.abs(e) < 1e-15) & (np.abs(n) < 1e-15)) & (half >= d)


@pytest.mark.parametrize("target, half", [(0.0, 5.0), (123.4, 12.0), (359.0, 3.0), (180.0, 180.0)])
def test_filters_match_numpy_masks(cloud, cloud_arrays, target, half):
    x, y, z = cloud_arrays
    o, east, north = sky_basis(30.0, -12.0)
    e, n = pdot(x, y, z, east), pdot(x, y, z, north)
    r = np.sqrt(e * e + n * n)
    visible = pdot(x, y, z, o) > 0
    pa_keep = model_pa_keep(e, n, target, half)
    rmin = 1200.0
    cases = [
        (cloud.filter_by_visibility(vec(o)), visible),
        (cloud.filter_by_position_angle(vec(east), vec(north), target, half), pa_keep),
        (cloud.filter_by_radius(vec(east), vec(north), rmin), rmin <= r),
        (cloud.filter_combined(vec(o), vec(east), vec(north), target, half, rmin),
         visible & ~((rmin > r) | (r < 1e-15)) & pa_keep),
    ]
    for got, mask in cases:
        gx, gy, gz = kept(got)
        assert np.array_equal(bits(gx), bits(x[mask])) and np.array_equal(bits(gz), bits(z[mask]))
        assert got.size() == int(mask.sum()) > 0


def test_filters_keep_input_order_and_drop_terminator_and_centre():
    c = zn.LolaPointCloud([1.0, 0.0, 2.0, -1.0, 0.0], [0.0, 1.0, 0.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0, 0.0])
    assert c.filter_by_visibility(V(1, 0, 0)).get_x() == [1.0, 2.0]
    # Points 0, 3 and 4 lie on the sky-plane centre when east = +y and north = +z.
    got = c.filter_by_position_angle(V(0, 1, 0), V(0, 0, 1), 45.0, 180.0)
    assert got.get_y() == [1.0, 0.0]


@pytest.mark.parametrize("target", [730.0, 370.0, -350.0, 1e6 + 10.0])
def test_unreduced_target_selects_like_its_reduced_angle(target):
    # 36 points every 10 degrees of position angle on the sky plane y-z.
    pa = np.radians(np.arange(0.0, 360.0, 10.0))
    c = zn.LolaPointCloud(np.zeros(36), np.sin(pa), np.cos(pa))
    east, north = V(0, 1, 0), V(0, 0, 1)
    reduced = math.fmod(target, 360.0) % 360.0
    expected = c.filter_by_position_angle(east, north, reduced, 5.0).get_y()
    got = c.filter_by_position_angle(east, north, target, 5.0).get_y()
    assert got == expected and 1 <= len(got) <= 2
    assert c.filter_combined(V(1, 0, 0), east, north, target, 5.0, 0.0).size() == 0  # x = 0: not visible
    c2 = zn.LolaPointCloud(np.ones(36), np.sin(pa), np.cos(pa))
    assert c2.filter_combined(V(1, 0, 0), east, north, target, 5.0, 0.0).get_y() == expected


@pytest.mark.parametrize("target", [math.inf, -math.inf, math.nan])
def test_undefined_target_selects_nothing(cloud, target):
    # No direction lies within a finite half-width of an undefined angle.
    o, east, north = V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)
    assert cloud.filter_by_position_angle(east, north, target, 179.0).size() == 0
    assert cloud.filter_combined(o, east, north, target, 179.0, 0.0).size() == 0


def test_nan_minimum_radius_drops_all_in_radius_filter_keeps_all_in_combined(cloud):
    o, east, north = V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)
    assert cloud.filter_by_radius(east, north, math.nan).size() == 0
    expected = cloud.filter_combined(o, east, north, 0.0, 180.0, -1.0).size()
    assert cloud.filter_combined(o, east, north, 0.0, 180.0, math.nan).size() == expected > 0


# ---------------------------------------------------------------- to_spherical


def test_to_spherical_matches_numpy_model(cloud, cloud_arrays):
    x, y, z = cloud_arrays
    s = cloud.to_spherical()
    r = np.sqrt(z * z + (x * x + y * y))
    assert np.array_equal(bits(s.radius_km), bits(r))
    assert np.array_equal(bits(s.lon_deg), bits(atan2(y, x).astype(float) * DEG))
    assert np.array_equal(bits(s.lat_deg), bits(asin(np.clip(z / r, -1.0, 1.0)).astype(float) * DEG))


def test_to_spherical_origin_and_longitude_range():
    s = zn.LolaPointCloud([0.0, -1.0, -1.0], [0.0, 0.0, -0.0], [0.0, 0.0, 0.0]).to_spherical()
    assert s.lon_deg == [0.0, 180.0, -180.0] and s.lat_deg == [0.0, 0.0, 0.0]
    assert s.radius_km == [0.0, 1.0, 1.0]


# ---------------------------------------------------------------- project_to_sky_plane


@pytest.mark.parametrize("dist", [INF, 384400.0, 5000.0])
def test_project_to_sky_plane_matches_numpy_model(cloud, cloud_arrays, dist):
    x, y, z = cloud_arrays
    o, east, north = sky_basis(-70.0, 25.0)
    p = cloud.project_to_sky_plane(vec(o), vec(east), vec(north), dist)
    e, n = pdot(x, y, z, east), pdot(x, y, z, north)
    assert np.array_equal(bits(p.east_km), bits(e)) and np.array_equal(bits(p.north_km), bits(n))
    expected_r = model_perspective(hypot(e, n), pdot(x, y, z, o), dist)
    assert np.array_equal(bits(p.radius_km), bits(expected_r))
    pa = atan2(e, n).astype(float) * DEG
    assert np.array_equal(bits(p.pa_deg), bits(np.where(pa < 0, pa + 360.0, pa)))
    assert min(p.pa_deg) >= 0.0 and max(p.pa_deg) < 360.0
    if dist == INF:
        assert p.radius_km == hypot(np.array(p.east_km), np.array(p.north_km)).tolist()
    else:
        # Perspective shrinks nothing beyond the body: D sin(theta) <= |p|.
        assert np.all(np.array(p.radius_km) <= np.sqrt(x * x + y * y + z * z))


def test_sky_plane_centre_point_and_tiny_negative_angle():
    c = zn.LolaPointCloud([5.0, 0.0], [0.0, -1e-300], [0.0, 1.0])
    p = c.project_to_sky_plane(V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), 100.0)
    assert p.radius_km[0] == 0.0 and p.east_km[0] == 0.0
    # atan2(-1e-300, 1) in degrees plus 360 rounds to 360: reported as 0.
    assert p.pa_deg[1] == 0.0


def test_perspective_rescaled_when_products_overflow():
    # rho * D overflows; the rescaled ratio gives the orthographic limit rho.
    c = zn.LolaPointCloud([-3e9], [1e10], [0.0])
    d = 1e300
    got = c.project_to_sky_plane(V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), d).radius_km[0]
    m = max(1e10, max(3e9, d))
    q = d / m - (-3e9) / m
    assert got.hex() == (((1e10 / m) / _libm.hypot(q, 1e10 / m)) * d).hex()
    assert got == 1e10


BASIS_CASES = [
    ((V(1, 0, 0), V(0, math.nan, 0), V(0, 0, 1)), "sky-basis vectors must be finite"),
    ((V(1, 0, 0), V(0, 1, 0), V(0, 0, math.inf)), "sky-basis vectors must be finite"),
    ((V(1, 0, 0), V(0, 0, 0), V(0, 0, 1)), "sky-basis vectors must be nonzero"),
    ((V(1, 0, 0), V(0, 1 + 2e-12, 0), V(0, 0, 1)), "sky-basis vectors must be orthonormal"),
    ((V(1, 0, 0), V(0, 1, 0), V(0, 1e-11, 1)), "sky-basis vectors must be orthonormal"),
    ((V(1, 0, 0), V(0, 1, 0), V(0, 1, 0)), "sky-basis vectors must be orthonormal"),
    ((V(1e200, 0, 0), V(0, 1, 0), V(0, 0, 1)), "sky-basis vectors must be orthonormal"),
]


@pytest.mark.parametrize("basis, suffix", BASIS_CASES)
@pytest.mark.parametrize("method", ["project_to_sky_plane", "project_max_radius_per_pa_bin"])
def test_sky_basis_is_checked_before_any_point(basis, suffix, method):
    c = zn.LolaPointCloud()
    args = (0.0, 10.0, 1.0) if method == "project_max_radius_per_pa_bin" else ()
    with pytest.raises(ValueError, match=re.escape(f"{method}: {suffix}")):
        getattr(c, method)(*basis, *args)


@pytest.mark.parametrize("dist", [0.0, -1.0, math.nan, -INF])
@pytest.mark.parametrize("method", ["project_to_sky_plane", "project_max_radius_per_pa_bin"])
def test_observer_distance_must_be_positive(dist, method):
    c = zn.LolaPointCloud()
    kwargs = {"pa_lower_unwrapped_deg": 0.0, "pa_upper_unwrapped_deg": 10.0, "bin_width_deg": 1.0} \
        if method == "project_max_radius_per_pa_bin" else {}
    with pytest.raises(ValueError, match=re.escape(f"{method}: observer distance must be positive or infinity")):
        getattr(c, method)(V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), observer_distance_km=dist, **kwargs)


def test_left_handed_basis_is_accepted():
    c = zn.LolaPointCloud([0.0], [1.0], [0.0])
    p = c.project_to_sky_plane(V(1, 0, 0), V(0, -1, 0), V(0, 0, 1))
    assert p.east_km == [-1.0] and p.pa_deg == [270.0]


@pytest.mark.parametrize("method", ["project_to_sky_plane", "project_max_radius_per_pa_bin"])
def test_observer_inside_the_cloud_is_refused(method):
    # The second point lies at the observer's depth.
    c = zn.LolaPointCloud([0.0, 1800.0], [1000.0, 5.0], [0.0, 1.0])
    args = (0.0, 360.0, 1.0) if method == "project_max_radius_per_pa_bin" else ()
    with pytest.raises(ValueError, match=re.escape(f"{method}: point reaches or passes the observer")):
        getattr(c, method)(V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), *args, observer_distance_km=1800.0)


def test_non_finite_projected_point_is_refused():
    c = zn.LolaPointCloud([0.0], [1.5e308], [1.5e308])  # e and n finite, hypot overflows
    with pytest.raises(ValueError, match=re.escape("project_to_sky_plane: projected point coordinates must be finite")):
        c.project_to_sky_plane(V(1, 0, 0), V(0, 1, 0), V(0, 0, 1))


# ---------------------------------------------------------------- limb maxima


WINDOWS = [
    (0.0, 360.0, 0.1, INF, (20.0, 5.0)),
    (350.0, 370.0, 1.0, INF, (0.0, 0.0)),
    (-725.0, -545.0, 0.25, 384400.0, (-120.0, 40.0)),
    (90.0, 90.5, 0.5, 4000.0, (0.0, 90.0)),
]


@pytest.mark.parametrize("a, b, w, dist, observer", WINDOWS)
def test_limb_maxima_match_numpy_model(cloud, cloud_arrays, a, b, w, dist, observer):
    x, y, z = cloud_arrays
    o, east, north = sky_basis(*observer)
    r = cloud.project_max_radius_per_pa_bin(vec(o), vec(east), vec(north), a, b, w, dist)
    bins, radii, idx, admitted = model_bin_maxima(x, y, z, o, east, north, a, b, w, dist)
    assert r.bin_count == round((b - a) / w)
    assert r.admitted_source_point_count == admitted
    assert r.bin_indices == bins.tolist()
    assert np.array_equal(bits(r.radii_km), bits(radii))
    assert r.point_indices == idx.tolist()
    assert np.array_equal(bits(r.bin_centers_unwrapped_deg), bits((bins + 0.5) * w + a))
    # The limb of the sphere through the highest point bounds every bin from
    # above (D sin(theta) <= |p| at any distance).
    assert max(r.radii_km) <= float(np.sqrt(x * x + y * y + z * z).max())


def test_window_across_north_collects_both_sides():
    pa = np.array([350.2, 355.7, 359.9, 0.1, 4.5, 9.9, 10.0, 349.9])
    rad = np.radians(pa)
    c = zn.LolaPointCloud(np.zeros(pa.size), np.sin(rad), np.cos(rad))
    r = c.project_max_radius_per_pa_bin(V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), 350.0, 370.0, 1.0)
    assert r.bin_count == 20
    assert r.bin_indices == [0, 5, 9, 10, 14, 19]
    assert r.point_indices == [0, 1, 2, 3, 4, 5]
    assert r.bin_centers_unwrapped_deg[0] == 350.5 and r.bin_centers_unwrapped_deg[-1] == 369.5
    assert r.admitted_source_point_count == 6


def test_ties_keep_the_lower_index_and_centre_points_are_not_admitted():
    c = zn.LolaPointCloud([0.0, 7.0, 0.0, 0.0], [1.0, 0.0, 1.0, 0.5], [1.0, 0.0, 1.0, 0.5])
    r = c.project_max_radius_per_pa_bin(V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), 0.0, 360.0, 90.0)
    assert r.bin_indices == [0] and r.point_indices == [0]
    assert r.radii_km == [math.sqrt(2.0)]
    assert r.admitted_source_point_count == 3


NAME = "project_max_radius_per_pa_bin: "
WINDOW_ERRORS = [
    ((math.nan, 10.0, 1.0), {}, "PA bounds and bin width must be finite"),
    ((0.0, INF, 1.0), {}, "PA bounds and bin width must be finite"),
    ((0.0, 10.0, -INF), {}, "PA bounds and bin width must be finite"),
    ((-1.7e308, 1.7e308, 1.0), {}, "unwrapped PA interval must have width in (0, 360]"),
    ((10.0, 10.0, 1.0), {}, "unwrapped PA interval must have width in (0, 360]"),
    ((0.0, 360.0000001, 1.0), {}, "unwrapped PA interval must have width in (0, 360]"),
    ((0.0, 10.0, 0.0), {}, "bin width must be positive and no wider than the PA interval"),
    ((0.0, 10.0, 10.5), {}, "bin width must be positive and no wider than the PA interval"),
    ((0.0, 1.0, 0.7), {}, "PA interval must contain an integer number of bins no greater than 262144"),
    ((0.0, 360.0, 360.0 / 262145), {}, "PA interval must contain an integer number of bins no greater than 262144"),
    ((0.0, 360.0, 1e-300), {}, "PA interval must contain an integer number of bins no greater than 262144"),
    ((0.0, 10.0, 1.0), {"raw_radius_min_km": 1.0}, "raw radial shell requires both minimum and maximum bounds"),
    ((0.0, 10.0, 1.0), {"raw_radius_max_km": 1.0}, "raw radial shell requires both minimum and maximum bounds"),
    ((0.0, 10.0, 1.0), {"raw_radius_min_km": -1.0, "raw_radius_max_km": 1.0},
     "raw radial shell must be finite, nonnegative, and ordered"),
    ((0.0, 10.0, 1.0), {"raw_radius_min_km": 2.0, "raw_radius_max_km": 1.0},
     "raw radial shell must be finite, nonnegative, and ordered"),
    ((0.0, 10.0, 1.0), {"raw_radius_min_km": 0.0, "raw_radius_max_km": INF},
     "raw radial shell must be finite, nonnegative, and ordered"),
    ((0.0, 10.0, 1.0), {"raw_radius_min_km": math.nan, "raw_radius_max_km": 1.0},
     "raw radial shell must be finite, nonnegative, and ordered"),
]


@pytest.mark.parametrize("window, shell, suffix", WINDOW_ERRORS)
def test_window_and_shell_errors_even_for_an_empty_cloud(window, shell, suffix):
    with pytest.raises(ValueError, match="^" + re.escape(NAME + suffix) + "$"):
        zn.LolaPointCloud().project_max_radius_per_pa_bin(V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), *window, **shell)


def test_bin_count_limits():
    c = zn.LolaPointCloud([0.0], [1.0], [1.0])
    basis = (V(1, 0, 0), V(0, 1, 0), V(0, 0, 1))
    r = c.project_max_radius_per_pa_bin(*basis, 0.0, 360.0, 360.0 / 262144)
    assert r.bin_count == 262144 and r.bin_indices == [32768]
    assert c.project_max_radius_per_pa_bin(*basis, 0.0, 360.0, 360.0).bin_indices == [0]


def test_shell_checks_every_point_even_outside_the_window():
    # Point 1 (PA 270) lies outside the window 0..10 but outside the shell too.
    c = zn.LolaPointCloud([0.0, 0.0], [0.5, -3.0], [1737.0, 0.0])
    basis = (V(1, 0, 0), V(0, 1, 0), V(0, 0, 1))
    r = c.project_max_radius_per_pa_bin(*basis, 0.0, 10.0, 1.0, raw_radius_min_km=1.0, raw_radius_max_km=1800.0)
    with pytest.raises(ValueError, match=re.escape(NAME + "point lies outside the admitted raw radial shell")):
        c.project_max_radius_per_pa_bin(*basis, 0.0, 10.0, 1.0, raw_radius_min_km=5.0, raw_radius_max_km=1800.0)
    assert r.point_indices == [0]


@pytest.mark.parametrize("bad", [math.nan, INF])
def test_non_finite_point_is_refused(bad):
    c = zn.LolaPointCloud([0.0, bad], [1.0, 0.0], [1.0, 0.0])
    with pytest.raises(ValueError, match=re.escape(NAME + "point coordinates must be finite")):
        c.project_max_radius_per_pa_bin(V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), 0.0, 360.0, 1.0)


def test_million_point_limb_from_numpy_arrays():
    x, y, z = lunar_cloud(1_000_000, seed=3)
    c = zn.LolaPointCloud(x, y, z)
    o, east, north = sky_basis(12.0, -3.0)
    r = c.project_max_radius_per_pa_bin(vec(o), vec(east), vec(north), 0.0, 360.0, 0.1)
    assert r.bin_count == 3600 and len(r.bin_indices) == 3600
    assert r.admitted_source_point_count == 1_000_000
    bins, radii, idx, admitted = model_bin_maxima(x, y, z, o, east, north, 0.0, 360.0, 0.1)
    assert r.bin_indices == bins.tolist() and r.point_indices == idx.tolist()
    assert np.array_equal(bits(r.radii_km), bits(radii))


@pytest.mark.parametrize("a, w", [(0.0, 0.1), (-37.3, 0.25), (200.0, 1.0)])
def test_points_on_bin_edges_and_north(a, w):
    # Directions within a few ulps of every bin edge, of north (PA 0/360) and
    # of south (PA 180): the bin is decided by the exact libm angle.
    nbins = round(360.0 / w)
    edges = np.radians(a + w * np.arange(nbins + 1))
    edges = np.concatenate([edges, [0.0, math.pi, -math.pi]])
    theta = (edges[:, None] + np.array([-4e-16, -1e-16, 0.0, 1e-16, 4e-16])[None, :]).ravel()
    theta = np.concatenate([theta, np.nextafter(theta, np.inf), np.nextafter(theta, -np.inf)])
    e, n = np.sin(theta) * 1737.4, np.cos(theta) * 1737.4
    e[:5] = [0.0, -0.0, 1e-300, -1e-300, 0.0]
    n[:5] = [-5.0, -5.0, 3.0, 3.0, 0.0]
    x = np.zeros(e.size)
    c = zn.LolaPointCloud(x, e, n)
    o, east, north = np.array([1.0, 0, 0]), np.array([0, 1.0, 0]), np.array([0, 0, 1.0])
    r = c.project_max_radius_per_pa_bin(vec(o), vec(east), vec(north), a, a + 360.0, w)
    bins, radii, idx, admitted = model_bin_maxima(x, e, n, o, east, north, a, a + 360.0, w)
    assert r.admitted_source_point_count == admitted > e.size - 20  # a few round up to bin N
    assert r.bin_indices == bins.tolist() and r.point_indices == idx.tolist()
    assert np.array_equal(bits(r.radii_km), bits(radii))


def model_bin_of(e: float, n: float, a: float, b: float, w: float):
    """Bin of one sky-plane direction by the stated rule with libm atan2, or None."""
    if e == 0.0 and n == 0.0:
        return None
    pa = math.fmod(math.atan2(e, n) * DEG, 360.0)
    pa = pa + 360.0 if pa < 0 else pa
    pa = pa - 360.0 if pa >= 360.0 else pa
    a0 = math.fmod(a, 360.0)
    a0 = a0 + 360.0 if a0 < 0 else a0
    a0 = a0 - 360.0 if a0 >= 360.0 else a0
    d = pa - a0
    u = a + (d + 360.0 if d < 0 else d)
    if not a <= u < b:
        return None
    j = math.floor((u - a) / w)
    return j if j < round((b - a) / w) else None


def nudged(v: float, steps: int) -> float:
    for _ in range(abs(steps)):
        v = math.nextafter(v, math.copysign(INF, steps))
    return v


EDGE_WINDOWS = [
    (0.0, 360.0, 0.1),
    (350.0, 370.0, 1.0),                      # across north
    (-10.0, 10.0, 0.5),                       # across north, negative lower bound
    (179.0, 181.0, 0.01),                     # across south (atan2 = +-pi)
    (-37.3, 322.7, 0.25),
    (359.99999999999994, 719.9999999999999, 0.01),
    (2.0**50, 2.0**50 + 360.0, 1.0),          # coarse unwrapped scale
    (0.0, 360.0, 360.0 / 262144),
]


@pytest.mark.parametrize("a, b, w", EDGE_WINDOWS)
def test_each_point_near_a_bin_edge_lands_in_the_libm_bin(a, b, w):
    # Every single direction within a few ulps of a bin edge, of north and of
    # south, at lengths from subnormal to near overflow, must land in the bin
    # that the libm angle gives, seen from infinity and from a finite
    # distance: clouds of one point repeated five times, so a misplaced point
    # cannot hide behind a larger radius in its bin, and the point is binned
    # both by the four-point block pass (the AVX2 lanes where the processor
    # has them) and by the one-point remainder.
    rng = np.random.default_rng(11)
    nbins = round((b - a) / w)
    k = np.arange(nbins + 1)
    if nbins > 400:
        k = np.unique(np.concatenate([k[:40], k[-40:], rng.choice(k, 150)]))
    thetas = [math.radians(math.fmod(a + w * float(i), 360.0)) for i in k] + [0.0, math.pi, -math.pi, math.pi / 2]
    o, east, north = V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)
    checked = 0
    for theta in thetas:
        for length in (1737.4, 1e-300, 1e-310, 1e300):
            e0, n0 = math.sin(theta) * length, math.cos(theta) * length
            for de, dn in ((0, 0), (-2, 0), (2, 0), (-1, 1), (1, -1), (0, 3), (0, -3)):
                e, n = nudged(e0, de), nudged(n0, dn)
                c = zn.LolaPointCloud([0.0] * 5, [e] * 5, [n] * 5)  # e and n come out exactly
                want = model_bin_of(e, n, a, b, w)
                for dist in (INF, 1e308):
                    r = c.project_max_radius_per_pa_bin(o, east, north, a, b, w, dist)
                    assert r.bin_indices == ([] if want is None else [want]), (e.hex(), n.hex(), dist)
                    checked += 1
    assert checked >= 1000


class NoItems(np.ndarray):
    """A float64 array whose items cannot be read one by one."""

    def __getitem__(self, index):
        raise AssertionError("read item by item")


def test_float64_arrays_are_read_in_place():
    x, y, z = (a.view(NoItems) for a in lunar_cloud(200_000, seed=5))
    c = zn.LolaPointCloud(x, y, z)
    assert c.size() == 200_000
    assert np.array_equal(np.ctypeslib.as_array((ctypes.c_double * 200_000).from_address(c.y_data())),
                          y.view(np.ndarray))
    # Other layouts still arrive, item by item.
    a = np.asarray(x)
    assert zn.LolaPointCloud(a[::2], a[1::2], a[::2]).get_y() == a[1::2].tolist()
    assert zn.LolaPointCloud(a[:3].astype(">f8"), a[:3].astype(np.float32), a[:3]).get_x() == a[:3].tolist()


def test_only_the_limb_maxima_release_the_interpreter_lock(spinner_runs_during):
    c = zn.LolaPointCloud(*lunar_cloud(1_000_000, seed=6))
    o, east, north = V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)
    assert spinner_runs_during(lambda: c.project_max_radius_per_pa_bin(o, east, north, 0.0, 360.0, 0.1)) > 0
    assert spinner_runs_during(lambda: c.project_to_sky_plane(o, east, north)) == 0
    assert spinner_runs_during(lambda: c.filter_combined(o, east, north, 10.0, 30.0, 1.0)) == 0
    assert spinner_runs_during(c.to_spherical) == 0


def test_limb_maxima_read_the_basis_as_it_was_at_the_call(results_while):
    # The call runs without the interpreter lock; a Vec3 argument changed by
    # another thread meanwhile must not change the result. The thread turns
    # sky_east between +y and -y (one attribute store, so never half done;
    # both bases are orthonormal): each call must match one of the two.
    c = zn.LolaPointCloud(*lunar_cloud(1_000_000, seed=8))
    o, north = V(1, 0, 0), V(0, 0, 1)
    results = [c.project_max_radius_per_pa_bin(o, V(0, s, 0), north, 0.0, 360.0, 0.1, 5000.0) for s in (1, -1)]
    expected = [(r.bin_indices, r.point_indices) for r in results]
    east = V(0, 1, 0)

    def flip():
        east.y = -east.y

    got = results_while(flip, lambda: c.project_max_radius_per_pa_bin(o, east, north, 0.0, 360.0, 0.1, 5000.0))
    for r in got:
        assert (r.bin_indices, r.point_indices) in expected
