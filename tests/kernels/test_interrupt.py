"""Ctrl-C stops long batches of the kernels and evaluators (evaluate_batch,
batch_segment_position_requests, spk_chebyshev_series_bulk_evaluate, each
with out=) within 0.2 s with KeyboardInterrupt, and leaves the evaluator,
the handle and the module usable."""

from __future__ import annotations

import pytest

from interrupts import interrupt_delay

# The catalog of the kernel under test, as segment keys.
PRELUDE = """
path = {path!r}
summaries = [s["descriptor"] for s in zn.read_daf_catalog(path)["summaries"]]
keys = [(d[6], d[7], d[5]) for d in summaries]
"""

CASES = {
    "evaluate_batch of a deep composite": (
        "handle = zn.open_spk_kernel(path)\n"
        "top = base = handle.load_segment_evaluator(*keys[2])\n"
        "for _ in range(300):\n"
        "    top = zn.NegateEvaluator(top)\n"
        "epochs = np.linspace(2440000.5, 2460000.5, 1_000_000)\nout = np.empty((epochs.size, 6))",
        "top.evaluate_batch(epochs, out=out)",
        "assert top.evaluate_batch(epochs[:3]) == [top.evaluate(t) for t in epochs[:3]]",
    ),
    "batch_segment_position_requests without a segment cache": (
        "os.environ['ZERIN_NATIVE_SEGMENT_CACHE_MAX'] = '0'\n"
        "handle = zn.open_spk_kernel(path)\n"
        "table = np.array([keys[2], keys[0]] * 50_000, dtype=np.int32)\n"
        "jd = np.full(len(table), 2451545.0)\nout = np.empty((len(table), 3))",
        "handle.batch_segment_position_requests(table, jd=jd, out=out)",
        "assert handle.batch_segment_position_requests(table[:2], jd=jd[:2]) == "
        "[handle.segment_position(*keys[2], 2451545.0), handle.segment_position(*keys[0], 2451545.0)]",
    ),
    "spk_chebyshev_series_bulk_evaluate": (
        "series = np.random.default_rng(1).uniform(-1, 1, (2, 3, 4000))\n"
        "n = 1_000_000\nindices = np.zeros(n, np.int32)\ns = np.linspace(-1, 1, n)\nscales = np.ones(n)\n"
        "out, rates = np.empty((n, 3)), np.empty((n, 3))",
        "zn.spk_chebyshev_series_bulk_evaluate(series, indices, s, scales, True, out=out, rates_out=rates)",
        "assert len(zn.spk_chebyshev_series_bulk_evaluate(series, indices[:4], s[:4], scales[:4], False)[0]) == 4",
    ),
}


@pytest.mark.parametrize("case", list(CASES))
def test_sigint_stops_the_batch_within_0_2_s(case, de421_path):
    setup, call, after = CASES[case]
    assert interrupt_delay(setup, call, after, prelude=PRELUDE.format(path=str(de421_path))) < 0.2
