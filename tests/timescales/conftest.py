"""Fixtures of the Earth-orientation tests: the IAU 2000A nutation series
from the IERS 2010 tables (shared reference data) and from Skyfield's
coefficients, and the native probe that reaches operations without a Python
name (tests/native/earth_orientation_probe.cpp)."""

from __future__ import annotations

import subprocess
from pathlib import Path

import pytest

import nutation_tables
from native_build import native_program
from reference_data import SHARED_DATA


@pytest.fixture(scope="session")
def r06_series():
    directory = SHARED_DATA / "iers-2010"
    if not nutation_tables.iers_2010_tables_available(directory):
        pytest.skip(f"IERS 2010 tables 5.3a/5.3b not available in {directory}")
    return nutation_tables.load_iers_2010_tables(directory)


@pytest.fixture(scope="session")
def iau2000a_series():
    return nutation_tables.iau2000a_tables_from_skyfield()


@pytest.fixture(scope="session")
def iau2000a_adjusted_series():
    return nutation_tables.iau2000a_tables_from_skyfield(iau2006_adjustment=True)


@pytest.fixture(scope="session")
def probe():
    """The native probe, built with the module's flags and linked to the core library."""
    return Probe(native_program("earth_orientation_probe"))


class Probe:
    def __init__(self, path: Path):
        self.path = path

    def run(self, *commands: str) -> list[list[str]]:
        text = "\n".join(commands) + "\n"
        res = subprocess.run([str(self.path)], input=text, capture_output=True, text=True, check=True)
        return [line.split() for line in res.stdout.splitlines()]

    def floats(self, *commands: str) -> list[list[float]]:
        return [[float.fromhex(x) for x in line] for line in self.run(*commands)]
