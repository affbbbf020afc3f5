"""Fixtures shared by the test modules."""

from __future__ import annotations

from pathlib import Path

import pytest

from reference_data import de421_file


@pytest.fixture(scope="session")
def de421_path() -> Path:
    """DE421 as shipped by the skyfield-data package."""
    return de421_file()
