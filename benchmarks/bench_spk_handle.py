"""Position requests over the DE421 segments: the SPK handle against CSPICE and jplephem.

Prints nanoseconds per request and the ratios peer time / ours (above 1: we are
faster), each form against its like: the handle's batch call against jplephem's
array call (requests grouped by segment), and the handle's single-position call
against SpiceyPy's and jplephem's, one Python call per request.
    .venv/bin/python benchmarks/bench_spk_handle.py [REQUESTS]
"""

from __future__ import annotations

import random
import sys

import numpy as np
import spiceypy
from jplephem.spk import SPK

import _zerin_native as zn
from common import RATIO_NOTE, de421_path, interleaved_best, ratio

J2000 = 2451545.0
DAY = 86400.0
REPEATS = 3


def main() -> None:
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    path = de421_path()
    handle = zn.open_spk_kernel(path)
    segments = []
    for summary in handle.catalog()["summaries"]:
        start_et, end_et, target, center, _frame, data_type, start_i, end_i = summary["descriptor"]
        segments.append((target, center, start_i, end_i, data_type))

    # Epochs 1950-2050 TDB, segments drawn at random.
    rng = random.Random(2024)
    picks = [(rng.choice(segments), 2433282.5 + 36525.0 * rng.random()) for _ in range(count)]
    requests = [(s[2], s[3], s[4], jd) for s, jd in picks]

    # Input conversion alone: a malformed last request fails after every other
    # request has been converted and before anything is evaluated.
    def convert_only():
        try:
            handle.batch_segment_position_requests(requests + [(0, 0, 0)])
        except RuntimeError:
            pass

    spiceypy.furnsh(path)
    spkgps = spiceypy.spkgps
    cspice_args = [(s[0], (jd - J2000) * DAY, s[1]) for s, jd in picks]
    kernel = SPK.open(path)
    jpl_segments = {(s.target, s.center): s for s in kernel.segments}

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

    # Every form warmed (segments loaded on both sides), then the same number
    # of interleaved repeats.
    (t_zn, positions), (t_convert, _), (t_jplv, _), (t_single, _), (t_cspice, cspice), (t_jpl, jpl) = \
        interleaved_best([
            lambda: handle.batch_segment_position_requests(requests),
            convert_only,
            jpl_vectorised,
            lambda: [handle.segment_position(s[2], s[3], s[4], jd) for s, jd in picks],
            lambda: [spkgps(t, et, "J2000", c)[0] for t, et, c in cspice_args],
            lambda: [jpl_segments[s[0], s[1]].compute(jd) for s, jd in picks],
        ], REPEATS)
    spiceypy.kclear()
    kernel.close()

    ours = np.array(positions)
    worst_cspice = float(np.max(np.abs(ours - np.array(cspice)) / np.maximum(1.0, np.linalg.norm(ours, axis=1))[:, None]))
    worst_jpl = float(np.max(np.abs(ours - np.array(jpl)) / np.maximum(1.0, np.linalg.norm(ours, axis=1))[:, None]))

    def ns(t):
        return t / count * 1e9

    print(RATIO_NOTE)
    print(f"{count} position requests over {len(segments)} DE421 segments (1950-2050 TDB); "
          f"each form warmed, best of {REPEATS} interleaved runs")
    print("  one call for all requests (array forms):")
    print(f"    handle batch_segment_position_requests : {ns(t_zn):9.1f} ns/request")
    print(f"      of which input conversion            : {ns(t_convert):9.1f} ns/request")
    print(f"    jplephem compute (grouped arrays)      : {ns(t_jplv):9.1f} ns/request  "
          f"ratio {ratio(t_jplv, t_zn):6.1f}x")
    print("  one Python call per request (single positions):")
    print(f"    handle segment_position                : {ns(t_single):9.1f} ns/request")
    for label, t in [("SpiceyPy spkgps", t_cspice), ("jplephem compute", t_jpl)]:
        print(f"    {label:38s} : {ns(t):9.1f} ns/request  ratio {ratio(t, t_single):6.1f}x")
    print(f"  largest relative difference: CSPICE {worst_cspice:.2e}, jplephem {worst_jpl:.2e}")


if __name__ == "__main__":
    main()
