"""Fixtures shared by the planetary tests."""

from __future__ import annotations

import pytest

import _zerin_native as zn
from planetary_routes import routes_for


@pytest.fixture(scope="module")
def kernel(de421_path):
    """An open DE421 handle with its public body specs and routes."""
    handle = zn.open_spk_kernel(str(de421_path))
    public, bodies = routes_for(handle.catalog())
    return handle, public, bodies
