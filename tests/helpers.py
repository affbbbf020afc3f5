"""Small helpers shared by the test modules: exact bit views of floats, a
harness that runs Python threads and fails on a stuck or failing thread, and
sequences that change under the reader (lying lengths, items that empty their
own list)."""

from __future__ import annotations

import threading
from typing import Callable, Iterable


def hexes(values) -> list[str]:
    """Floats as hex strings: equal lists mean equal bits (-0.0 and NaN payloads kept apart)."""
    return [float(v).hex() for v in values]


def bits(values):
    """A nested structure of floats as hex strings (exact comparison, -0.0 kept)."""
    if isinstance(values, (list, tuple)):
        return [bits(v) for v in values]
    return float(values).hex()


def run_threads(calls: Iterable[Callable[[], object]], *, while_running: Callable[[], None] | None = None,
                timeout: float = 120.0) -> list:
    """Runs each call on its own thread, and while_running (if given) on the
    calling thread meanwhile; waits up to `timeout` seconds for each thread.
    Fails when a thread is still alive (a deadlock or a hang) or when a call
    raised; returns the calls' results in order."""
    calls = list(calls)
    results: list = [None] * len(calls)
    raised: list[tuple[int, BaseException]] = []

    def body(k: int) -> None:
        try:
            results[k] = calls[k]()
        except BaseException as error:  # noqa: BLE001 - reported to the test below
            raised.append((k, error))

    threads = [threading.Thread(target=body, args=(k,)) for k in range(len(calls))]
    for thread in threads:
        thread.start()
    try:
        if while_running is not None:
            while_running()
    finally:
        for thread in threads:
            thread.join(timeout=timeout)
    assert not any(thread.is_alive() for thread in threads), "a thread is stuck (deadlock)"
    if raised:
        k, error = raised[0]
        raise AssertionError(f"thread {k} raised {error!r} ({len(raised)} threads raised)") from error
    return results


def as_matrix(values):
    """Nine floats, row by row, as a 3x3 NumPy array."""
    import numpy as np

    return np.array(values).reshape(3, 3)


def hex_of(x) -> str:
    """One float (or NumPy scalar) as a hex string."""
    return float(x).hex()


def jd_of_year(year: float) -> float:
    """Julian date of a (fractional) Julian-calendar year, counted from J2000.0."""
    return 2451545.0 + (year - 2000.0) * 365.25


def angle_diff_deg(a: float, b: float) -> float:
    """|a - b| in degrees, wrapped into [0, 180]."""
    return abs((a - b + 180.0) % 360.0 - 180.0)


class LyingTuple(tuple):
    """Reports three items whatever it holds."""

    def __len__(self):
        return 3


class ClearingIndex:
    """An int-like item whose conversion empties the list that holds it."""

    def __init__(self, owner, value):
        self.owner, self.value = owner, value

    def __index__(self):
        self.owner.clear()
        return self.value


def lying_tuple(spec) -> LyingTuple:
    """The first item of spec in a tuple that claims to hold three."""
    return LyingTuple(spec[:1])


def self_clearing_list(spec) -> list:
    """spec as a list whose first item, when converted, empties the list."""
    items = list(spec)
    items[0] = ClearingIndex(items, spec[0])
    return items
