"""out= of the lola calls: the values written equal the list results bit for
bit, wrong buffers are refused before anything is written, long calls stop on
Ctrl-C, and every parameter has its name."""

from __future__ import annotations

import array
import math
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import _zerin_native as zn

V = zn.Vec3


def bits(values) -> np.ndarray:
    return np.ascontiguousarray(np.asarray(values, dtype=float)).view(np.int64)


def lunar_points(n, seed):
    """Points on a bumpy lunar sphere (km) with the special cases the kernels
    branch on: the origin, a tiny vector and the poles."""
    rng = np.random.default_rng(seed)
    v = rng.normal(size=(3, n))
    v /= np.sqrt((v * v).sum(axis=0))
    r = 1737.4 + 3.0 * np.cos(3 * np.arctan2(v[1], v[0]))
    pts = v * r
    pts[:, :4] = [[0.0, 1e-16, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, 1737.4, -1737.4]]
    return pts


@pytest.fixture(scope="module", params=["generated", "lola-like"])
def xyz(request):
    if request.param == "generated":
        pts = np.random.default_rng(5).normal(scale=1737.4, size=(3, 9_001))
        pts[:, :2] = 0.0
    else:
        pts = lunar_points(9_001, 6)
    return pts[0].copy(), pts[1].copy(), pts[2].copy()


REF = V(0.3, -0.8, 0.52)

# name, arguments after the arrays, out shape factor (rows), integer out
THREE_ROW = [
    ("normalize_vectors_bulk", ()),
    ("cross_product_bulk", (REF,)),
    ("project_onto_plane_bulk", (REF,)),
    ("cartesian_to_spherical_bulk", ()),
]


@pytest.mark.parametrize("name, extra", THREE_ROW)
def test_three_row_kernels_fill_out_with_the_list_values(xyz, name, extra):
    x, y, z = xyz
    lists = getattr(zn, name)(x, y, z, *extra)
    out = np.full((3, x.size), np.nan)
    assert getattr(zn, name)(x, y, z, *extra, out=out) is out
    assert np.array_equal(bits(out), bits(lists))


def test_spherical_to_cartesian_fills_out_with_the_list_values(xyz):
    lon, lat, r = zn.cartesian_to_spherical_bulk(*xyz, out=np.empty((3, xyz[0].size)))
    out = np.empty((3, lon.size))
    zn.spherical_to_cartesian_bulk(lon, lat, r, out=out)
    assert np.array_equal(bits(out), bits(zn.spherical_to_cartesian_bulk(lon.tolist(), lat.tolist(), r.tolist())))


def test_one_value_kernels_fill_out_with_the_list_values(xyz):
    x, y, z = xyz
    out = np.empty(x.size)
    assert zn.dot_product_bulk(x, y, z, REF, out=out) is out
    assert np.array_equal(bits(out), bits(zn.dot_product_bulk(x.tolist(), y.tolist(), z.tolist(), REF)))
    lon = np.concatenate([x, [180.0, -180.0, 540.0, -0.0, 179.999]])
    out = np.empty(lon.size)
    zn.normalize_longitude_bulk(lon, out=out)
    assert np.array_equal(bits(out), bits(zn.normalize_longitude_bulk(lon.tolist())))
    pa = np.concatenate([np.degrees(np.arctan2(x, y)) % 360.0, [350.0, 12.5, 190.0, 10.0 - 180.0]])
    ints = np.empty(pa.size, dtype=np.int64)
    assert zn.bin_by_position_angle(pa, 10.0, 5.0, out=ints) is ints
    assert ints.tolist() == zn.bin_by_position_angle(pa.tolist(), 10.0, 5.0)
    assert ints[-4:].tolist() == [-4, 1, 36, 36]


@pytest.mark.parametrize("spread", [50, 10**6, 2**31 - 1])  # direct table and hash map
def test_pair_kernels_fill_out_with_the_list_values(spread):
    rng = np.random.default_rng(spread)
    n = 20_000
    bins = rng.integers(-min(spread, 2**31 - 1), spread, n).astype(np.int32)
    bins[: n // 2] = bins[n // 2 :]  # repeated bins
    radius = np.round(rng.uniform(1730.0, 1745.0, n), 1)  # ties
    radius[5] = math.nan
    record = zn.select_max_radius_per_bin(bins, radius)
    ob, orad, oidx = np.full(n, -7, np.int64), np.full(n, -7.0), np.full(n, -7, np.int64)
    k = zn.select_max_radius_per_bin(bins, radius, out_bins=ob, out_radii_km=orad, out_point_indices=oidx)
    assert k == len(record.bins)
    assert ob[:k].tolist() == record.bins and oidx[:k].tolist() == record.point_indices
    assert np.array_equal(bits(orad[:k]), bits(record.radii_km))
    assert (ob[k:] == -7).all() and (orad[k:] == -7.0).all()
    order = np.empty(n, np.int64)
    assert zn.lexsort_by_bin_and_radius(bins, radius, out=order) is order
    assert order.tolist() == zn.lexsort_by_bin_and_radius(bins.tolist(), radius.tolist())


@pytest.fixture(scope="module")
def cloud_and_basis():
    pts = lunar_points(30_000, 7)
    cloud = zn.LolaPointCloud(pts[0], pts[1], pts[2])
    lon, lat = math.radians(30.0), math.radians(-5.0)
    o = np.array([math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat)])
    north = np.array([0.0, 0.0, 1.0]) - o[2] * o
    north /= np.linalg.norm(north)
    east = np.cross(north, o)
    return cloud, tuple(V(*map(float, v)) for v in (o, east, north))


@pytest.mark.parametrize("distance", [math.inf, 384_400.0])
def test_cloud_projections_fill_out_with_the_list_values(cloud_and_basis, distance):
    cloud, basis = cloud_and_basis
    n = cloud.size()
    proj = cloud.project_to_sky_plane(*basis, distance)
    out = np.empty((4, n))
    assert cloud.project_to_sky_plane(*basis, distance, out=out) is out
    assert np.array_equal(bits(out), bits([proj.east_km, proj.north_km, proj.radius_km, proj.pa_deg]))
    sph = cloud.to_spherical()
    out3 = np.empty((3, n))
    assert cloud.to_spherical(out=out3) is out3
    assert np.array_equal(bits(out3), bits([sph.lon_deg, sph.lat_deg, sph.radius_km]))


@pytest.mark.parametrize("window", [(0.0, 360.0, 0.1), (350.0, 370.0, 1.0), (-40.0, 80.0, 0.01)])
@pytest.mark.parametrize("distance", [math.inf, 384_400.0])
def test_limb_maxima_fill_out_with_the_list_values(cloud_and_basis, window, distance):
    cloud, basis = cloud_and_basis
    rec = cloud.project_max_radius_per_pa_bin(*basis, *window, distance)
    n = rec.bin_count
    arrays = dict(out_bin_indices=np.full(n, -1, np.int64), out_bin_centers_unwrapped_deg=np.full(n, -1.0),
                  out_radii_km=np.full(n, -1.0), out_point_indices=np.full(n, -1, np.int64))
    k, admitted = cloud.project_max_radius_per_pa_bin(*basis, *window, distance, **arrays)
    assert (k, admitted) == (len(rec.bin_indices), rec.admitted_source_point_count)
    assert arrays["out_bin_indices"][:k].tolist() == rec.bin_indices
    assert arrays["out_point_indices"][:k].tolist() == rec.point_indices
    assert np.array_equal(bits(arrays["out_radii_km"][:k]), bits(rec.radii_km))
    assert np.array_equal(bits(arrays["out_bin_centers_unwrapped_deg"][:k]), bits(rec.bin_centers_unwrapped_deg))
    assert (arrays["out_radii_km"][k:] == -1.0).all()


def test_out_may_alias_the_inputs(xyz):
    x, y, z = xyz
    expected = zn.normalize_vectors_bulk(x, y, z)
    v = np.array([x, y, z])
    zn.normalize_vectors_bulk(v[0], v[1], v[2], out=v)
    assert np.array_equal(bits(v), bits(expected))
    lon = x.copy()
    zn.normalize_longitude_bulk(lon, out=lon)
    assert np.array_equal(bits(lon), bits(zn.normalize_longitude_bulk(x)))


BAD_OUTS = [
    (np.zeros((3, 9)), "float64 of shape (3, 9)"),
    (np.zeros((3, 10), dtype=np.float32), "format 'f'"),
    (np.zeros((10, 3)).T, "no writable C-contiguous buffer"),
    (np.zeros(30), "(30,)"),
    (np.frombuffer(bytes(240), dtype=float).reshape(3, 10), "read-only"),
    ([[0.0] * 10] * 3, "no writable C-contiguous buffer"),
]


@pytest.mark.parametrize("out, got", BAD_OUTS)
def test_wrong_buffers_are_refused_untouched(out, got):
    x = np.arange(10.0)
    before = np.array(out, dtype=float, copy=True)
    message = ("normalize_vectors_bulk: out must be a writable C-contiguous float64 buffer of shape (3, 10); got ")
    with pytest.raises(ValueError) as err:
        zn.normalize_vectors_bulk(x, x, x, out=out)
    assert str(err.value).startswith(message)
    assert got in str(err.value)
    assert np.array_equal(np.asarray(out, dtype=float), before)


def test_wrong_integer_and_partial_outs_are_refused(cloud_and_basis):
    with pytest.raises(ValueError, match=r"int64 buffer of shape \(3,\)"):
        zn.bin_by_position_angle([1.0, 2.0, 3.0], 0.0, 1.0, out=np.zeros(3))
    with pytest.raises(ValueError, match="must be given together"):
        zn.select_max_radius_per_bin([1], [1.0], out_bins=np.zeros(1, np.int64))
    cloud, basis = cloud_and_basis
    # The message names the buffer that is wrong.
    with pytest.raises(ValueError, match=r"project_max_radius_per_pa_bin: out_point_indices must be .* shape \(3600,\)"):
        cloud.project_max_radius_per_pa_bin(*basis, 0.0, 360.0, 0.1, out_bin_indices=np.zeros(3600, np.int64),
                                            out_bin_centers_unwrapped_deg=np.zeros(3600),
                                            out_radii_km=np.zeros(3600), out_point_indices=np.zeros(3599, np.int64))
    # The window is checked before the buffers, with its own message.
    with pytest.raises(ValueError, match="bin width must be positive"):
        cloud.project_max_radius_per_pa_bin(*basis, 0.0, 10.0, 20.0, out_bin_indices=1,
                                            out_bin_centers_unwrapped_deg=1, out_radii_km=1, out_point_indices=1)


def test_other_buffer_kinds_are_accepted():
    x = array.array("d", [3.0, 0.0, 1.0])
    out = array.array("d", [0.0] * 9)
    zn.normalize_vectors_bulk(x, x, x, out=memoryview(out).cast("B").cast("d", (3, 3)))
    assert out[0] == 3.0 / math.sqrt(27.0)


def test_no_parameter_is_unnamed():
    docs = [zn.LolaPointCloud.__dict__[name].__doc__ for name in dir(zn.LolaPointCloud) if not name.startswith("_")]
    docs += [getattr(zn, name).__doc__ for name in ("normalize_vectors_bulk", "dot_product_bulk",
                                                     "select_max_radius_per_bin", "_marriage_chebyshev_enclosure",
                                                     "penumbral_envelope_candidates")]
    assert not any("arg0" in (d or "") for d in docs)
    assert "filter_combined(self: _zerin_native.LolaPointCloud, observer_dir: " in zn.LolaPointCloud.filter_combined.__doc__
    cloud = zn.LolaPointCloud([1.0], [0.0], [0.0])
    with pytest.raises(TypeError):  # positional only
        cloud.filter_by_visibility(observer_dir=V(1, 0, 0))
    assert cloud.filter_by_visibility(V(1, 0, 0)).size() == 1


CTRL_C = textwrap.dedent(
    """
    import os, signal, threading, time
    import numpy as np
    import _zerin_native as zn
    # A shell that starts a job in the background without job control leaves
    # SIGINT ignored, and Python then keeps it ignored; the test needs the
    # default handler that raises KeyboardInterrupt.
    signal.signal(signal.SIGINT, signal.default_int_handler)

    n = 3_000_000
    a = np.random.default_rng(1).normal(size=n) * 1737.4
    bins = (a % 97).astype(np.int32)
    out = np.empty((3, n))
    order = np.empty(n, np.int64)
    cloud = zn.LolaPointCloud(a, a[::-1].copy(), np.roll(a, 1))
    o, e, no = zn.Vec3(1, 0, 0), zn.Vec3(0, 1, 0), zn.Vec3(0, 0, 1)
    calls = {
        "spherical": lambda: [zn.cartesian_to_spherical_bulk(a, a, a, out=out) for _ in range(40)],
        "limb": lambda: [cloud.project_max_radius_per_pa_bin(o, e, no, 0.0, 360.0, 0.01, 1e6) for _ in range(40)],
    }
    for name, call in calls.items():
        sent = []
        timer = threading.Timer(0.3, lambda: (sent.append(time.perf_counter()), os.kill(os.getpid(), signal.SIGINT)))
        timer.start()
        try:
            call()
            print(name, "finished")
        except KeyboardInterrupt:
            print(name, "interrupted", time.perf_counter() - sent[0])
        timer.join()
    # Still usable.
    zn.cartesian_to_spherical_bulk(a[:10], a[:10], a[:10], out=out[:, :10].copy())
    print("ok", cloud.project_max_radius_per_pa_bin(o, e, no, 0.0, 360.0, 1.0).bin_count)
    """
)


def test_ctrl_c_stops_long_calls_quickly():
    done = subprocess.run([sys.executable, "-c", CTRL_C], capture_output=True, text=True, timeout=300)
    lines = done.stdout.split("\n")
    assert done.returncode == 0, done.stderr
    assert "ok 360" in lines
    for name in ("spherical", "limb"):
        (line,) = [ln for ln in lines if ln.startswith(name + " ")]
        word, delay = line.split()[1:]
        assert word == "interrupted" and float(delay) < 0.2, line
