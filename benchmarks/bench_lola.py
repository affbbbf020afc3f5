"""Lunar limb profile: native kernels vs the equivalent NumPy pipelines.

Prints NumPy time / ours (above 1 = we are faster) for
  - the limb maxima of 10^6 points in 3600 position-angle bins
    (LolaPointCloud built from the arrays + project_max_radius_per_pa_bin, vs
    NumPy: projection, hypot, arctan2, binning, np.maximum.at), with NumPy
    arrays and with lists as inputs;
  - the bulk kernels on 10^6 points;
then the peak memory of the limb maxima over the input arrays, and the
throughput of two threads projecting two clouds over one thread, beside a
lock-free calibration (the same ratio for native work that releases the
interpreter lock). Each pair is warmed and timed as the best of the same
number of interleaved runs.
"""

from __future__ import annotations

import math
import subprocess
import sys
from pathlib import Path

import numpy as np

import _zerin_native as zn
from common import RATIO_NOTE, THREAD_NOTE, calibrated_thread_ratio, interleaved_best, ratio, thread_line

N = 1_000_000
BINS = 3600
WIDTH = 360.0 / BINS


def lunar_cloud(n, seed=1):
    rng = np.random.default_rng(seed)
    v = rng.normal(size=(3, n))
    v /= np.sqrt((v * v).sum(axis=0))
    r = 1737.4 + 3.0 * np.cos(3 * np.arctan2(v[1], v[0])) * np.sqrt(1 - v[2] ** 2)
    return v[0] * r, v[1] * r, v[2] * r


def basis():
    lon, lat = math.radians(30.0), math.radians(-5.0)
    o = np.array([math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat)])
    north = np.array([0.0, 0.0, 1.0]) - o[2] * o
    north /= np.linalg.norm(north)
    east = np.cross(north, o)
    return o, east / np.linalg.norm(east), north


def numpy_limb(x, y, z, east, north):
    e = (x * east[0] + y * east[1]) + z * east[2]
    n = (x * north[0] + y * north[1]) + z * north[2]
    rho = np.hypot(e, n)
    pa = np.degrees(np.arctan2(e, n)) % 360.0
    j = np.minimum((pa / WIDTH).astype(np.int64), BINS - 1)
    out = np.full(BINS, -np.inf)
    np.maximum.at(out, j, rho)
    return out


MEMORY_PROBE = """
import sys
import numpy as np
import _zerin_native as zn
sys.path.insert(0, sys.argv[1])
from bench_lola import N, WIDTH, basis, lunar_cloud

def status(key):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(key))

x, y, z = lunar_cloud(N)
o, e, n = (zn.Vec3(*map(float, v)) for v in basis())
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # reset the high-water mark to the current resident size
before = status("VmRSS:")
zn.LolaPointCloud(x, y, z).project_max_radius_per_pa_bin(o, e, n, 0.0, 360.0, WIDTH)
print(status("VmHWM:") - before, x.nbytes * 3)
"""


def peak_memory_ratio():
    """Peak resident memory of cloud + limb maxima over the input arrays, in
    a fresh interpreter (freed blocks of earlier runs would hide the peak)."""
    here = str(Path(__file__).resolve().parent)
    out = subprocess.run([sys.executable, "-c", MEMORY_PROBE, here], capture_output=True, text=True, check=True)
    grown, inputs = map(int, out.stdout.split())
    return grown, inputs


def main() -> None:
    print(RATIO_NOTE)
    print(THREAD_NOTE)
    x, y, z = lunar_cloud(N)
    o, east, north = basis()
    vo, ve, vn = (zn.Vec3(*map(float, v)) for v in (o, east, north))
    xl, yl, zl = x.tolist(), y.tolist(), z.tolist()

    def ours(a, b, c):
        return lambda: zn.LolaPointCloud(a, b, c).project_max_radius_per_pa_bin(vo, ve, vn, 0.0, 360.0, WIDTH)

    cloud = zn.LolaPointCloud(x, y, z)
    timings = interleaved_best([
        lambda: cloud.project_max_radius_per_pa_bin(vo, ve, vn, 0.0, 360.0, WIDTH),
        lambda: numpy_limb(x, y, z, east, north),
        ours(x, y, z),
        lambda: numpy_limb(np.array(xl), np.array(yl), np.array(zl), east, north),
        ours(xl, yl, zl)], 5)
    project_only, t_np, t_arr, t_np_list, t_list = (t for t, _ in timings)
    print(f"limb maxima, {N} points, {BINS} bins (ms): numpy {t_np * 1e3:.1f}, ours {t_arr * 1e3:.1f} "
          f"(projection alone {project_only * 1e3:.1f})")
    print(f"  array inputs: numpy/ours = {ratio(t_np, t_arr):.2f} "
          f"(cloud already built: {ratio(t_np, project_only):.2f}, aim >= 3: "
          f"{'met' if ratio(t_np, project_only) >= 3.0 else 'NOT met'})")
    print(f"  list inputs:  numpy/ours = {ratio(t_np_list, t_list):.2f} (numpy {t_np_list * 1e3:.1f} ms, "
          f"ours {t_list * 1e3:.1f} ms)")

    pa = np.degrees(np.arctan2(x, y)) % 360.0
    bins = np.asarray(zn.bin_by_position_angle(pa, 0.0, WIDTH), dtype=np.int32)
    radius = np.hypot(x, y)
    r = o
    kernels = [
        ("normalize_vectors_bulk", lambda: zn.normalize_vectors_bulk(x, y, z),
         lambda: (lambda n: (x / n, y / n, z / n))(np.sqrt(z * z + (x * x + y * y)))),
        ("dot_product_bulk", lambda: zn.dot_product_bulk(x, y, z, vo),
         lambda: z * r[2] + (x * r[0] + y * r[1])),
        ("cartesian_to_spherical_bulk", lambda: zn.cartesian_to_spherical_bulk(x, y, z),
         lambda: (lambda n: (np.degrees(np.arctan2(y, x)), np.degrees(np.arcsin(np.clip(z / n, -1, 1))), n))(
             np.sqrt(z * z + (x * x + y * y)))),
        ("normalize_longitude_bulk", lambda: zn.normalize_longitude_bulk(pa),
         lambda: np.mod(pa + 180.0, 360.0) - 180.0),
        ("bin_by_position_angle", lambda: zn.bin_by_position_angle(pa, 10.0, WIDTH),
         lambda: np.round((np.mod(pa - 10.0 + 180.0, 360.0) - 180.0) / WIDTH).astype(np.int32)),
        ("select_max_radius_per_bin", lambda: zn.select_max_radius_per_bin(bins, radius),
         lambda: np.maximum.at(np.full(BINS + 1, -np.inf), bins, radius)),
        ("lexsort_by_bin_and_radius", lambda: zn.lexsort_by_bin_and_radius(bins, radius),
         lambda: np.lexsort((radius, bins))),
    ]
    # The Python side of these calls (reading the inputs, building one float
    # object per output element) dominates: the results are lists.
    print(f"bulk kernels, {N} points, NumPy array inputs, list outputs (ms):")
    for name, native, numpy_fn in kernels:
        (t_ours, _), (t_numpy, _) = interleaved_best([native, numpy_fn], 3)
        print(f"  {name:28s} numpy {t_numpy * 1e3:7.1f}  ours {t_ours * 1e3:7.1f}  "
              f"numpy/ours = {ratio(t_numpy, t_ours):.2f}")

    grown, inputs = peak_memory_ratio()
    print(f"peak memory of cloud + limb maxima: {grown / 2**20:.1f} MiB = {grown / inputs:.2f} x the input arrays")

    clouds = [zn.LolaPointCloud(*lunar_cloud(N, seed)) for seed in (2, 3)]

    def project(c):
        for _ in range(3):
            c.project_max_radius_per_pa_bin(vo, ve, vn, 0.0, 360.0, WIDTH)

    print(thread_line("two clouds, 3 projections each", *calibrated_thread_ratio([lambda c=c: project(c) for c in clouds])))


if __name__ == "__main__":
    main()
