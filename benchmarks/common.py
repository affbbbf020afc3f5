"""Pieces shared by the benchmark scripts.

Ratio convention, everywhere: peer time / our time, so a ratio above 1 means
we are faster. Thread figures are throughputs: calls per second on n threads
at once over calls per second on one thread (above 1: the threads overlap).
The scripts import the example helpers (examples/) and the native-program
builder (tests/native_build.py) from the repository.
"""

from __future__ import annotations

import hashlib
import math
import sys
import threading
import time
import warnings
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
for folder in (REPO / "examples", REPO / "tests"):
    if str(folder) not in sys.path:
        sys.path.insert(0, str(folder))

RATIO_NOTE = "ratio = peer time / our time (above 1: we are faster)"
THREAD_NOTE = "thread ratio = n-thread throughput / one-thread throughput (above 1: the threads overlap)"

def best_seconds(fn, repeats: int = 5, setup=None) -> float:
    """Shortest wall time of `repeats` calls of fn(); fn's result is dropped
    inside the timing. With setup, each run times fn(setup()) and setup()
    (fresh inputs for every run) is not timed."""
    best = math.inf
    for _ in range(repeats):
        args = (setup(),) if setup is not None else ()
        start = time.perf_counter()
        fn(*args)
        best = min(best, time.perf_counter() - start)
    return best


def best_seconds_and_result(fn, repeats: int = 5):
    """(shortest wall time of `repeats` calls of fn(), the last result); the
    previous run's result is freed outside the timing."""
    best, result = math.inf, None
    for _ in range(repeats):
        result = None
        start = time.perf_counter()
        out = fn()
        best = min(best, time.perf_counter() - start)
        result = out
    return best, result


def best_per_unit(fn, repeats: int = 5) -> float:
    """Shortest wall time per unit of work: fn() runs the work and returns
    how many units it did."""
    units = []
    return best_seconds(lambda: units.append(fn()), repeats) / units[-1]


def per_call_ns(fn, args, repeats: int = 5) -> float:
    """Best time of a loop of scalar Python calls, in ns per call (the
    interpreter's call overhead included): fn(*a) for each tuple a in args,
    or fn(a) for each item when args holds single arguments (not tuples)."""

    def spread():
        for a in args:
            fn(*a)

    def single():
        for a in args:
            fn(a)

    return best_seconds(spread if isinstance(args[0], tuple) else single, repeats) / len(args) * 1e9


def ratio(peer: float, ours: float) -> float:
    """Peer time over our time: above 1, we are faster."""
    return peer / ours


def _run_on_threads(works) -> float:
    """Wall time of running each callable in works on its own thread at once."""
    pool = [threading.Thread(target=w) for w in works]
    start = time.perf_counter()
    for t in pool:
        t.start()
    for t in pool:
        t.join()
    return time.perf_counter() - start


def thread_scaling(work, calls: int, threads: int = 2, repeats: int = 1) -> tuple[float, float]:
    """(one-thread rate, n-thread rate) in calls per second, best of `repeats`.

    work is either one callable making `calls` calls, run once on the calling
    thread and then on `threads` threads at once; or a list of `threads`
    callables making `calls` calls each (each with its own state, e.g. its own
    evaluators), run one after the other on the calling thread and then each
    on its own thread at once. The thread ratio is rates[1] / rates[0]."""
    works = list(work) if isinstance(work, (list, tuple)) else None
    if works is not None and len(works) != threads:
        raise ValueError(f"thread_scaling: {len(works)} callables for {threads} threads")

    def sequential():
        for w in works:
            w()

    one = best_seconds(sequential if works is not None else work, repeats)
    many = min(_run_on_threads(works if works is not None else [work] * threads) for _ in range(repeats))
    done_alone = threads * calls if works is not None else calls
    return done_alone / one, threads * calls / many


def hashlib_work(size: int, calls: int):
    """Calibration workload: `calls` SHA-256 digests of a `size`-byte buffer.
    hashlib releases the interpreter lock for buffers of 2 KiB and more, so threads
    running it show what the machine gives lock-free work at the moment (long
    calls: the cores free; short calls: the cost of handing the lock over)."""
    buf = b"x" * size

    def digest():
        for _ in range(calls):
            hashlib.sha256(buf).digest()

    return digest


def calibration_scaling(size: int, calls: int, threads: int = 2, repeats: int = 1) -> float:
    """n-thread throughput / one-thread throughput of hashlib_work(size, calls)."""
    one, many = thread_scaling(hashlib_work(size, calls), calls, threads, repeats)
    return many / one


def de421_path() -> str:
    """DE421 as shipped by the skyfield-data package."""
    import skyfield_data

    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # its Earth-orientation file has expired; DE421 has not
        return str(Path(skyfield_data.get_skyfield_data_path()) / "de421.bsp")


def interleaved_best(fns, repeats: int = 5, warmup: int = 1):
    """[(shortest wall time, last result)] for each callable in fns, all
    measured alike: each fn is first called `warmup` times untimed (loading,
    first-call caches), then `repeats` rounds call every fn once in turn, so a
    passing load on the machine falls on all of them. Each fn must do its own
    fresh set-up where a cache would flatter it (a new Skyfield Time, new
    epochs): that set-up is then part of its timed call."""
    for fn in fns:
        for _ in range(warmup):
            fn()
    best = [math.inf] * len(fns)
    results = [None] * len(fns)
    for _ in range(repeats):
        for k, fn in enumerate(fns):
            results[k] = None
            start = time.perf_counter()
            out = fn()
            best[k] = min(best[k], time.perf_counter() - start)
            results[k] = out
    return list(zip(best, results))


def _sequential_and_threaded(works) -> tuple[float, float]:
    """(wall time of the callables one after the other, wall time of each on its own thread at once)."""
    start = time.perf_counter()
    for w in works:
        w()
    sequential = time.perf_counter() - start
    return sequential, _run_on_threads(works)


def calibrated_thread_ratio(work, threads: int = 2, repeats: int = 3) -> tuple[float, float, float]:
    """(sequential seconds, threaded seconds, calibration ratio) for `threads`
    units of work, each unit on its own thread at once against the same units
    one after the other; the thread ratio is sequential / threaded.

    work is one callable (the same unit on every thread) or a list of
    `threads` callables (each with its own state). Beside it, round by round,
    runs the calibration: SHA-256 of a 1 MiB buffer, native code that releases
    the interpreter lock for its whole run, sized to last about as long as one
    unit of work. Its ratio is what `threads` threads of lock-free work reach
    on this machine at that moment: the ceiling for ours."""
    works = list(work) if isinstance(work, (list, tuple)) else [work] * threads
    if len(works) != threads:
        raise ValueError(f"calibrated_thread_ratio: {len(works)} callables for {threads} threads")
    works[0]()  # warm
    start = time.perf_counter()
    works[0]()
    unit = time.perf_counter() - start
    buf = b"x" * (1 << 20)
    start = time.perf_counter()
    hashlib.sha256(buf).digest()
    digests = max(1, round(unit / max(time.perf_counter() - start, 1e-9)))

    def control():
        for _ in range(digests):
            hashlib.sha256(buf).digest()

    best_seq = best_thr = cal_seq = cal_thr = math.inf
    for _ in range(repeats):
        s, t = _sequential_and_threaded(works)
        best_seq, best_thr = min(best_seq, s), min(best_thr, t)
        s, t = _sequential_and_threaded([control] * threads)
        cal_seq, cal_thr = min(cal_seq, s), min(cal_thr, t)
    return best_seq, best_thr, cal_seq / cal_thr


def thread_line(label: str, sequential: float, threaded: float, calibration: float, threads: int = 2) -> str:
    """One printed line: a thread ratio beside its lock-free calibration."""
    return (f"{label}: one after the other {sequential * 1e3:.1f} ms, on {threads} threads {threaded * 1e3:.1f} ms, "
            f"thread ratio {sequential / threaded:.2f} (lock-free calibration {calibration:.2f})")
