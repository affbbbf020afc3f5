"""Astrological frames: house cusps, the Placidian direction matrix, the
harmogram trace batch.

Prints times and ratios (peer time / ours; above 1 means we are faster) for
  - calculate_houses_cusps with Placidus and Koch vs pyswisseph's houses_armc,
    per call;
  - compute_placidian_arcs_matrix for N = 200 points, with a list result and
    with out=, vs a Python loop over compute_placidian_pair_arcs (N x N
    calls), and the throughput of 2 threads over 1 thread for both matrices,
    with lists and with out=;
  - harmogram_trace_batch for 10^4 samples vs the same arithmetic in NumPy
    (arrays over samples, pairs and harmonics).
Each pair is warmed and timed as the best of the same number of interleaved
runs. The thread ratios are wall-clock throughputs; each is printed beside a
lock-free calibration (the same ratio for native work that releases the
interpreter lock), which tells what two threads can reach on the machine.
"""

from __future__ import annotations

import math
import random

import numpy as np

from common import RATIO_NOTE, THREAD_NOTE, calibrated_thread_ratio, interleaved_best, ratio, thread_line

import _zerin_native as zn


def bench_houses() -> None:
    import swisseph as swe

    rng = random.Random(1)
    charts = [(rng.uniform(0.0, 360.0), rng.uniform(-60.0, 60.0), 23.4392911) for _ in range(5000)]
    for system in ("P", "K"):
        code = system.encode()

        def ours():
            for armc, lat, eps in charts:
                zn.calculate_houses_cusps(armc, eps, lat, 0.0, 0.0, system)
            return len(charts)

        def peer():
            for armc, lat, eps in charts:
                swe.houses_armc(armc, lat, eps, code)
            return len(charts)

        (t_ours, n), (t_peer, _) = interleaved_best([ours, peer], 5)
        t_ours, t_peer = t_ours / n, t_peer / n
        print(f"houses {system}: ours {t_ours * 1e6:7.2f} us/call, pyswisseph houses_armc "
              f"{t_peer * 1e6:7.2f} us/call, ratio {ratio(t_peer, t_ours):6.2f}x")


def speculum_points(n: int):
    rng = random.Random(2)
    points = []
    for k in range(n):
        dsa = rng.uniform(40.0, 140.0)
        ha = rng.uniform(-180.0, 180.0)
        nsa = 180.0 - dsa
        f = ha / dsa if abs(ha) <= dsa else math.copysign(1.0 + (abs(ha) - dsa) / nsa, ha)
        points.append(zn.NativeSpeculumPoint(name=f"p{k}", ra=rng.uniform(0.0, 360.0), dec=rng.uniform(-25.0, 25.0),
                                             ha=ha, dsa=dsa, nsa=nsa, upper=abs(ha) <= dsa, f=f,
                                             is_eastern=ha < 0.0))
    return points


def bench_matrix() -> None:
    points = speculum_points(200)

    def ours():
        zn.compute_placidian_arcs_matrix(points)
        return 1

    def loop():
        pair = zn.compute_placidian_pair_arcs
        [[(0.0, 0.0) if i == j else pair(s, p) for j, p in enumerate(points)] for i, s in enumerate(points)]
        return 1

    out = np.empty((200, 200, 2))

    def ours_out():
        zn.compute_placidian_arcs_matrix(points, out=out)
        return 1

    (t_ours, _), (t_out, _), (t_loop, _) = interleaved_best([ours, ours_out, loop], 3)
    print(f"Placidian matrix N=200: ours {t_ours * 1e3:7.2f} ms (list), {t_out * 1e3:7.2f} ms (out=), "
          f"Python loop of pair calls {t_loop * 1e3:7.2f} ms")
    print(f"  ratio, list result  {ratio(t_loop, t_ours):6.1f}x")
    print(f"  ratio, out=         {ratio(t_loop, t_out):6.1f}x   (aim >= 10x)")

    # The arithmetic runs with the interpreter lock released; building the
    # N x N result tuples needs the lock. The Placidian arithmetic is a few
    # flops per pair, so result building dominates there; the under-pole
    # arithmetic (tangents, arcsines) is heavier.
    big = speculum_points(400)
    calls = 4
    buffers = {}

    def into(name):
        # One (N, N, 2) buffer per thread: out= keeps the lock only for the checks.
        import threading
        key = (name, threading.get_ident())
        if key not in buffers:
            buffers[key] = np.empty((len(big), len(big), 2))
        return buffers[key]

    for name, matrix in (("Placidian", lambda: zn.compute_placidian_arcs_matrix(big)),
                         ("under-pole R", lambda: zn.compute_under_pole_arcs_matrix(big, 40.0, "R")),
                         ("Placidian out= (aim >= 1.6x)",
                          lambda: zn.compute_placidian_arcs_matrix(big, out=into("P"))),
                         ("under-pole R out= (aim >= 1.6x)",
                          lambda: zn.compute_under_pole_arcs_matrix(big, 40.0, "R", out=into("R")))):
        def work(matrix=matrix):
            for _ in range(calls):
                matrix()

        print(thread_line(f"{name} matrix N=400, {calls} calls per thread", *calibrated_thread_ratio(work)))


def numpy_trace(sources, h0, harmonics, intensity):
    """The trace batch for one set of longitudes (unordered pairs, means) in
    NumPy: the totals, and the amplitude and phase of every component."""
    lons = np.asarray(sources)
    i, j = np.triu_indices(lons.shape[1], 1)
    angles = np.radians(np.mod(lons[:, i] - lons[:, j], 360.0)[:, :, None] * np.asarray(harmonics, dtype=float))
    x, y = np.cos(angles).mean(axis=1), np.sin(angles).mean(axis=1)
    amplitude, phase = np.hypot(x, y), np.mod(np.degrees(np.arctan2(y, x)), 360.0)
    a, p = np.array([c[1] for c in intensity]), np.radians([c[2] for c in intensity])
    return h0 + 2.0 * (x * (a * np.cos(p)) - y * (a * np.sin(p))).sum(axis=1), amplitude, phase


def bench_trace() -> None:
    rng = random.Random(3)
    h0, spectrum = zn.harmogram_intensity_components(4, 1, 12, 720, "cosine_bell", 40.0, True,
                                                     "equated_to_harmonic_one")
    harmonics = [c[0] for c in spectrum]
    sources = [[rng.uniform(0.0, 360.0) for _ in range(10)] for _ in range(10_000)]

    (t_ours, (totals, _)), (t_numpy, (expected, _, _)) = interleaved_best([
        lambda: zn.harmogram_trace_batch(sources, [], True, False, False, False, h0, harmonics, spectrum),
        lambda: numpy_trace(sources, h0, harmonics, spectrum)], 3)
    gap = float(np.max(np.abs(np.array(totals) - expected)))
    print(f"harmogram trace 10^4 samples x 45 pairs x 12 harmonics: ours {t_ours * 1e3:8.2f} ms, "
          f"NumPy {t_numpy * 1e3:8.2f} ms, ratio {ratio(t_numpy, t_ours):6.2f}x (largest difference {gap:.1e})")


def main() -> None:
    print(RATIO_NOTE)
    print(THREAD_NOTE)
    bench_houses()
    bench_matrix()
    bench_trace()


if __name__ == "__main__":
    main()
