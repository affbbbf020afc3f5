"""Array forms of the kernel and evaluator batches on DE421 (skyfield-data).

- evaluate_batch(out=) vs jplephem compute_and_differentiate on the same
  epoch array (aim >= 5x), 1e5 and 1e6 epochs;
- spk_chebyshev_series_bulk_evaluate(out=, rates_out=) vs NumPy chebval on
  ready (gathered) coefficient arrays (aim >= 10x);
- batch_segment_position_requests with an (n, 3) int table, jd= and out= vs
  jplephem compute on the requests grouped by segment (aim >= 3x);
- two threads vs one for evaluate_batch(out=), beside a lock-free hashlib
  calibration (aim >= 1.6x where the calibration reaches >= 1.8x);
- peak memory of a 1e6-epoch evaluate_batch(out=) in a fresh subprocess
  (aim: the output plus under 1 MB).
"""

from __future__ import annotations

import subprocess
import sys
import textwrap

import numpy as np
from jplephem.spk import SPK
from numpy.polynomial import chebyshev as C

import _zerin_native as zn
from common import RATIO_NOTE, THREAD_NOTE, best_seconds, calibration_scaling, de421_path, ratio, thread_scaling


def row(label, peer, ours, aim):
    r = ratio(peer, ours)
    print(f"{label:<58} peer {peer * 1e3:9.2f} ms  ours {ours * 1e3:9.2f} ms  ratio {r:6.2f}  aim >= {aim}  "
          f"{'met' if r >= aim else 'NOT met'}")


def evaluate_batch_vs_jplephem(path, kernel):
    seg = kernel[3, 399]
    ev = zn.load_spk_segment_evaluator(path, seg.start_i, seg.end_i, True, seg.data_type)
    rng = np.random.default_rng(1)
    for n in (100_000, 1_000_000):
        epochs = np.sort(rng.uniform(seg.start_jd + 1, seg.end_jd - 1, n))
        out = np.empty((n, 6))
        seg.compute_and_differentiate(epochs[:10])
        ours = best_seconds(lambda: ev.evaluate_batch(epochs, out=out), 3)
        peer = best_seconds(lambda: seg.compute_and_differentiate(epochs), 3)
        row(f"evaluate_batch(out=) Earth wrt EMB, {n:.0e} epochs", peer, ours, 5)
    return ev


def bulk_vs_chebval(path, kernel):
    seg = kernel[3, 301]
    payload = zn.read_spk_chebyshev_segment_payload(path, seg.start_i, seg.end_i, True, seg.data_type)
    series = np.array(payload["coefficients"])  # records x 3 x n, highest degree first
    rng = np.random.default_rng(2)
    n = 1_000_000
    idx = rng.integers(0, len(series), n).astype(np.int32)
    s = rng.uniform(-1, 1, n)
    scales = np.full(n, 1.0 / payload["intlen"])
    out, rates_out = np.empty((n, 3)), np.empty((n, 3))
    ready = np.ascontiguousarray(series[idx][:, :, ::-1].transpose(2, 1, 0))  # (ncoef, 3, n), T0 first
    ready_d = C.chebder(ready)
    ours_v = best_seconds(lambda: zn.spk_chebyshev_series_bulk_evaluate(series, idx, s, scales, False, out=out), 3)
    peer_v = best_seconds(lambda: C.chebval(s, ready, tensor=False), 3)
    row("spk_chebyshev_series_bulk_evaluate(out=) values, 1e6", peer_v, ours_v, 10)
    ours_r = best_seconds(lambda: zn.spk_chebyshev_series_bulk_evaluate(series, idx, s, scales, True, out=out,
                                                                        rates_out=rates_out), 3)
    peer_r = best_seconds(lambda: (C.chebval(s, ready, tensor=False), C.chebval(s, ready_d, tensor=False) * scales), 3)
    row("spk_chebyshev_series_bulk_evaluate(out=, rates_out=), 1e6", peer_r, ours_r, 10)


def requests_vs_grouped(path, kernel):
    handle = zn.open_spk_kernel(path)
    pairs = [(0, 1), (0, 3), (3, 399), (3, 301), (0, 10), (0, 4), (0, 5)]
    segs = [kernel[p] for p in pairs]
    rng = np.random.default_rng(3)
    n = 700_000
    which = np.sort(rng.integers(0, len(segs), n))
    lo = max(sg.start_jd for sg in segs) + 1
    hi = min(sg.end_jd for sg in segs) - 1
    jd = rng.uniform(lo, hi, n)
    keys = np.array([(sg.start_i, sg.end_i, sg.data_type) for sg in segs], dtype=np.int32)[which]
    out = np.empty((n, 3))
    groups = [(segs[k], np.flatnonzero(which == k)) for k in range(len(segs))]
    grouped_jd = [(sg, jd[ix]) for sg, ix in groups]
    for sg in segs:
        sg.compute(jd[:2])

    def peer():
        for sg, t in grouped_jd:
            sg.compute(t)

    ours = best_seconds(lambda: handle.batch_segment_position_requests(keys, jd=jd, out=out), 3)
    row(f"batch_segment_position_requests(table, jd=, out=), {n:.0e}", best_seconds(peer, 3), ours, 3)
    handle.close()


def threads(ev, seg):
    rng = np.random.default_rng(4)
    n = 200_000
    epochs = [np.sort(rng.uniform(seg.start_jd + 1, seg.end_jd - 1, n)) for _ in range(2)]
    outs = [np.empty((n, 6)) for _ in range(2)]
    works = [lambda k=k: ev.evaluate_batch(epochs[k], out=outs[k]) for k in range(2)]
    one, two = thread_scaling(works, 1, threads=2, repeats=3)
    calib = calibration_scaling(1 << 20, 40, threads=2, repeats=3)
    r = two / one
    verdict = "met" if r >= 1.6 else ("NOT met" if calib >= 1.8 else "not judged (calibration below 1.8)")
    print(f"evaluate_batch(out=) 2 threads / 1 thread, one shared evaluator: {r:.2f}  "
          f"(calibration {calib:.2f}; aim >= 1.6 where calibration >= 1.8: {verdict})")


MEMORY_CHILD = """
import tracemalloc, numpy as np, _zerin_native as zn
from jplephem.spk import SPK
path = {path!r}
seg = SPK.open(path)[3, 399]
ev = zn.load_spk_segment_evaluator(path, seg.start_i, seg.end_i, True, seg.data_type)
n = 1_000_000
epochs = np.linspace(seg.start_jd + 1, seg.end_jd - 1, n)
out = np.empty((n, 6))
ev.evaluate_batch(epochs[:10], out=out[:10])
import os
before = int(open("/proc/self/statm").read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024  # resident now, KiB
tracemalloc.start()
ev.evaluate_batch(epochs, out=out)
traced = tracemalloc.get_traced_memory()[1]
tracemalloc.stop()
# VmHWM: this process's own peak (ru_maxrss would carry the parent's peak across exec).
after = int(next(l for l in open("/proc/self/status") if l.startswith("VmHWM")).split()[1])
print((after - before) * 1024, traced, out.nbytes)
"""


def peak_memory(path):
    code = textwrap.dedent(MEMORY_CHILD.format(path=path))
    rss_delta, traced, nbytes = map(int, subprocess.check_output([sys.executable, "-c", code], text=True).split())
    extra = rss_delta - nbytes
    print(f"evaluate_batch(out=), 1e6 epochs: peak RSS over the resident size before the call grew {rss_delta / 1e6:.2f} MB for a {nbytes / 1e6:.0f} MB "
          f"output (first touch of out), extra {extra / 1e6:.3f} MB; Python allocations during the call "
          f"{traced} bytes; aim: output plus under 1 MB: {'met' if extra < 1e6 else 'NOT met'}")


def main() -> None:
    path = de421_path()
    kernel = SPK.open(path)
    print(RATIO_NOTE)
    print(THREAD_NOTE)
    print(f"AVX2 available: {zn._runtime_avx2_available()}")
    peak_memory(path)
    ev = evaluate_batch_vs_jplephem(path, kernel)
    bulk_vs_chebval(path, kernel)
    requests_vs_grouped(path, kernel)
    threads(ev, kernel[3, 399])
    kernel.close()


if __name__ == "__main__":
    main()
