"""Position requests over the DE421 segments: the SPK handle against CSPICE and jplephem.

Prints nanoseconds per request and how many times faster the handle's batch is.
    .venv/bin/python benchmarks/bench_spk_handle.py [REQUESTS]
"""

from __future__ import annotations

import random
import sys
import time
from pathlib import Path

import numpy as np
import spiceypy
import skyfield_data
from jplephem.spk import SPK

import _zerin_native as zn

J2000 = 2451545.0
DAY = 86400.0


def best_of(repeats, fn):
    best = float("inf")
    result = None
    for _ in range(repeats):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


def main() -> None:
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    path = str(Path(skyfield_data.get_skyfield_data_path()) / "de421.bsp")
    handle = zn.open_spk_kernel(path)
    segments = []
    for summary in handle.catalog()["summaries"]:
        start_et, end_et, target, center, _frame, data_type, start_i, end_i = summary["descriptor"]
        segments.append((target, center, start_i, end_i, data_type))

    # Epochs 1950-2050 TDB, segments drawn at random.
    rng = random.Random(2024)
    picks = [(rng.choice(segments), 2433282.5 + 36525.0 * rng.random()) for _ in range(count)]
    requests = [(s[2], s[3], s[4], jd) for s, jd in picks]

    t_zn, positions = best_of(5, lambda: handle.batch_segment_position_requests(requests))
    t_single, _ = best_of(1, lambda: [handle.segment_position(s[2], s[3], s[4], jd) for s, jd in picks])

    spiceypy.furnsh(path)
    spkgps = spiceypy.spkgps
    cspice_args = [(s[0], (jd - J2000) * DAY, s[1]) for s, jd in picks]
    t_cspice, cspice = best_of(1, lambda: [spkgps(t, et, "J2000", c)[0] for t, et, c in cspice_args])
    spiceypy.kclear()

    kernel = SPK.open(path)
    jpl_segments = {(s.target, s.center): s for s in kernel.segments}
    t_jpl, jpl = best_of(1, lambda: [jpl_segments[s[0], s[1]].compute(jd) for s, jd in picks])

    # jplephem's vectorised form: one array call per segment (requests grouped first).
    groups: dict[tuple[int, int], list[int]] = {}
    for k, (s, _jd) in enumerate(picks):
        groups.setdefault((s[0], s[1]), []).append(k)
    epochs = np.array([jd for _s, jd in picks])

    def jpl_vectorised():
        out = np.empty((count, 3))
        for key, rows in groups.items():
            out[rows] = jpl_segments[key].compute(epochs[rows]).T
        return out

    t_jplv, _ = best_of(3, jpl_vectorised)
    kernel.close()

    ours = np.array(positions)
    worst_cspice = float(np.max(np.abs(ours - np.array(cspice)) / np.maximum(1.0, np.linalg.norm(ours, axis=1))[:, None]))
    worst_jpl = float(np.max(np.abs(ours - np.array(jpl)) / np.maximum(1.0, np.linalg.norm(ours, axis=1))[:, None]))

    def ns(t):
        return t / count * 1e9

    print(f"{count} position requests over {len(segments)} DE421 segments (1950-2050 TDB)")
    print(f"  handle batch_segment_position_requests : {ns(t_zn):9.1f} ns/request")
    print(f"  handle segment_position (Python loop)  : {ns(t_single):9.1f} ns/request")
    print(f"  SpiceyPy spkgps (Python loop)          : {ns(t_cspice):9.1f} ns/request  ratio {t_cspice / t_zn:6.1f}x")
    print(f"  jplephem compute (Python loop)         : {ns(t_jpl):9.1f} ns/request  ratio {t_jpl / t_zn:6.1f}x")
    print(f"  jplephem compute (grouped arrays)      : {ns(t_jplv):9.1f} ns/request  ratio {t_jplv / t_zn:6.1f}x")
    print(f"  largest relative difference: CSPICE {worst_cspice:.2e}, jplephem {worst_jpl:.2e}")


if __name__ == "__main__":
    main()
