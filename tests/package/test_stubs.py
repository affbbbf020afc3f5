"""Type information: the stub of _zerin_native (python/_zerin_native.pyi, written by
tools/make_stubs.py) and the inline types of zerin_native (py.typed) match the built module,
are installed where type checkers find them, and type-check a user's code."""

from __future__ import annotations

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import mypy  # noqa: F401  (pinned test dependency: a missing one fails here)

import _zerin_native
import zerin_native

REPO = Path(__file__).resolve().parents[2]
STUB = REPO / "python" / "_zerin_native.pyi"


def run(*args: str, cwd: Path = REPO, env: dict[str, str] | None = None) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, *args], cwd=cwd, capture_output=True, text=True, timeout=900,
                          env=env)


def test_stub_is_what_the_generator_writes_from_the_built_module():
    """Catches a binding whose parameters, defaults, overloads or docstring changed without a new
    stub: pybind11 functions carry no inspectable signature, so stubtest alone sees only which
    names exist."""
    result = run("tools/make_stubs.py", "--check")
    assert result.returncode == 0, (result.stdout[-4000:] + result.stderr[-2000:])


def test_stubtest_passes_on_the_module_and_the_package():
    """mypy.stubtest against the imported module and package: every name, class, method,
    property (read-only or settable), enum member and constructor in the stubs exists at run
    time and the reverse, with no allowlist."""
    result = run("-m", "mypy.stubtest", "--mypy-config-file", "pyproject.toml", "_zerin_native", "zerin_native")
    assert result.returncode == 0, result.stdout[-6000:] + result.stderr[-2000:]
    assert "Success: no issues found in" in result.stdout


def test_installed_stubs_are_the_source_stub():
    """Installed beside the extension (editors) and as the stub-only package _zerin_native-stubs
    (what mypy finds for a single-file module); the package carries its py.typed marker."""
    site = Path(_zerin_native.__file__).parent
    for installed in (site / "_zerin_native.pyi", site / "_zerin_native-stubs" / "__init__.pyi"):
        assert installed.read_text() == STUB.read_text(), f"{installed} is stale: reinstall (make install)"
    assert (Path(zerin_native.__file__).parent / "py.typed").is_file()


USAGE = textwrap.dedent("""
    import numpy as np
    import numpy.typing as npt
    import _zerin_native as zn
    import zerin_native

    v = zn.Vec3(1.0, 2.0, 3.0)
    length: float = v.norm()
    jd = np.linspace(2451545.0, 2451546.0, 5)
    era: npt.NDArray[np.float64] = zn.earth_rotation_angle(jd)
    one: float = zn.earth_rotation_angle(2451545.0)
    buffer = np.empty(5)
    same: npt.NDArray[np.float64] = zn.earth_rotation_angle(jd, out=buffer)
    rows: list[list[float]] = zn.Mat3.identity().data
    states: list[list[float]] = zn.ChebyshevEvaluator(0.0, 1.0, 1, 6, 1, [0.0] * 6).evaluate_batch([0.5])
    eph = zerin_native.Ephemeris()
    moon = eph.apparent("2024-04-08T18:17")["moon"]
    eclipse_class = zerin_native.LunarEclipse
    wrong: str = zn.mean_obliquity_p03(2451545.0)
    zn.Event(1.0)
""")


def test_stubs_type_check_user_code_from_the_installed_tree(tmp_path):
    """mypy run outside the source tree finds the installed stubs (PEP 561), accepts the typical
    calls (scalar and array forms, out=, the package's lazy eclipse records) and rejects a wrong
    result type and a call of a class without a constructor."""
    (tmp_path / "usage.py").write_text(USAGE.lstrip("\n"))
    env = {k: v for k, v in os.environ.items() if k not in ("MYPYPATH", "PYTHONPATH")}
    result = run("-m", "mypy", "--no-incremental", "--strict-optional", "usage.py", cwd=tmp_path, env=env)
    errors = [line for line in result.stdout.splitlines() if ": error:" in line]
    lines = USAGE.strip("\n").splitlines()
    flagged = sorted({lines[int(line.split(":")[1]) - 1] for line in errors})
    assert flagged == ["wrong: str = zn.mean_obliquity_p03(2451545.0)", "zn.Event(1.0)"], result.stdout
