"""Build and run the small native programs (tests/native, benchmarks/native).

The programs are built by the project's own CMake description with
ZERIN_BUILD_NATIVE_PROGRAMS=ON, linked to the core library with the same
flags as the extension module (no contraction into FMA; -mavx2 only for the
*_avx2.cpp translation units; warnings are errors). Each variant (plain,
ZERIN_SANITIZE=address, ZERIN_SANITIZE=thread) has its own build directory
under build/native-programs/, kept between runs so that later runs rebuild
only what changed; it is configured and built once per test session.

With ZERIN_FORCE_SCALAR=ON in the environment (`make test ZERIN_FORCE_SCALAR=ON`,
or the forced-scalar test), the programs are built without the AVX2 units too,
like the module under test, in build directories with the suffix "-scalar".
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[1]
BUILD_ROOT = Path(os.environ.get("ZERIN_NATIVE_BUILD_DIR", REPO / "build" / "native-programs"))
# The module under test was built with CMake option ZERIN_FORCE_SCALAR (no AVX2 units).
FORCED_SCALAR = os.environ.get("ZERIN_FORCE_SCALAR", "OFF").upper() in {"ON", "1", "TRUE", "YES"}

# Sanitizer runtimes stop at the first report and exit with a distinct status.
SANITIZER_ENV = {
    "": {},
    "address": {
        "ASAN_OPTIONS": "halt_on_error=1:abort_on_error=0:exitcode=67",
        "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1:exitcode=68",
    },
    "thread": {"TSAN_OPTIONS": "halt_on_error=1 exitcode=66"},
}
SANITIZER_NAMES = {"address": "AddressSanitizer and UndefinedBehaviorSanitizer", "thread": "ThreadSanitizer"}

# variant -> build directory, or the reason the variant is unavailable here
_built: dict[str, Path | str] = {}


def run(cmd, timeout=300, env=None, input=None) -> subprocess.CompletedProcess:
    """Runs cmd; a non-zero exit fails the calling test with both outputs."""
    proc = subprocess.run(
        [str(c) for c in cmd], capture_output=True, text=True, timeout=timeout, env=env, input=input
    )
    if proc.returncode != 0:
        raise AssertionError(
            f"{' '.join(map(str, cmd))} exited with {proc.returncode}\n"
            f"stdout:\n{proc.stdout}\nstderr:\n{proc.stderr}"
        )
    return proc


def _tool(name: str) -> str | None:
    """A build tool from the interpreter's environment (the build requirements
    install cmake and ninja there), else from PATH."""
    local = Path(sys.executable).parent / name
    return str(local) if local.is_file() else shutil.which(name)


def build_native_programs(sanitize: str = "") -> Path:
    """Configures and builds every native program of one variant; returns the
    build directory (programs in <dir>/native/). Raises RuntimeError with the
    tool output when configuring or building fails, and LookupError when the
    compiler cannot build the requested sanitizer at all."""
    cmake = _tool("cmake")
    if cmake is None:
        raise LookupError("cmake is not installed")
    build_dir = BUILD_ROOT / ((sanitize or "plain") + ("-scalar" if FORCED_SCALAR else ""))
    configure = [
        cmake, "-S", str(REPO), "-B", str(build_dir),
        "-DCMAKE_BUILD_TYPE=Release",
        "-DZERIN_BUILD_MODULE=OFF",
        "-DZERIN_BUILD_NATIVE_PROGRAMS=ON",
        "-DZERIN_WERROR=ON",
        f"-DZERIN_SANITIZE={sanitize}",
        f"-DZERIN_FORCE_SCALAR={'ON' if FORCED_SCALAR else 'OFF'}",
    ]
    ninja = _tool("ninja")
    if ninja is not None and not (build_dir / "CMakeCache.txt").exists():
        configure += ["-G", "Ninja", f"-DCMAKE_MAKE_PROGRAM={ninja}"]
    proc = subprocess.run(configure, capture_output=True, text=True)
    if proc.returncode != 0:
        if "cannot build programs with" in proc.stderr:
            raise LookupError(proc.stderr.strip()[-400:])
        raise RuntimeError(f"configuring the native programs failed:\n{proc.stdout}\n{proc.stderr}")
    proc = subprocess.run([cmake, "--build", str(build_dir)], capture_output=True, text=True)
    if proc.returncode != 0:
        raise RuntimeError(f"building the native programs failed:\n{proc.stdout}\n{proc.stderr}")
    return build_dir


def _variant(sanitize: str) -> Path:
    """The built variant, once per session; skips the calling test when the
    variant cannot be built or run on this machine."""
    if sanitize not in _built:
        try:
            build_dir = build_native_programs(sanitize)
        except LookupError as why:
            _built[sanitize] = f"cannot build with {SANITIZER_NAMES.get(sanitize, 'the native toolchain')}: {why}"
        else:
            _built[sanitize] = build_dir
            if sanitize:
                probe = subprocess.run([str(build_dir / "native" / "sanitizer_probe")], capture_output=True,
                                       text=True, env=sanitizer_env(sanitize))
                if probe.returncode != 0:
                    _built[sanitize] = (f"{SANITIZER_NAMES[sanitize]} programs do not run here: "
                                        f"{probe.stderr.strip()[:300]}")
    found = _built[sanitize]
    if isinstance(found, str):
        pytest.skip(found)
    return found


def native_program(name: str, sanitize: str = "") -> Path:
    """Path of the built program tests/native/<name>.cpp (or benchmarks/native/<name>.cpp),
    plain or under sanitize = "address" / "thread"."""
    exe = _variant(sanitize) / "native" / name
    if not exe.is_file():
        raise AssertionError(f"the native build has no program {name} ({exe})")
    return exe


def native_library(name: str) -> Path:
    """Path of the built shared library tests/native/shared/<name>.cpp (plain build),
    for loading through ctypes."""
    lib = _variant("") / "native" / f"lib{name}.so"
    if not lib.is_file():
        raise AssertionError(f"the native build has no library {name} ({lib})")
    return lib


def sanitizer_env(sanitize: str) -> dict[str, str]:
    return {**os.environ, **SANITIZER_ENV[sanitize]}


def run_native(name: str, *args, sanitize: str = "", input=None, timeout=300) -> subprocess.CompletedProcess:
    """Builds (once) and runs a native program; a non-zero exit, including a
    sanitizer report, fails the calling test."""
    return run([native_program(name, sanitize), *args], timeout=timeout, env=sanitizer_env(sanitize), input=input)
