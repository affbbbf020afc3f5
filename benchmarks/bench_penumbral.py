"""Penumbral workloads: interval Chebyshev enclosure, envelope search, scans.

  * _marriage_chebyshev_enclosure of a 30-coefficient series on a small box,
    per call, next to NumPy's chebval of the same series at one point (for
    scale only: chebval computes one rounded value, the enclosure two
    rigorous records);
  * penumbral_envelope_candidates for one epoch pair of the 2024 April 8
    eclipse (DE421 cones, the test model of tests/penumbral_shadow.py);
  * PenumbralClearanceScanner.scan over 2 * 10^4 epochs (cache-resident), with one thread and
    with two threads scanning at once (the lock is released during a scan).

Ratios are rival time / our time (> 1: we are faster), both sides warmed and
timed as the best of the same number of interleaved runs; the thread ratio is
the throughput of two threads over one, printed beside a lock-free
calibration (the same ratio for native work that releases the interpreter
lock). The enclosure is printed beside its time before the issue-20 work
(15.7 us per call on this machine).

Run: .venv/bin/python benchmarks/bench_penumbral.py [--quick]
"""

from __future__ import annotations

import sys

import numpy as np
from numpy.polynomial import chebyshev as C

import _zerin_native as zn
from common import RATIO_NOTE, THREAD_NOTE, best_seconds, calibrated_thread_ratio, interleaved_best, ratio, thread_line

QUICK = "--quick" in sys.argv
REPEATS = 3 if QUICK else 7


def bench_enclosure():
    coefficients = [(-0.7) ** k / (k + 1) for k in range(30)]
    argument = [0.2999, 0.3001, 1.0, 1.0, 0.3, 0.3, 1e-4]
    calls = 2000 if QUICK else 20000
    f = zn._marriage_chebyshev_enclosure

    def ours():
        for _ in range(calls):
            f(coefficients, argument, True)

    c = np.array(coefficients)

    def numpy_point():
        for _ in range(calls):
            C.chebval(0.3, c)

    (t_ours, _), (t_numpy, _) = interleaved_best([ours, numpy_point], REPEATS)
    t_ours, t_numpy = t_ours / calls, t_numpy / calls
    print(f"enclosure, 30 coefficients: {t_ours * 1e6:8.2f} us/call (before: 15.70 us/call); "
          f"chebval at one point {t_numpy * 1e6:6.2f} us/call; ratio {ratio(t_numpy, t_ours):5.2f}")


def bench_envelope():
    try:
        import penumbral_shadow as ps

        t = ps.JD_GREATEST_TT
        g = ps.geometry_row(t)
        before, after = ps.shadow_row(t - 1 / 1440), ps.shadow_row(t + 1 / 1440)
    except Exception as error:  # DE421 or the test dependencies missing
        print(f"envelope: skipped ({error})")
        return
    calls = 5 if QUICK else 30

    def run():
        for _ in range(calls):
            zn.penumbral_envelope_candidates(g, before, after)

    print(f"penumbral_envelope_candidates, one epoch pair: {best_seconds(run, REPEATS) / calls * 1e3:8.3f} ms/call")


def bench_scan():
    n = 20000
    epochs = [float(i) for i in range(n)]
    rows = [[0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 3500.0 + np.sin(i * 1e-3), 0.0046] for i in range(n)]
    scanner = zn.PenumbralClearanceScanner(epochs, rows)
    site = [1000.0, 2000.0, 5000.0]
    witness = [0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 3500.0, 0.0046]
    scans = 40 if QUICK else 400

    def one_thread():
        for _ in range(scans):
            scanner.scan(site, n / 2 + 0.5, witness)

    sequential, threaded, calibration = calibrated_thread_ratio(one_thread, 2, REPEATS)
    print(f"scan of {n} epochs: {sequential / (2 * scans) * 1e3:8.3f} ms/scan on one thread; "
          f"two threads {threaded / (2 * scans) * 1e3:8.3f} ms/scan")
    print(thread_line(f"scan of {n} epochs, {scans} scans per thread", sequential, threaded, calibration))


if __name__ == "__main__":
    print(RATIO_NOTE)
    print(THREAD_NOTE)
    bench_enclosure()
    bench_envelope()
    bench_scan()
