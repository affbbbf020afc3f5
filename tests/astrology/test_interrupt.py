"""Ctrl-C stops the long astrology calls (the arc matrices and harmogram
traces) within 0.2 s, raises KeyboardInterrupt with no partial result, and
leaves the process able to run them again.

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
import sys, time
import numpy as np
import _zerin_native as zn

point = lambda k: zn.NativeSpeculumPoint(ra=7.0 * k % 360.0, dec=(k % 40) - 20.0, ha=(13.0 * k) % 360.0 - 180.0,
                                         dsa=95.0, nsa=85.0, f=-0.2, is_eastern=k % 2 == 0)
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
    "under-pole matrix": (
        "points = [point(k) for k in range(3000)]\nout = np.empty((3000, 3000, 2))",
        "zn.compute_under_pole_arcs_matrix(points, 41.0, 'R', out=out)",
        "assert np.array(zn.compute_under_pole_arcs_matrix(points[:5], 41.0, 'R')).shape == (5, 5, 2)",
    ),
    "placidian matrix (list result)": (
        "points = [point(k) for k in range(2500)]",
        "zn.compute_placidian_arcs_matrix(points)",
        "assert len(zn.compute_placidian_arcs_matrix(points[:7])) == 7",
    ),
    "harmogram trace": (
        "rng = np.random.default_rng(1)\n"
        "samples = [list(rng.uniform(0, 360, 400)) for _ in range(400)]\n"
        "harmonics = list(range(1, 65))\nintensity = [(h, 1.0, 0.0) for h in harmonics]",
        "zn.harmogram_trace_batch(samples, [], True, False, False, False, 0.0, harmonics, intensity)",
        "assert len(zn.harmogram_trace_batch(samples[:2], [], True, False, False, False, 0.0, harmonics,"
        " intensity)[0]) == 2",
    ),
}


@pytest.mark.parametrize("case", list(CASES))
def test_sigint_stops_the_call_within_0_2_s(case):
    setup, call, after = CASES[case]
    code = CHILD.format(setup=setup, call=textwrap.indent(call, "    "), after=after)
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
    try:
        assert child.stdout.readline().strip() == "ready"
        time.sleep(0.4)  # well inside the native work
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        child.kill()
    lines = out.split("\n")
    assert lines[0].startswith("interrupted"), (out, err)
    assert float(lines[0].split()[1]) - sent < 0.2
    assert lines[1] == "usable", (out, err)
    assert child.returncode == 0, err
