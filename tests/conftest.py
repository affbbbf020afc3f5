"""Shared test helpers: locations of reference data outside the repository."""

from __future__ import annotations

from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[1]
# Public reference data kept beside the repository (never copied into it).
SHARED_DATA = REPO.parent / "shared" / "data"


def shared_data_file(*parts: str) -> Path:
    """Path of a shared reference file, or skip the test saying why."""
    path = SHARED_DATA.joinpath(*parts)
    if not path.is_file():
        pytest.skip(f"reference file {path} is not available on this machine")
    return path


@pytest.fixture(scope="session")
def de421_path() -> Path:
    """DE421 as shipped by the skyfield-data package."""
    skyfield_data = pytest.importorskip("skyfield_data")
    path = Path(skyfield_data.get_skyfield_data_path()) / "de421.bsp"
    if not path.is_file():
        pytest.skip(f"de421.bsp not found in the skyfield-data package at {path}")
    return path
