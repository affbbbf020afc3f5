"""The module built with CMake option ZERIN_FORCE_SCALAR (no AVX2 translation units), as on a
processor without AVX2: it reports no AVX2, and the kernel and time-scale tests pass against it
(they compare the Chebyshev and time-scale results bit for bit with models of their operation
order, so the scalar path must give the same bits). `make test ZERIN_FORCE_SCALAR=ON` runs the
whole suite this way."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

from wheels import REPO, SCALAR_OPTIONS, build_wheel

COMPILER = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++") or shutil.which("clang++")
# Each test here builds and runs its own (scalar-only) module.
pytestmark = [pytest.mark.skipif(not COMPILER, reason="no C++ compiler to build the scalar-only module"),
              pytest.mark.separate_build]



@pytest.fixture(scope="module")
def scalar_environment(tmp_path_factory) -> dict[str, str]:
    """The environment of a Python that imports the scalar-only module (and its package) first.
    The module is unpacked under build/ rather than pytest's temporary root, which the inner
    pytest session rotates."""
    wheel = build_wheel(tmp_path_factory.mktemp("scalar-wheel"), *SCALAR_OPTIONS)
    site = REPO / "build" / "scalar-site"
    shutil.rmtree(site, ignore_errors=True)
    with zipfile.ZipFile(wheel) as archive:
        archive.extractall(site)
    return {**os.environ, "PYTHONPATH": str(site), "ZERIN_FORCE_SCALAR": "ON"}


def test_scalar_build_reports_no_avx2(scalar_environment):
    probe = subprocess.run([sys.executable, "-c", "import _zerin_native as z; "
                            "print(z.__file__); print(z._runtime_avx2_available())"],
                           env=scalar_environment, cwd=REPO, capture_output=True, text=True, timeout=120)
    assert probe.returncode == 0, probe.stderr[-2000:]
    module_file, avx2 = probe.stdout.split()
    assert Path(module_file).is_relative_to(scalar_environment["PYTHONPATH"])
    assert avx2 == "False"


def test_kernel_and_time_scale_tests_pass_on_the_scalar_path(scalar_environment):
    # The sanitizer runs of the native programs test thread safety, which the scalar path does not
    # change, and would build two more variants of every program: they run in the default suite.
    run = subprocess.run([sys.executable, "-m", "pytest", "-q", "-x", "-p", "no:cacheprovider",
                          "-k", "not sanitizer",
                          "tests/kernels", "tests/timescales", "tests/module/test_module.py"],
                         env=scalar_environment, cwd=REPO, capture_output=True, text=True, timeout=1200)
    assert run.returncode == 0, run.stdout[-4000:] + run.stderr[-2000:]
    summary = run.stdout.strip().splitlines()[-1]
    assert int(summary.split(" passed")[0].split()[-1]) > 400, summary
