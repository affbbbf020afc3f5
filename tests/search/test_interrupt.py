"""Ctrl-C during long searches.

Each case runs in a subprocess on DE421: a search far longer than the test
waits, interrupted by SIGINT once it is under way. The call must end in
KeyboardInterrupt within 0.2 s of the signal (both times on the system-wide
monotonic clock), return nothing, and leave its evaluators, pool and caches
usable: a short call made before the interrupt gives the same answer after
it. A search running on another thread is not stopped by the main thread's
interrupt.
"""

from __future__ import annotations

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from interrupts import interrupt_when_ready

REPO = Path(__file__).resolve().parents[2]
PATHS = os.pathsep.join(str(REPO / p) for p in ("tests", "tests/data", "examples"))

PRELUDE = """
import signal, sys, threading, time
# A shell that starts a job in the background without job control leaves
# SIGINT ignored, and Python then keeps it ignored; the test needs the
# default handler that raises KeyboardInterrupt.
signal.signal(signal.SIGINT, signal.default_int_handler)
import numpy as np
import _zerin_native as zn
import nutation_tables
from de421_evaluators import de421_bodies, de421_chains
nutation_tables.register(zn, nutation_tables.default_series())
bodies = de421_bodies(zn, sys.argv[1])
chains = de421_chains(sys.argv[1])
earth, mars, venus = bodies["earth"], bodies["mars"], bodies["venus"]
A, B = 2415100.5, 2469700.5  # 1900 to 2049, inside DE421
"""

# name: (setup, long call, short call with the same objects)
CASES = {
    "find_stations": ("", "zn.find_stations(mars, earth, A, B, 1e-3)",
                      "zn.find_stations(mars, earth, A, A + 800.0, 1.0)"),
    "find_ingresses": ("", "zn.find_ingresses(mars, earth, A, B, 1e-3)",
                       "zn.find_ingresses(mars, earth, A, A + 800.0, 1.0)"),
    "find_aspects_to_longitude": (
        "", "zn.find_aspects_to_longitude(mars, earth, 10.0, 90.0, A, B, 1e-3)",
        "zn.find_aspects_to_longitude(mars, earth, 10.0, 90.0, A, A + 800.0, 1.0)"),
    "find_occultations": ("", "zn.find_occultations(venus, 6051.8, mars, 3389.5, earth, A, B, 1e-3)",
                          "[e.t_mid for e in zn.find_occultations(venus, 6051.8, mars, 3389.5, earth, A, A + 800.0, 1.0)]"),
    "find_solar_eclipses": (
        "", "zn.find_solar_eclipses(chains['sun'], chains['moon'], A, B, 696000.0, 1737.4, 1e-3)",
        "[e.t_mid for e in zn.find_solar_eclipses(chains['sun'], chains['moon'], A, A + 800.0, "
        "696000.0, 1737.4, 1.0)]"),
    "find_lunar_syzygy_candidates": (
        "", "zn.find_lunar_syzygy_candidates(chains['sun'], chains['moon'], A, B, 3.0, 1e-3)",
        "zn.find_lunar_syzygy_candidates(chains['sun'], chains['moon'], A, A + 800.0)"),
    "ecliptic_longitude_batch": (
        "epochs = np.linspace(A, B, 2_000_000)",
        "zn.ecliptic_longitude_batch(mars, earth, epochs, out=np.empty(epochs.size))",
        "zn.ecliptic_longitude_batch(mars, earth, epochs[:1000])"),
    "SearchPool.run": (
        "pool = zn.SearchPool()\n"
        "for body in (mars, venus, bodies['jupiter']):\n"
        "    pool.add_station_task(body, earth)\n"
        "    pool.add_ingress_task(body, earth)\n",
        "pool.run(A, B, 1e-3)",
        "[(r.type, r.jd) for r in pool.run(A, A + 800.0, 1.0)]"),
    "search_heliacal_rising": (
        "cache = zn.NutationEpochCache()",
        # An arcus visionis the Sun never reaches below the horizon: no day is
        # visible and the search runs through every day.
        "zn.search_heliacal_rising(mars, earth, A, 30.0, 31.0, 89.0, 54000, nutation_cache=cache)",
        "(lambda e: (e.is_found, e.jd_ut))(zn.search_heliacal_rising(chains['moon'], chains['sun'], "
        "A, 30.0, 31.0, 10.0, 60, nutation_cache=cache))"),
    "search_heliacal_setting": (
        "cache = zn.NutationEpochCache()",
        "zn.search_heliacal_setting(mars, earth, A, 30.0, 31.0, 89.0, 54000, nutation_cache=cache)",
        "(lambda e: (e.is_found, e.jd_ut))(zn.search_heliacal_setting(chains['moon'], chains['sun'], "
        "A, 30.0, 31.0, 10.0, 60, nutation_cache=cache))"),
}

MAIN_THREAD = """
{setup}
before = {short}
result = None
try:
    print("start", flush=True)
    result = {long}
except KeyboardInterrupt:
    stopped = time.monotonic()
    print("interrupted", repr(stopped), result is None, {short} == before, flush=True)
else:
    print("finished", flush=True)
"""

OTHER_THREAD = """
results = []
worker = threading.Thread(target=lambda: results.append(zn.find_stations(mars, earth, A, A + 10000.0, 0.02)))
try:
    worker.start()
    print("start", flush=True)
    worker.join()
    print("not interrupted", flush=True)
except KeyboardInterrupt:
    worker.join()
    print("main interrupted", results == [zn.find_stations(mars, earth, A, A + 10000.0, 0.02)], flush=True)
"""


def interrupt(de421_path, script: str, wait: float = 0.4) -> tuple[float, list[str]]:
    """Runs the script, sends SIGINT `wait` seconds after it prints "start";
    returns (monotonic time of the signal, the script's last output line)."""
    env = dict(os.environ, PYTHONPATH=PATHS + os.pathsep + os.environ.get("PYTHONPATH", ""))
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(PRELUDE) + script, str(de421_path)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    sent, out, err = interrupt_when_ready(child, "start", wait)
    assert child.returncode == 0, err
    return sent, out.split()


@pytest.mark.parametrize("case", list(CASES))
def test_interrupt_stops_a_long_call_quickly(de421_path, case):
    setup, long, short = CASES[case]
    sent, words = interrupt(de421_path, MAIN_THREAD.format(setup=setup, long=long, short=short))
    assert words[0] == "interrupted", words
    stopped, no_result, still_usable = float(words[1]), words[2], words[3]
    assert no_result == "True"
    assert still_usable == "True"
    assert 0.0 <= stopped - sent < 0.2, f"KeyboardInterrupt {stopped - sent:.3f} s after SIGINT"


def test_interrupt_of_the_main_thread_leaves_other_threads_running(de421_path):
    _, words = interrupt(de421_path, OTHER_THREAD, wait=0.2)
    assert words == ["main", "interrupted", "True"]
