"""Where the tests find real data.

Public reference data (IERS 2010 nutation tables, NAIF kernels) sits beside
the repository in ``../shared/data`` (or where $ZERIN_SHARED_DATA points) and
is never copied into it; tests that need it are skipped, saying why, where it
is absent. DE421 comes from the
PyPI package skyfield-data, so the core tests run on a fresh clone.
"""

from __future__ import annotations

import os
import warnings
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[1]
SHARED_DATA = Path(os.environ.get("ZERIN_SHARED_DATA") or REPO.parent / "shared" / "data")
J2000 = 2451545.0  # Julian date of J2000.0 (TDB)
DAY = 86400.0  # seconds per day


def shared_data_file(*parts: str) -> Path:
    """Path of a shared reference file, or skip the calling test saying why."""
    path = SHARED_DATA.joinpath(*parts)
    if not path.is_file():
        pytest.skip(f"reference file {path} is not available on this machine")
    return path


def shared_kernel(name: str) -> Path:
    """A NAIF kernel of the shared reference data."""
    return shared_data_file("kernels", name)


def de421_file() -> Path:
    """DE421 as shipped by the skyfield-data package."""
    import skyfield_data as skyfield_data
    with warnings.catch_warnings():
        # The package warns that its Earth-orientation file has expired; DE421 does not.
        warnings.simplefilter("ignore", RuntimeWarning)
        path = Path(skyfield_data.get_skyfield_data_path()) / "de421.bsp"
    if not path.is_file():
        pytest.skip(f"de421.bsp not found in the skyfield-data package at {path}")
    return path
