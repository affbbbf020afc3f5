"""Ctrl-C tests of long native calls, run in a subprocess with Python's
default SIGINT handler.

The subprocess runs `prelude` and `setup`, prints "ready", starts `call` and
reports the monotonic time at which KeyboardInterrupt reached it; then it runs
`after` (the objects must still work) and prints "usable". CLOCK_MONOTONIC is
system-wide, so the parent compares that time with the time it sent SIGINT."""

from __future__ import annotations

import signal
import subprocess
import sys
import textwrap
import time

CHILD = """
import os, signal, sys, time
# A shell that starts a job in the background without job control leaves
# SIGINT ignored, and Python then keeps it ignored; the test needs the
# default handler that raises KeyboardInterrupt.
signal.signal(signal.SIGINT, signal.default_int_handler)
import numpy as np
import _zerin_native as zn
{prelude}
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


def interrupt_when_ready(child: subprocess.Popen, ready: str, wait: float) -> tuple[float, str, str]:
    """Sends SIGINT to `child` `wait` seconds after it prints the line `ready`;
    returns (monotonic time of the signal, its stdout, its stderr). The child
    is killed if it has not ended within 120 s."""
    try:
        assert child.stdout.readline().strip() == ready, child.stderr.read()
        time.sleep(wait)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=120)
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()
    return sent, out, err


def interrupt_delay(setup: str, call: str, after: str, prelude: str = "", wait: float = 0.4) -> float:
    """Seconds from SIGINT to KeyboardInterrupt in a subprocess running `call`
    (SIGINT is sent `wait` seconds after the call starts, well inside its
    native work); asserts that the call was interrupted and that `after` ran."""
    code = CHILD.format(prelude=prelude, setup=setup, call=textwrap.indent(call, "    "), after=after)
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
    sent, out, err = interrupt_when_ready(child, "ready", wait)
    lines = out.split("\n")
    assert lines[0].startswith("interrupted"), (out, err)
    assert lines[1] == "usable", (out, err)
    assert child.returncode == 0, err
    return float(lines[0].split()[1]) - sent
