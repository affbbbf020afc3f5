"""Fixtures shared by the search tests."""

from __future__ import annotations

import pytest


@pytest.fixture(scope="module")
def sky(de421_path):
    """Skyfield's timescale and the same DE421 file."""
    import skyfield.api as api
    return api.load.timescale(builtin=True), api.load_file(str(de421_path))
