"""Lunar limb arrays: the bulk functions with out= against the NumPy
expression of the same arithmetic on the same arrays, and the limb maxima of
a built cloud against the NumPy pipeline.

Prints NumPy time / ours (above 1: we are faster) beside each aim. Both sides
are warmed and timed as the best of the same number of interleaved repeats.
"""

from __future__ import annotations

import time

import numpy as np

import _zerin_native as zn
from common import RATIO_NOTE

N = 1_000_000
REPEATS = 7
BINS = 3600
WIDTH = 360.0 / BINS


def interleaved(ours, peer, repeats=REPEATS):
    """Best times of ours() and peer(), run alternately after one warm-up each."""
    ours()
    peer()
    best_ours = best_peer = float("inf")
    for _ in range(repeats):
        t = time.perf_counter()
        ours()
        best_ours = min(best_ours, time.perf_counter() - t)
        t = time.perf_counter()
        peer()
        best_peer = min(best_peer, time.perf_counter() - t)
    return best_ours, best_peer


def main() -> None:
    print(RATIO_NOTE)
    rng = np.random.default_rng(1)
    v = rng.normal(size=(3, N))
    v /= np.sqrt((v * v).sum(axis=0))
    r = 1737.4 + 3.0 * np.cos(3 * np.arctan2(v[1], v[0]))
    x, y, z = v * r
    ref = (0.3, -0.8, 0.52)
    vref = zn.Vec3(*ref)
    pa = np.degrees(np.arctan2(x, y)) % 360.0
    lon = np.degrees(np.arctan2(y, x))
    lat = np.degrees(np.arcsin(z / np.sqrt(z * z + (x * x + y * y))))
    bins = np.asarray(zn.bin_by_position_angle(pa, 0.0, WIDTH), dtype=np.int32)
    radius = np.hypot(x, y)
    o3 = np.empty((3, N))
    o1 = np.empty(N)
    oi = np.empty(N, np.int64)
    oi2 = np.empty(N, np.int64)

    def np_normalize():
        n = np.sqrt(z * z + (x * x + y * y))
        small = n < 1e-15
        return np.where(small, 0.0, x / n), np.where(small, 0.0, y / n), np.where(small, 0.0, z / n)

    def np_spherical():
        n = np.sqrt(z * z + (x * x + y * y))
        return np.degrees(np.arctan2(y, x)), np.degrees(np.arcsin(np.clip(z / n, -1, 1))), n

    def np_project():
        h = z * ref[2] + (x * ref[0] + y * ref[1])
        return x - h * ref[0], y - h * ref[1], z - h * ref[2]

    def np_s2c():
        la, lo = np.radians(lat), np.radians(lon)
        horizontal = np.cos(la) * radius
        return np.cos(lo) * horizontal, np.sin(lo) * horizontal, np.sin(la) * radius

    def np_max_per_bin():
        out = np.full(BINS + 1, -np.inf)
        np.maximum.at(out, bins, radius)
        return out

    rows = [
        ("normalize_vectors_bulk", 2.0, lambda: zn.normalize_vectors_bulk(x, y, z, out=o3), np_normalize),
        ("dot_product_bulk", 2.0, lambda: zn.dot_product_bulk(x, y, z, vref, out=o1),
         lambda: z * ref[2] + (x * ref[0] + y * ref[1])),
        ("cross_product_bulk", 2.0, lambda: zn.cross_product_bulk(x, y, z, vref, out=o3),
         lambda: (y * ref[2] - z * ref[1], z * ref[0] - x * ref[2], x * ref[1] - y * ref[0])),
        ("project_onto_plane_bulk", 1.0, lambda: zn.project_onto_plane_bulk(x, y, z, vref, out=o3), np_project),
        ("cartesian_to_spherical_bulk", 2.0, lambda: zn.cartesian_to_spherical_bulk(x, y, z, out=o3), np_spherical),
        ("spherical_to_cartesian_bulk", 1.0, lambda: zn.spherical_to_cartesian_bulk(lon, lat, radius, out=o3),
         np_s2c),
        ("normalize_longitude_bulk", 1.0, lambda: zn.normalize_longitude_bulk(pa, out=o1),
         lambda: np.mod(pa + 180.0, 360.0) - 180.0),
        ("bin_by_position_angle", 1.0, lambda: zn.bin_by_position_angle(pa, 10.0, WIDTH, out=oi),
         lambda: np.round((np.mod(pa - 10.0 + 180.0, 360.0) - 180.0) / WIDTH).astype(np.int64)),
        ("select_max_radius_per_bin", 1.0,
         lambda: zn.select_max_radius_per_bin(bins, radius, out_bins=oi, out_radii_km=o1, out_point_indices=oi2),
         np_max_per_bin),
        ("lexsort_by_bin_and_radius", 1.0, lambda: zn.lexsort_by_bin_and_radius(bins, radius, out=oi),
         lambda: np.lexsort((radius, bins))),
    ]
    print(f"bulk functions with out=, {N} points, NumPy float64 inputs (ms):")
    for name, aim, ours, peer in rows:
        t_ours, t_peer = interleaved(ours, peer)
        ratio = t_peer / t_ours
        print(f"  {name:28s} numpy {t_peer * 1e3:7.2f}  ours {t_ours * 1e3:7.2f}  numpy/ours = {ratio:5.2f}"
              f"  (aim >= {aim:.1f}: {'met' if ratio >= aim else 'NOT met'})")

    # Limb maxima of a built cloud (10^6 points, 3600 bins) vs the NumPy pipeline.
    cloud = zn.LolaPointCloud(x, y, z)
    east, north = np.array([0.0, 1.0, 0.0]), np.array([0.0, 0.0, 1.0])
    ve, vn, vo = zn.Vec3(0, 1, 0), zn.Vec3(0, 0, 1), zn.Vec3(1, 0, 0)

    def np_limb():
        e = (x * east[0] + y * east[1]) + z * east[2]
        n = (x * north[0] + y * north[1]) + z * north[2]
        rho = np.hypot(e, n)
        p = np.degrees(np.arctan2(e, n)) % 360.0
        j = np.minimum((p / WIDTH).astype(np.int64), BINS - 1)
        out = np.full(BINS, -np.inf)
        np.maximum.at(out, j, rho)
        return out

    t_ours, t_peer = interleaved(lambda: cloud.project_max_radius_per_pa_bin(vo, ve, vn, 0.0, 360.0, WIDTH), np_limb)
    ratio = t_peer / t_ours
    print(f"limb maxima, {N} points, {BINS} bins, cloud built: numpy {t_peer * 1e3:.1f} ms, ours "
          f"{t_ours * 1e3:.1f} ms, numpy/ours = {ratio:.2f} (aim >= 3: {'met' if ratio >= 3 else 'NOT met'})")

    # The interval enclosure, 30 coefficients.
    coefficients = list(np.random.default_rng(3).normal(size=30))
    argument = [0.29, 0.31, 0.9, 1.1, 0.3, 0.3, 0.01]
    calls = 20_000
    best = float("inf")
    for _ in range(REPEATS):
        t = time.perf_counter()
        for _ in range(calls):
            zn._marriage_chebyshev_enclosure(coefficients, argument, True)
        best = min(best, time.perf_counter() - t)
    print(f"interval enclosure, 30 coefficients: {best / calls * 1e6:.1f} us per call (15.7 us before)")


if __name__ == "__main__":
    main()
