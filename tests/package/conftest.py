"""Fixtures of the zerin_native package tests: one Ephemeris on DE421 and the Skyfield oracle on the same file."""

from __future__ import annotations

import warnings
from pathlib import Path

import pytest

# The oracles are pinned test dependencies: a missing one fails rather than skips.
import skyfield.api
import zerin_native as zn
from native_build import FORCED_SCALAR
from wheels import SCALAR_OPTIONS, build_wheel

# Skyfield names of the ten bodies (Mars to Pluto: the system barycentres, as the package uses).
SKYFIELD_NAMES = {"sun": "sun", "moon": "moon", "mercury": "mercury", "venus": "venus",
                  "mars": "mars barycenter", "jupiter": "jupiter barycenter", "saturn": "saturn barycenter",
                  "uranus": "uranus barycenter", "neptune": "neptune barycenter", "pluto": "pluto barycenter"}


@pytest.fixture(scope="module", autouse=True)
def shipped_nutation_series():
    """The package's own IAU 2000A series in force: the package keeps tables a caller registered,
    and tests of other folders leave small hand-made tables registered in this process."""
    import _zerin_native
    from zerin_native import _data

    _zerin_native.set_nutation_2000a_tables(*_data.nutation_series())


@pytest.fixture(scope="session")
def eph(de421_path) -> zn.Ephemeris:
    return zn.Ephemeris(de421_path)


@pytest.fixture(scope="session")
def skyfield_names() -> dict[str, str]:
    return SKYFIELD_NAMES


@pytest.fixture(scope="session")
def sky(de421_path):
    """(timescale, DE421 kernel) of Skyfield."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        return skyfield.api.load.timescale(builtin=True), skyfield.api.load_file(str(de421_path))


@pytest.fixture(scope="session")
def project_wheel(tmp_path_factory) -> Path:
    """The project's wheel as `pip wheel .` builds it (platform tag linux_x86_64), once per
    session, in the kept build directory (incremental); scalar-only when the module under test is
    (`make test ZERIN_FORCE_SCALAR=ON`), so that both give the same bits."""
    return build_wheel(tmp_path_factory.mktemp("wheel"), *(SCALAR_OPTIONS if FORCED_SCALAR else ()))
