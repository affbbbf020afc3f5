"""The same batch call fed a Python list and a NumPy array.

  ChebyshevEvaluator.evaluate_batch      DE421 Moon payload (bench_chebyshev.moon_series), 10**6 epochs
  SpkSegmentEvaluator.evaluate_batch     DE421 Earth-Moon barycentre segment, 10**6 epochs
  NativeSpkKernelHandle.batch_segment_position_requests
                                         10**5 requests over the DE421 segments; the array
                                         is a structured array of (start_i, end_i, data_type, jd)
                                         records (int32, int32, int32, float64)

Prints ns per item end to end (conversion of the input, the work, the result
lists) and the ratio list time / array time (above 1: the array is faster).

Run: .venv/bin/python benchmarks/bench_inputs.py [--quick]
"""

from __future__ import annotations

import random
import sys

import numpy as np

import _zerin_native as zn
from bench_chebyshev import moon_series
from common import best_seconds, de421_path

EPOCHS, REQUESTS, REPEATS = (10**5, 10**4, 3) if "--quick" in sys.argv else (10**6, 10**5, 5)
J2000, DAY = 2451545.0, 86400.0


def main() -> None:
    path = de421_path()
    rng = np.random.default_rng(5)
    rows = []

    init, intlen, series, _ = moon_series()
    records, components, coefficients = series.shape
    cheb = zn.ChebyshevEvaluator(init, intlen, records, components, coefficients, series.ravel().tolist())
    lo = J2000 + init / DAY
    hi = lo + records * intlen / DAY
    handle = zn.open_spk_kernel(path)
    summaries = [s["descriptor"] for s in handle.catalog()["summaries"]]
    emb = next(d for d in summaries if (d[2], d[3]) == (3, 0))
    segment = zn.load_spk_segment_evaluator(path, emb[6], emb[7], True, emb[5])
    for label, ev, first, last in [
        ("ChebyshevEvaluator.evaluate_batch", cheb, lo, hi),
        ("SpkSegmentEvaluator.evaluate_batch", segment, emb[0] / DAY + J2000, emb[1] / DAY + J2000),
    ]:
        epochs = np.sort(rng.uniform(first + 1.0, first + min(last - first - 2.0, 20000.0), EPOCHS))
        as_list = epochs.tolist()
        assert ev.evaluate_batch(as_list[:100]) == ev.evaluate_batch(epochs[:100])
        t_list = best_seconds(lambda: ev.evaluate_batch(as_list), REPEATS)
        t_array = best_seconds(lambda: ev.evaluate_batch(epochs), REPEATS)
        rows.append((label, EPOCHS, t_list, t_array))

    pick = random.Random(2024)
    requests = [(d[6], d[7], d[5], 2433282.5 + 36525.0 * pick.random())
                for d in (pick.choice(summaries) for _ in range(REQUESTS))]
    records = np.array(requests, dtype=[("start_i", "i4"), ("end_i", "i4"), ("data_type", "i4"), ("jd", "f8")])
    assert handle.batch_segment_position_requests(requests[:100]) == handle.batch_segment_position_requests(
        records[:100])
    t_list = best_seconds(lambda: handle.batch_segment_position_requests(requests), REPEATS)
    t_array = best_seconds(lambda: handle.batch_segment_position_requests(records), REPEATS)
    rows.append(("NativeSpkKernelHandle.batch_segment_position_requests", REQUESTS, t_list, t_array))
    handle.close()

    print(f"list and NumPy-array inputs, end to end (ns per item), best of {REPEATS}")
    print(f"{'call':55s} {'items':>8s} {'list':>8s} {'array':>8s} {'list/array':>10s}")
    for label, count, t_list, t_array in rows:
        print(f"{label:55s} {count:8d} {t_list / count * 1e9:8.1f} {t_array / count * 1e9:8.1f} "
              f"{t_list / t_array:10.2f}")


if __name__ == "__main__":
    main()
