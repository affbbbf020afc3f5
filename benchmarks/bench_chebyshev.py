"""Chebyshev workloads: bulk record evaluation and ChebyshevEvaluator batches.

Workloads (DE421 Moon relative to the Earth-Moon barycentre: 13 coefficients,
3 components, 4-day records; synthetic coefficients of the same shape when
DE421 is not installed):
  * spk_chebyshev_series_bulk_evaluate: 10^6 requests (random record, s and
    derivative scale), values only and values with rates;
  * ChebyshevEvaluator.evaluate_batch: 10^5 distinct epochs.

The rival is NumPy's chebval on the same work. Times are ns per request,
best of several runs:
  end to end   from Python lists to Python lists (what a caller pays), and,
               for NumPy, also from arrays to arrays (its natural use);
  native       the library's work inside the call (benchmarks/native/bench_chebyshev.cpp,
               built by CMake with ZERIN_BUILD_NATIVE_PROGRAMS=ON and linked to the
               core library, no conversions) against chebval on ready arrays.
Ratios are rival time / our time (> 1: we are faster), as in every benchmark.

Run: .venv/bin/python benchmarks/bench_chebyshev.py [--quick]
"""

from __future__ import annotations

import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
from numpy.polynomial import chebyshev as C

import _zerin_native as zn
from common import RATIO_NOTE, best_seconds, de421_path

QUICK = "--quick" in sys.argv
REQUESTS = 10**5 if QUICK else 10**6
EPOCHS = 10**4 if QUICK else 10**5
REPEATS = 2 if QUICK else 5
J2000, DAY = 2451545.0, 86400.0


def moon_series():
    """(init, intlen, array (records, 3, 13) highest degree first, source)."""
    try:
        from jplephem.spk import SPK

        kernel = SPK.open(de421_path())
        seg = kernel[3, 301]
        init, intlen, rsize, count = seg.daf.read_array(seg.end_i - 3, seg.end_i)
        words = np.asarray(seg.daf.read_array(seg.start_i, seg.end_i - 4)).copy()
        kernel.close()
        rsize, count = int(rsize), int(count)
        rows = words.reshape(count, rsize)[:, 2:].reshape(count, 3, (rsize - 2) // 3)
        return float(init), float(intlen), np.ascontiguousarray(rows[:, :, ::-1]), "DE421 Moon"
    except Exception as exc:  # DE421 not installed: same shape, synthetic values
        rng = np.random.default_rng(1)
        series = rng.normal(size=(14080, 3, 13)) * np.logspace(-6, 5, 13)
        return 0.0, 345600.0, series, f"synthetic ({exc.__class__.__name__})"


def numpy_bulk(series_t0_first, indices, s, scales, need_rates):
    """The bulk workload in NumPy: chebval of each request's three rows."""
    c = series_t0_first[indices]  # (requests, 3, n), T0 first
    c = np.moveaxis(c, 2, 0)  # (n, requests, 3)
    values = C.chebval(s[:, None], c, tensor=False)
    if not need_rates:
        return values, None
    rates = C.chebval(s[:, None], C.chebder(c, axis=0), tensor=False) * scales[:, None]
    return values, rates


def numpy_evaluator(series_t0_first, init, intlen, epochs):
    x = (epochs - J2000) * DAY - init
    i = np.minimum(np.floor(x / intlen).astype(np.int64), len(series_t0_first) - 1)
    q = (x - i * intlen) / intlen
    s = (q + q) - 1.0
    values = C.chebval(s[:, None], np.moveaxis(series_t0_first[i], 2, 0), tensor=False)
    return np.concatenate([values, np.zeros_like(values)], axis=1)


def native_harness(tmp: Path, init, intlen, series, indices, s, scales, epochs):
    """Builds (with the tests' native programs, same flags as the module) and
    runs benchmarks/native/bench_chebyshev.cpp; returns {name: ns per item},
    or None when the native programs cannot be built here."""
    from native_build import build_native_programs

    try:
        exe = build_native_programs() / "native" / "bench_chebyshev"
    except (LookupError, RuntimeError) as why:
        print(f"native programs not built: {str(why)[-300:]}")
        return None
    series.astype("<f8").tofile(tmp / "series.bin")
    indices.astype("<i4").tofile(tmp / "indices.bin")
    s.astype("<f8").tofile(tmp / "s.bin")
    scales.astype("<f8").tofile(tmp / "scales.bin")
    epochs.astype("<f8").tofile(tmp / "epochs.bin")
    records, m, n = series.shape
    out = subprocess.run(
        [str(exe), str(tmp), str(records), str(m), str(n), str(len(indices)), str(len(epochs)),
         repr(init), repr(intlen), str(REPEATS)],
        check=True, capture_output=True, text=True,
    ).stdout
    return {line.split()[0]: float(line.split()[1]) for line in out.splitlines()}


def main():
    init, intlen, series, source = moon_series()
    series = series[:2000]  # ~22 years of 4-day records
    records, m, n = series.shape
    t0_first = np.ascontiguousarray(series[:, :, ::-1])
    rng = np.random.default_rng(7)
    indices = rng.integers(0, records, REQUESTS).astype(np.int32)
    s = rng.uniform(-1.0, 1.0, REQUESTS)
    scales = np.full(REQUESTS, 1.0 / (intlen / 2.0))
    start_jd = J2000 + init / DAY
    epochs = np.sort(rng.uniform(start_jd, start_jd + records * intlen / DAY, EPOCHS))

    series_list = series.tolist()
    idx_list, s_list, scales_list, epochs_list = indices.tolist(), s.tolist(), scales.tolist(), epochs.tolist()
    evaluator = zn.ChebyshevEvaluator(init, intlen, records, m, n, series.ravel().tolist())

    print(f"series: {source}, {records} records x {m} components x {n} coefficients")
    print(f"AVX2 available: {zn._runtime_avx2_available()}; {REQUESTS} bulk requests, {EPOCHS} epochs; "
          f"best of {REPEATS}")

    # Correctness of the comparison itself: both sides compute the same numbers.
    v_np, r_np = numpy_bulk(t0_first, indices[:1000], s[:1000], scales[:1000], True)
    v_zn, r_zn = zn.spk_chebyshev_series_bulk_evaluate(series_list, idx_list[:1000], s_list[:1000],
                                                      scales_list[:1000], True)
    print(f"max |ours - numpy|: values {np.max(np.abs(np.array(v_zn) - v_np)):.3g} km, "
          f"rates {np.max(np.abs(np.array(r_zn) - r_np)):.3g} km/s")

    rows = []
    for need_rates in (False, True):
        label = "bulk, values and rates" if need_rates else "bulk, values only"
        ours = best_seconds(lambda: zn.spk_chebyshev_series_bulk_evaluate(
            series_list, idx_list, s_list, scales_list, need_rates), REPEATS)
        np_lists = best_seconds(lambda: [a.tolist() if a is not None else None for a in numpy_bulk(
            np.asarray(series_list)[:, :, ::-1], np.asarray(idx_list), np.asarray(s_list),
            np.asarray(scales_list), need_rates)], REPEATS)
        np_arrays = best_seconds(lambda: numpy_bulk(t0_first, indices, s, scales, need_rates), REPEATS)
        rows.append((label, REQUESTS, ours, np_lists, np_arrays))

    ours = best_seconds(lambda: evaluator.evaluate_batch(epochs_list), REPEATS)
    np_lists = best_seconds(lambda: numpy_evaluator(np.asarray(series_list)[:, :, ::-1], init, intlen,
                                                    np.asarray(epochs_list)).tolist(), REPEATS)
    np_arrays = best_seconds(lambda: numpy_evaluator(t0_first, init, intlen, epochs), REPEATS)
    rows.append(("ChebyshevEvaluator.evaluate_batch", EPOCHS, ours, np_lists, np_arrays))

    print(f"\nend to end (ns per request); {RATIO_NOTE}")
    print(f"{'workload':36s} {'ours':>9s} {'numpy(lists)':>13s} {'ratio':>6s} {'numpy(arrays)':>14s} {'ratio':>6s}")
    for label, count, ours, np_lists, np_arrays in rows:
        k = 1e9 / count
        print(f"{label:36s} {ours * k:9.1f} {np_lists * k:13.1f} {np_lists / ours:6.2f} "
              f"{np_arrays * k:14.1f} {np_arrays / ours:6.2f}")

    with tempfile.TemporaryDirectory() as tmp:
        native = native_harness(Path(tmp), init, intlen, series, indices, s, scales, epochs)
    if native is None:
        print("\nnative-only timings skipped")
        return
    print("\ninside the native call (ns per request) vs chebval on ready arrays")
    for label, key, count, np_arrays in [
        ("bulk, values only", "bulk_values", REQUESTS, rows[0][4]),
        ("bulk, values and rates", "bulk_rates", REQUESTS, rows[1][4]),
        ("ChebyshevEvaluator.evaluate_batch", "evaluator_batch", EPOCHS, rows[2][4]),
    ]:
        np_ns = np_arrays * 1e9 / count
        print(f"{label:36s} {native[key]:9.1f} {np_ns:13.1f} {np_ns / native[key]:6.2f}")
    for label, key, count, ours in [
        ("bulk, values only", "bulk_values", REQUESTS, rows[0][2]),
        ("bulk, values and rates", "bulk_rates", REQUESTS, rows[1][2]),
        ("ChebyshevEvaluator.evaluate_batch", "evaluator_batch", EPOCHS, rows[2][2]),
    ]:
        total = ours * 1e9 / count
        print(f"share of end-to-end time spent in the native work, {label}: "
              f"{native[key] / total:5.1%} (conversions {total - native[key]:.1f} ns)")

    # Reading the inputs alone: a call whose s values are one short reads and
    # converts everything, then fails on the length check before any work.
    def read_only():
        try:
            zn.spk_chebyshev_series_bulk_evaluate(series_list, idx_list, s_list[:-1], scales_list, False)
        except RuntimeError:
            pass

    reading = best_seconds(read_only, REPEATS) * 1e9 / REQUESTS
    for label, key, total in [("values only", "bulk_values", rows[0][2]),
                              ("values and rates", "bulk_rates", rows[1][2])]:
        total = total * 1e9 / REQUESTS
        print(f"bulk {label}: reading inputs {reading:.0f} ns, native work {native[key]:.0f} ns, "
              f"building result lists {total - reading - native[key]:.0f} ns (of {total:.0f})")

    print("\nrecord kernel alone, scalar vs vectorised (ns per 3-component record)")
    for what in ("values", "derivatives"):
        sc, au = native[f"kernel_{what}_scalar"], native[f"kernel_{what}_automatic"]
        print(f"{what:12s} scalar {sc:7.2f}  vectorised {au:7.2f}  speed-up {sc / au:5.2f}")


if __name__ == "__main__":
    main()
