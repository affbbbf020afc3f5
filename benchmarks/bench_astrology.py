"""Astrological frames: house cusps, the Placidian direction matrix, the
harmogram trace batch.

Prints times and ratios (peer time / ours; above 1 means we are faster) for
  - calculate_houses_cusps with Placidus and Koch vs pyswisseph's houses_armc,
    per call;
  - compute_placidian_arcs_matrix for N = 200 points vs a Python loop over
    compute_placidian_pair_arcs (N x N calls), and the throughput of 2 threads
    over 1 thread;
  - harmogram_trace_batch for 10^4 samples vs the same arithmetic in a pure
    Python loop.
The thread ratios are wall-clock throughputs and need idle cores to mean
anything.
"""

from __future__ import annotations

import math
import random

from common import RATIO_NOTE, THREAD_NOTE, best_per_unit, ratio, thread_scaling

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

        t_ours, t_peer = best_per_unit(ours), best_per_unit(peer)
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

    t_ours, t_loop = best_per_unit(ours), best_per_unit(loop, 3)
    print(f"Placidian matrix N=200: ours {t_ours * 1e3:7.2f} ms, Python loop of pair calls "
          f"{t_loop * 1e3:7.2f} ms, ratio {ratio(t_loop, t_ours):6.1f}x")

    # The arithmetic runs with the interpreter lock released; building the
    # N x N result tuples needs the lock. The Placidian arithmetic is a few
    # flops per pair, so result building dominates there; the under-pole
    # arithmetic (tangents, arcsines) is heavier.
    big = speculum_points(400)
    calls = 4
    for name, matrix in (("Placidian", lambda: zn.compute_placidian_arcs_matrix(big)),
                         ("under-pole R", lambda: zn.compute_under_pole_arcs_matrix(big, 40.0, "R"))):
        def work(matrix=matrix):
            for _ in range(calls):
                matrix()

        one, two = thread_scaling(work, calls, 2)
        print(f"{name} matrix N=400: 1 thread {one:6.2f} calls/s, 2 threads {two:6.2f} calls/s, "
              f"thread ratio {two / one:.2f}")


def python_trace(sources, h0, harmonics, intensity):
    """The trace batch for one set of longitudes (unordered pairs, means)."""
    d2r = math.pi / 180.0
    vectors = [(a * math.cos(p * d2r), a * math.sin(p * d2r)) for _, a, p in intensity]
    totals = []
    for lons in sources:
        diffs = [(lons[a] - lons[b]) % 360.0 for a in range(len(lons)) for b in range(a + 1, len(lons))]
        w = 1.0 / len(diffs)
        total = h0
        for k, h in enumerate(harmonics):
            x = w * sum(math.cos(d * h * d2r) for d in diffs)
            y = w * sum(math.sin(d * h * d2r) for d in diffs)
            math.hypot(x, y)
            math.atan2(y, x)
            total += 2.0 * (vectors[k][0] * x - vectors[k][1] * y)
        totals.append(total)
    return totals


def bench_trace() -> None:
    rng = random.Random(3)
    h0, spectrum = zn.harmogram_intensity_components(4, 1, 12, 720, "cosine_bell", 40.0, True,
                                                     "equated_to_harmonic_one")
    harmonics = [c[0] for c in spectrum]
    sources = [[rng.uniform(0.0, 360.0) for _ in range(10)] for _ in range(10_000)]

    def ours():
        zn.harmogram_trace_batch(sources, [], True, False, False, False, h0, harmonics, spectrum)
        return 1

    def loop():
        python_trace(sources, h0, harmonics, spectrum)
        return 1

    t_ours, t_loop = best_per_unit(ours, 3), best_per_unit(loop, 1)
    print(f"harmogram trace 10^4 samples x 45 pairs x 12 harmonics: ours {t_ours * 1e3:8.2f} ms, "
          f"Python loop {t_loop * 1e3:8.2f} ms, ratio {ratio(t_loop, t_ours):6.1f}x")


def main() -> None:
    print(RATIO_NOTE)
    print(THREAD_NOTE)
    bench_houses()
    bench_matrix()
    bench_trace()


if __name__ == "__main__":
    main()
