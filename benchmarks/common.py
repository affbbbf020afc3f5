"""Pieces shared by the benchmark scripts.

Ratio convention, everywhere: peer time / our time, so a ratio above 1 means
we are faster. The scripts import the example helpers (examples/) and the
native-program builder (tests/native_build.py) from the repository.
"""

from __future__ import annotations

import sys
import time
import warnings
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
for folder in (REPO / "examples", REPO / "tests"):
    if str(folder) not in sys.path:
        sys.path.insert(0, str(folder))

RATIO_NOTE = "ratio = peer time / our time (above 1: we are faster)"


def best_seconds(fn, repeats: int = 5) -> float:
    """Shortest wall time of `repeats` calls of fn()."""
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def ratio(peer: float, ours: float) -> float:
    """Peer time over our time: above 1, we are faster."""
    return peer / ours


def de421_path() -> str:
    """DE421 as shipped by the skyfield-data package."""
    import skyfield_data

    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # its Earth-orientation file has expired; DE421 has not
        return str(Path(skyfield_data.get_skyfield_data_path()) / "de421.bsp")
