"""Bulk limb-profile kernels: element-wise coordinate functions, position-angle
binning, per-bin maxima, the lexicographic index sort and the planar hull,
against NumPy and SciPy."""

from __future__ import annotations

import math
import re

import numpy as np
import pytest

import _zerin_native as zn

V = zn.Vec3
DEG = 57.29577951308232
RAD = 0.017453292519943295
P = zn.Point2D

# libm through the math module, element by element (NumPy's own arctan2 and
# arcsin loops differ from libm in the last bit for some arguments).
atan2 = np.frompyfunc(math.atan2, 2, 1)
asin = np.frompyfunc(math.asin, 1, 1)
sin = np.frompyfunc(math.sin, 1, 1)
cos = np.frompyfunc(math.cos, 1, 1)


def bits(values) -> np.ndarray:
    return np.asarray(values, dtype=float).view(np.int64)


def same(got, expected) -> bool:
    return np.array_equal(bits(got), bits(np.asarray(expected, dtype=float)))


@pytest.fixture(scope="module")
def xyz():
    rng = np.random.default_rng(11)
    pts = rng.normal(scale=1737.4, size=(3, 20_000))
    pts[:, :3] = [[0.0, 1e-16, 3.0], [0.0, 0.0, 0.0], [0.0, 0.0, 4.0]]
    return pts[0], pts[1], pts[2]


REF = (0.3, -0.8, 0.52)


# ---------------------------------------------------------------- sizes

COORDINATE_FUNCTIONS = [
    ("normalize_vectors_bulk", ()),
    ("dot_product_bulk", (V(*REF),)),
    ("cross_product_bulk", (V(*REF),)),
    ("project_onto_plane_bulk", (V(*REF),)),
    ("cartesian_to_spherical_bulk", ()),
    ("spherical_to_cartesian_bulk", ()),
]


@pytest.mark.parametrize("name, extra", COORDINATE_FUNCTIONS)
@pytest.mark.parametrize("lists", [([], [1.0], []), ([1.0], [1.0], [1.0, 2.0]), ([1.0, 2.0], [1.0], [1.0])])
def test_coordinate_functions_require_equal_lengths(name, extra, lists):
    with pytest.raises(ValueError, match="^LOLA: Coordinate vectors must have the same size$"):
        getattr(zn, name)(*lists, *extra)


@pytest.mark.parametrize("name", ["select_max_radius_per_bin", "lexsort_by_bin_and_radius"])
@pytest.mark.parametrize("bins, radii", [([], [1.0]), ([1, 2], [1.0])])
def test_pair_functions_require_equal_lengths(name, bins, radii):
    with pytest.raises(ValueError, match="^LOLA: bin_indices and radius_km must have the same size$"):
        getattr(zn, name)(bins, radii)


@pytest.mark.parametrize("name, extra", COORDINATE_FUNCTIONS)
def test_empty_inputs_give_empty_outputs(name, extra):
    out = getattr(zn, name)([], [], [], *extra)
    assert out == [] or out == ([], [], [])


# ---------------------------------------------------------------- element-wise kernels


def test_normalize_vectors(xyz):
    x, y, z = xyz
    r = np.sqrt(z * z + (x * x + y * y))
    small = r < 1e-15
    nx, ny, nz = zn.normalize_vectors_bulk(x, y, z)
    for got, comp in zip((nx, ny, nz), (x, y, z)):
        assert same(got, np.where(small, 0.0, comp / np.where(small, 1.0, r)))
    assert (nx[0], ny[0], nz[0]) == (0.0, 0.0, 0.0) and (nx[1], ny[1], nz[1]) == (0.0, 0.0, 0.0)
    assert (nx[2], ny[2], nz[2]) == (0.6, 0.0, 0.8)


def test_dot_cross_and_plane_projection(xyz):
    x, y, z = xyz
    rx, ry, rz = REF
    dotted = z * rz + (x * rx + y * ry)
    assert same(zn.dot_product_bulk(x, y, z, V(*REF)), dotted)
    cx, cy, cz = zn.cross_product_bulk(x, y, z, V(*REF))
    assert same(cx, y * rz - z * ry) and same(cy, z * rx - x * rz) and same(cz, x * ry - y * rx)
    px, py, pz = zn.project_onto_plane_bulk(x, y, z, V(*REF))
    assert same(px, x - dotted * rx) and same(py, y - dotted * ry) and same(pz, z - dotted * rz)
    # With a unit normal the result lies in the plane.
    n = np.array(REF) / np.linalg.norm(REF)
    px, py, pz = (np.array(a) for a in zn.project_onto_plane_bulk(x, y, z, V(*n)))
    assert np.max(np.abs(px * n[0] + py * n[1] + pz * n[2])) < 1e-9


def test_cartesian_to_spherical_and_back(xyz):
    x, y, z = xyz
    lon, lat, r = zn.cartesian_to_spherical_bulk(x, y, z)
    rr = np.sqrt(z * z + (x * x + y * y))
    small = rr < 1e-15
    assert same(r, rr)
    assert same(lon, np.where(small, 0.0, atan2(y, x).astype(float) * DEG))
    safe = np.where(small, 1.0, rr)
    assert same(lat, np.where(small, 0.0, asin(np.clip(z / safe, -1.0, 1.0)).astype(float) * DEG))
    assert max(lon) <= 180.0 and min(lon) > -180.0
    bx, by, bz = zn.spherical_to_cartesian_bulk(lon, lat, r)
    lam, phi, rad = np.array(lon) * RAD, np.array(lat) * RAD, np.array(r)
    horizontal = cos(phi).astype(float) * rad
    assert same(bx, cos(lam).astype(float) * horizontal)
    assert same(by, sin(lam).astype(float) * horizontal)
    assert same(bz, sin(phi).astype(float) * rad)
    assert np.allclose(bx, x, atol=1e-9) and np.allclose(bz, z, atol=1e-9)


def test_normalize_longitude():
    assert zn.normalize_longitude_bulk([180.0, -180.0, 540.0, -0.0]) == [-180.0, -180.0, -180.0, 0.0]
    assert zn.normalize_longitude_bulk([179.999])[0] < 180.0
    # A sum just below zero rounds to 360 when 360 is added; it is moved back.
    assert zn.normalize_longitude_bulk([-180.00000000000003]) == [180.0 - 360.0]
    rng = np.random.default_rng(5)
    lon = np.concatenate([rng.uniform(-2000, 2000, 5000), np.arange(-720.0, 721.0, 90.0)])
    v = np.fmod(lon + 180.0, 360.0)
    v = np.where(v < 0, v + 360.0, v)
    v = np.where(v >= 360.0, v - 360.0, v)
    got = zn.normalize_longitude_bulk(lon)
    assert same(got, v - 180.0)
    assert min(got) >= -180.0 and max(got) < 180.0
    assert all(math.isnan(v) for v in zn.normalize_longitude_bulk([math.nan, math.inf]))


# ---------------------------------------------------------------- binning


def model_bin(pa, target, width):
    d = pa - target
    while d > 180.0:
        d -= 360.0
    while d <= -180.0:
        d += 360.0
    q = d / width
    return int(math.copysign(math.floor(abs(q) + 0.5), q))


def test_bin_by_position_angle_cases():
    assert zn.bin_by_position_angle([350.0], 10.0, 5.0) == [-4]
    assert zn.bin_by_position_angle([12.5, 7.5], 10.0, 5.0) == [1, -1]  # halves away from zero
    assert zn.bin_by_position_angle([190.0, -170.0], 10.0, 1.0) == [180, 180]
    assert zn.bin_by_position_angle([], 10.0, 1.0) == []
    rng = np.random.default_rng(2)
    pa = rng.uniform(-1000.0, 1000.0, 20_000)
    assert zn.bin_by_position_angle(pa, 33.3, 0.7) == [model_bin(v, 33.3, 0.7) for v in pa]


@pytest.mark.parametrize("d", [1e17, -1e17, 4.6e18, 1e300, -1.7e308])
def test_bin_by_position_angle_terminates_on_huge_differences(d):
    # The exact remainder of the difference, as the repeated subtraction would
    # give it in exact arithmetic.
    r = math.fmod(d, 360.0)
    r = r - 360.0 if r > 180.0 else r
    r = r + 360.0 if r <= -180.0 else r
    assert zn.bin_by_position_angle([d], 0.0, 1.0) == [model_bin(r, 0.0, 1.0)]


BIN_ERRORS = [
    (([0.0], 0.0, 0.0), "LOLA: bin_width_deg must be positive and finite"),
    (([0.0], 0.0, -1.0), "LOLA: bin_width_deg must be positive and finite"),
    (([0.0], 0.0, math.inf), "LOLA: bin_width_deg must be positive and finite"),
    (([], 0.0, math.nan), "LOLA: bin_width_deg must be positive and finite"),
    (([1.0, math.inf], 0.0, 1.0), "LOLA: position angles must be finite"),
    (([math.nan], 0.0, 1.0), "LOLA: position angles must be finite"),
    (([0.0], math.inf, 1.0), "LOLA: position angles must be finite"),
    (([90.0], 0.0, 1e-300), "LOLA: position-angle bin is outside the int32 range"),
    (([90.0], 0.0, 90.0 / 2147483648.0), "LOLA: position-angle bin is outside the int32 range"),
]


@pytest.mark.parametrize("args, message", BIN_ERRORS)
def test_bin_by_position_angle_refuses_undefined_bins(args, message):
    with pytest.raises(ValueError, match="^" + re.escape(message) + "$"):
        zn.bin_by_position_angle(*args)


def test_int32_range_edges():
    assert zn.bin_by_position_angle([90.0, -90.0], 0.0, 90.0 / 2147483647.0) == [2147483647, -2147483647]


# ---------------------------------------------------------------- per-bin maxima and sort


def model_max_per_bin(bins, radii):
    best: dict[int, tuple[float, int]] = {}
    for i, (b, r) in enumerate(zip(bins, radii)):
        if b not in best or r > best[b][0]:
            best[b] = (r, i)
    keys = sorted(best)
    return keys, [best[k][0] for k in keys], [best[k][1] for k in keys]


def test_select_max_radius_per_bin_cases():
    m = zn.select_max_radius_per_bin([1, 1, 2], [5.0, 5.0, 3.0])
    assert (m.bins, m.radii_km, m.point_indices) == ([1, 2], [5.0, 3.0], [0, 2])
    m = zn.select_max_radius_per_bin([4, 4, -3], [math.nan, 9.0, 1.0])
    assert m.bins == [-3, 4] and math.isnan(m.radii_km[1]) and m.point_indices == [2, 0]
    m = zn.select_max_radius_per_bin([], [])
    assert (m.bins, m.radii_km, m.point_indices) == ([], [], [])
    with pytest.raises(TypeError):
        zn.MaxPerBin()


def test_select_max_radius_per_bin_sorted_by_bin():
    rng = np.random.default_rng(8)
    bins = rng.integers(-2**31, 2**31, 300).tolist() + rng.integers(-50, 50, 20_000).tolist()
    radii = np.round(rng.uniform(0, 20, len(bins)), 1)  # many ties
    m = zn.select_max_radius_per_bin(bins, radii)
    assert (m.bins, m.radii_km, m.point_indices) == model_max_per_bin(bins, radii.tolist())


def test_lexsort_by_bin_and_radius():
    assert zn.lexsort_by_bin_and_radius([2, 1, 1], [0.0, 9.0, 3.0]) == [2, 1, 0]
    assert zn.lexsort_by_bin_and_radius([], []) == []
    rng = np.random.default_rng(4)
    bins = rng.integers(-5, 5, 50_000)
    radii = np.round(rng.uniform(0, 3, bins.size), 1)
    radii[rng.integers(0, bins.size, 500)] = np.nan  # NaN sorts last in its bin
    radii[rng.integers(0, bins.size, 500)] = -0.0
    got = zn.lexsort_by_bin_and_radius(bins, radii)
    assert got == np.lexsort((radii, bins)).tolist()


def test_million_point_pipeline_from_numpy_arrays():
    rng = np.random.default_rng(9)
    pa = rng.uniform(0.0, 360.0, 1_000_000)
    radius = rng.uniform(1730.0, 1745.0, pa.size)
    bins = np.array(zn.bin_by_position_angle(pa, 123.0, 0.1), dtype=np.int32)
    d = pa - 123.0
    d = np.where(d > 180.0, d - 360.0, d)
    d = np.where(d <= -180.0, d + 360.0, d)
    q = d / 0.1
    assert np.array_equal(bins, (np.sign(q) * np.floor(np.abs(q) + 0.5)).astype(np.int32))
    m = zn.select_max_radius_per_bin(bins, radius)
    order = np.lexsort((np.arange(pa.size), -radius, bins))
    first = order[np.r_[True, bins[order][1:] != bins[order][:-1]]]
    assert m.bins == bins[first].tolist() and m.point_indices == first.tolist()
    assert zn.lexsort_by_bin_and_radius(bins, radius) == np.lexsort((radius, bins)).tolist()


# ---------------------------------------------------------------- hull


def xy(points):
    return [(p.x, p.y) for p in points]


def test_point2d():
    p = P(1.5, -2.0)
    p.x = 3.0
    assert (p.x, p.y) == (3.0, -2.0)


HULL_CASES = [
    ([], []),
    ([(1.0, 2.0)], [(1.0, 2.0)]),
    ([(3.0, 1.0), (1.0, 2.0)], [(1.0, 2.0), (3.0, 1.0)]),
    ([(1.0, 1.0), (1.0, 1.0), (1.0, 1.0)], [(1.0, 1.0)]),
    ([(2.0, 2.0), (0.0, 0.0), (1.0, 1.0)], [(0.0, 0.0), (2.0, 2.0)]),                   # collinear
    ([(0.0, 0.0), (2.0, 0.0), (2.0, 2.0), (0.0, 2.0), (1.0, 1.0), (1.0, 0.0), (2.0, 2.0)],
     [(0.0, 0.0), (2.0, 0.0), (2.0, 2.0), (0.0, 2.0)]),                                  # centre, midpoint, duplicate
    ([(0.0, 1.0), (3.0, 1.0), (1.0, 1.0), (0.0, 1.0)], [(0.0, 1.0), (3.0, 1.0)]),      # horizontal collinear
]


@pytest.mark.parametrize("points, expected", HULL_CASES)
def test_convex_hull_by_hand(points, expected):
    assert xy(zn.convex_hull_2d([P(*p) for p in points])) == expected


@pytest.mark.parametrize("bad", [math.nan, math.inf])
def test_convex_hull_refuses_non_finite_points(bad):
    pts = [P(0.0, 0.0), P(1.0, 0.0), P(bad, 1.0)] + [P(float(i % 7), float(i % 5)) for i in range(100)]
    with pytest.raises(ValueError, match="^LOLA: hull points must be finite$"):
        zn.convex_hull_2d(pts)


@pytest.mark.parametrize("seed, n", [(1, 10), (2, 100), (3, 2000), (4, 20_000)])
def test_convex_hull_matches_scipy(seed, n):
    import scipy.spatial as spatial
    rng = np.random.default_rng(seed)
    pts = rng.normal(size=(n, 2)) * [1737.4, 900.0]
    hull = xy(zn.convex_hull_2d([P(float(a), float(b)) for a, b in pts]))
    ref = pts[spatial.ConvexHull(pts).vertices]  # counter-clockwise in 2-D
    start = int(np.lexsort((ref[:, 1], ref[:, 0]))[0])
    ref = np.roll(ref, -start, axis=0)
    assert hull == [tuple(map(float, p)) for p in ref]


def model_ray(hull, pa_deg, fallback):
    """Largest crossing of the ray with the closed polygon's edges, each
    solved as a 2x2 linear system: origin + t (sin, cos) = a + u (b - a)."""
    s, c = math.sin(math.radians(pa_deg)), math.cos(math.radians(pa_deg))
    best = None
    pts = np.array(hull, dtype=float)
    for i in range(len(pts)):
        a, b = pts[i - 1], pts[i]
        m = np.array([[s, -(b - a)[0]], [c, -(b - a)[1]]])
        if abs(np.linalg.det(m)) < 1e-12:
            continue
        t, u = np.linalg.solve(m, a)
        if t >= 0 and -1e-12 <= u <= 1 + 1e-12:
            best = t if best is None else max(best, t)
    return fallback if best is None else best


SQUARE = [(-0.5, -0.5), (0.5, -0.5), (0.5, 0.5), (-0.5, 0.5)]


def test_ray_hull_intersection_cases():
    square = [P(*p) for p in SQUARE]
    assert zn.ray_hull_intersection(square, 0.0, 9.0) == 0.5
    assert zn.ray_hull_intersection(square, 45.0, 9.0) == pytest.approx(math.sqrt(0.5), rel=1e-15)
    assert zn.ray_hull_intersection([], 10.0, 9.0) == 9.0
    assert zn.ray_hull_intersection([P(1.0, 1.0)], 45.0, 9.0) == 9.0
    # A hull that misses the ray gives the fallback; one off the origin gives the far crossing.
    far = [P(*p) for p in [(2.0, 2.0), (3.0, 2.0), (3.0, 3.0), (2.0, 3.0)]]
    assert zn.ray_hull_intersection(far, 180.0, -1.0) == -1.0
    assert zn.ray_hull_intersection(far, 45.0, -1.0) == pytest.approx(3.0 * math.sqrt(2.0), rel=1e-15)
    assert zn.ray_hull_intersection(square, math.nan, 7.0) == 7.0


def test_ray_hull_intersection_matches_segment_solver():
    rng = np.random.default_rng(21)
    pts = rng.normal(size=(3000, 2)) * 1737.4
    hull = zn.convex_hull_2d([P(float(a), float(b)) for a, b in pts])
    hxy = xy(hull)
    for pa in np.concatenate([rng.uniform(0.0, 360.0, 200), np.arange(0.0, 360.0, 45.0)]):
        got = zn.ray_hull_intersection(hull, float(pa), -1.0)
        assert got == pytest.approx(model_ray(hxy, float(pa), -1.0), rel=1e-12)


def test_fewer_than_two_points_are_returned_unchecked():
    (p,) = zn.convex_hull_2d([P(math.nan, 1.0)])
    assert math.isnan(p.x) and p.y == 1.0


class NoItems(np.ndarray):
    """An array whose items cannot be read one by one."""

    def __getitem__(self, index):
        raise AssertionError("read item by item")


@pytest.fixture(scope="module")
def big_arrays():
    rng = np.random.default_rng(12)
    x, y, z = (v.view(NoItems) for v in rng.normal(size=(3, 1_000_000)))
    bins = rng.integers(-50, 50, x.size).astype(np.int32).view(NoItems)
    return x, y, z, bins


LOCK_CASES = [
    ("normalize_vectors_bulk", lambda x, y, z, b: zn.normalize_vectors_bulk(x, y, z)),
    ("dot_product_bulk", lambda x, y, z, b: zn.dot_product_bulk(x, y, z, zn.Vec3(1, 2, 3))),
    ("cross_product_bulk", lambda x, y, z, b: zn.cross_product_bulk(x, y, z, zn.Vec3(1, 2, 3))),
    ("project_onto_plane_bulk", lambda x, y, z, b: zn.project_onto_plane_bulk(x, y, z, zn.Vec3(0, 0, 1))),
    ("cartesian_to_spherical_bulk", lambda x, y, z, b: zn.cartesian_to_spherical_bulk(x, y, z)),
    ("spherical_to_cartesian_bulk", lambda x, y, z, b: zn.spherical_to_cartesian_bulk(x, y, z)),
    ("normalize_longitude_bulk", lambda x, y, z, b: zn.normalize_longitude_bulk(x)),
    ("bin_by_position_angle", lambda x, y, z, b: zn.bin_by_position_angle(x, 0.0, 0.01)),
    ("select_max_radius_per_bin", lambda x, y, z, b: zn.select_max_radius_per_bin(b, x)),
    ("lexsort_by_bin_and_radius", lambda x, y, z, b: zn.lexsort_by_bin_and_radius(b, x)),
]


@pytest.mark.parametrize("name, call", LOCK_CASES)
def test_arrays_are_read_in_place_and_the_lock_released(big_arrays, spinner_runs_during, name, call):
    # NoItems arrays fail if read item by item: they must take the buffer path.
    assert spinner_runs_during(lambda: call(*big_arrays)) > 0


def test_hull_functions_hold_the_lock(spinner_runs_during):
    rng = np.random.default_rng(13)
    pts = [zn.Point2D(float(a), float(b)) for a, b in rng.normal(size=(200_000, 2))]
    hull = zn.convex_hull_2d(pts)
    assert spinner_runs_during(lambda: zn.convex_hull_2d(pts)) == 0
    assert spinner_runs_during(lambda: zn.ray_hull_intersection(pts, 10.0, 1.0)) == 0
    assert len(hull) > 3


VECTOR_CASES = [
    ("dot_product_bulk", lambda x, y, z, v: [zn.dot_product_bulk(x, y, z, v)]),
    ("cross_product_bulk", lambda x, y, z, v: list(zn.cross_product_bulk(x, y, z, v))),
    ("project_onto_plane_bulk", lambda x, y, z, v: list(zn.project_onto_plane_bulk(x, y, z, v))),
]


@pytest.mark.parametrize("name, call", VECTOR_CASES)
def test_vector_argument_is_read_as_it_was_at_the_call(results_while, name, call):
    # The kernels run without the interpreter lock; another thread turning the
    # Vec3 argument between two values (one attribute store each) must give
    # the result of one of them, never a mixture.
    x, y, z = np.random.default_rng(14).normal(size=(3, 500_000))
    expected = [call(x, y, z, zn.Vec3(s, 0.6, 0.0)) for s in (0.8, -0.8)]
    v = zn.Vec3(0.8, 0.6, 0.0)

    def flip():
        v.x = -v.x

    got = results_while(flip, lambda: call(x, y, z, v))
    for result in got:
        assert result in expected
