"""Ctrl-C stops long batches of the kernels and evaluators (evaluate_batch,
batch_segment_position_requests, spk_chebyshev_series_bulk_evaluate, each
with out=) within 0.2 s with KeyboardInterrupt, and leaves the evaluator,
the handle and the module usable.

Each case runs in a subprocess with Python's default SIGINT handler: the
subprocess prints "ready", starts the call, and reports the monotonic time
at which KeyboardInterrupt reached it; CLOCK_MONOTONIC is system-wide, so the
parent compares it with the time it sent the signal."""

from __future__ import annotations

import signal
import subprocess
import sys
import textwrap
import time

import pytest

CHILD = """
import os, sys, time
import numpy as np
import _zerin_native as zn

path = {path!r}
summaries = [s["descriptor"] for s in zn.read_daf_catalog(path)["summaries"]]
keys = [(d[6], d[7], d[5]) for d in summaries]
{setup}
def call():
{call}
print("ready", flush=True)
started = time.monotonic()
try:
    call()
except KeyboardInterrupt:
    print("interrupted", repr(time.monotonic()), flush=True)
else:
    print("finished", time.monotonic() - started, flush=True)
    sys.exit(0)
{after}
print("usable", flush=True)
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
    code = CHILD.format(path=str(de421_path), setup=setup, call=textwrap.indent(call, "    "), after=after)
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
    try:
        assert child.stdout.readline().strip() == "ready", child.stderr.read()
        time.sleep(0.4)  # well inside the native work
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=120)
    finally:
        child.kill()
    lines = out.split("\n")
    assert lines[0].startswith("interrupted"), (out, err)
    assert float(lines[0].split()[1]) - sent < 0.2
    assert lines[1] == "usable", (out, err)
    assert child.returncode == 0, err
