"""The wheel as `make wheel` repairs it: auditwheel gives it a manylinux tag, it ships the
licence and the platform classifiers, and it installs and runs in a fresh virtual environment
outside the source tree."""

from __future__ import annotations

import subprocess
import sys
import textwrap
import tomllib
import zipfile
from pathlib import Path

import pytest

import _zerin_native
from wheels import REPO, fresh_venv_with, run_isolated, tool_environment

# Each test here builds and runs its own module.
pytestmark = pytest.mark.separate_build

VERSION = tomllib.loads((REPO / "pyproject.toml").read_text())["project"]["version"]

# import, one position, one chart; floats as hex so that the installed module must give the same bits.
SCRIPT = textwrap.dedent("""
    import _zerin_native, zerin_native as zn
    eph = zn.Ephemeris()
    moon = eph.apparent("2024-04-08T18:17")["moon"]
    ch = eph.chart("2024-04-08T18:17", 51.4769, -0.0005, "P")
    print(zn.__version__, _zerin_native.__version__, _zerin_native.__file__)
    print(moon.longitude_deg.hex(), moon.latitude_deg.hex())
    print(ch.asc_deg.hex(), ch.mc_deg.hex(), *(c.hex() for c in ch.cusps_deg))
""")


def test_package_version_is_the_module_version():
    import zerin_native

    assert zerin_native.__version__ == _zerin_native.__version__ == VERSION


@pytest.fixture(scope="module")
def repaired_wheel(project_wheel, tmp_path_factory) -> Path:
    """`auditwheel repair` of the project's wheel, as `make wheel` runs it."""
    out = tmp_path_factory.mktemp("repaired")
    repair = subprocess.run([sys.executable, "-m", "auditwheel", "repair", "--wheel-dir", str(out),
                             str(project_wheel)], capture_output=True, text=True, timeout=600,
                            env=tool_environment())
    assert repair.returncode == 0, repair.stdout[-2000:] + repair.stderr[-2000:]
    return next(out.glob("zerin_native-*.whl"))


def test_repaired_wheel_is_manylinux_with_licence_and_platform(repaired_wheel):
    name, version, python_tag, abi_tag, platform_tag = repaired_wheel.name.removesuffix(".whl").split("-")
    assert (name, version, python_tag, abi_tag) == ("zerin_native", VERSION, "cp312", "cp312")
    assert platform_tag.split(".") and all(tag.startswith("manylinux_") and tag.endswith("_x86_64")
                                           for tag in platform_tag.split(".")), platform_tag
    with zipfile.ZipFile(repaired_wheel) as wheel:
        dist_info = f"zerin_native-{VERSION}.dist-info"
        assert wheel.read(f"{dist_info}/licenses/LICENSE") == (REPO / "LICENSE").read_bytes()
        metadata = wheel.read(f"{dist_info}/METADATA").decode()
    for line in ("Classifier: Operating System :: POSIX :: Linux",
                 "Classifier: Programming Language :: Python :: 3.12",
                 "Classifier: License :: OSI Approved :: MIT License",
                 f"Version: {VERSION}"):
        assert line in metadata.splitlines()


def test_repaired_wheel_ships_the_type_information(repaired_wheel):
    """The module's stub beside the extension and as the stub-only package mypy finds, and the
    package's py.typed marker."""
    stub = (REPO / "python" / "_zerin_native.pyi").read_bytes()
    with zipfile.ZipFile(repaired_wheel) as wheel:
        assert wheel.read("_zerin_native.pyi") == stub
        assert wheel.read("_zerin_native-stubs/__init__.pyi") == stub
        assert "zerin_native/py.typed" in wheel.namelist()


def test_repaired_wheel_runs_in_a_fresh_venv(repaired_wheel, tmp_path):
    python = fresh_venv_with(repaired_wheel, tmp_path)
    versions, position, chart = run_isolated(python, SCRIPT, tmp_path)
    package_version, module_version, module_file = versions.split()
    assert package_version == module_version == VERSION
    assert Path(module_file).is_relative_to(tmp_path / "venv")
    # The same bits as the module under test (the same sources and flags), run
    # in a fresh process too: the nutation tables are process-wide, and tests
    # in this process may have registered other series before.
    _, expected_position, expected_chart = run_isolated(Path(sys.executable), SCRIPT, tmp_path)
    assert position == expected_position
    assert chart == expected_chart
    assert len(chart.split()) == 14 and _zerin_native.__version__ == VERSION
