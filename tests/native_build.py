"""Build and run the small native test programs under tests/native.

The programs are compiled straight from the library's sources with the same
floating-point flags as the extension (no contraction into FMA; -mavx2 only for
the *_avx2.cpp translation units) and linked into a temporary directory.
"""

from __future__ import annotations

import os
import shutil
import subprocess
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[1]
NATIVE_DIR = Path(__file__).resolve().parent / "native"
FP_FLAGS = ["-std=c++17", "-O2", "-ffp-contract=off", "-fno-fast-math"]
WARN_FLAGS = ["-Wall", "-Wextra", "-Werror", "-Wno-unused-parameter"]


def compiler() -> str:
    cxx = os.environ.get("CXX") or shutil.which("g++") or shutil.which("c++")
    if not cxx:
        pytest.skip("no C++ compiler (g++ or $CXX) to build the native test program")
    return cxx


def build(program: str, sources: list[str], out_dir: Path, extra_flags=()) -> Path:
    """Compile tests/native/<program>.cpp with library sources (paths relative
    to the repository) into out_dir; returns the executable's path."""
    cxx = compiler()
    objects = []
    for i, src in enumerate([str(NATIVE_DIR / f"{program}.cpp")] + sources):
        path = REPO / src
        obj = out_dir / f"{i}_{path.stem}.o"
        flags = FP_FLAGS + WARN_FLAGS + list(extra_flags) + ["-I", str(REPO / "include")]
        if path.name.endswith("_avx2.cpp"):
            flags.append("-mavx2")
        run([cxx, *flags, "-c", str(path), "-o", str(obj)])
        objects.append(str(obj))
    exe = out_dir / program
    run([cxx, *extra_flags, "-pthread", *objects, "-o", str(exe)])
    return exe


def run(cmd, timeout=300, env=None, input=None) -> subprocess.CompletedProcess:
    proc = subprocess.run(
        cmd, capture_output=True, text=True, timeout=timeout, env=env, input=input
    )
    if proc.returncode != 0:
        raise AssertionError(
            f"{' '.join(map(str, cmd))} exited with {proc.returncode}\n"
            f"stdout:\n{proc.stdout}\nstderr:\n{proc.stderr}"
        )
    return proc


TSAN_FLAGS = ["-fsanitize=thread", "-g"]
TSAN_ENV = {"TSAN_OPTIONS": "halt_on_error=1 exitcode=66"}


def require_thread_sanitizer(tmp_path: Path) -> None:
    """Skip the calling test unless the compiler builds, and the machine runs,
    a ThreadSanitizer program."""
    cxx = compiler()
    probe = tmp_path / "tsan_probe.cpp"
    probe.write_text("#include <thread>\nint main() { std::thread([] {}).join(); }\n")
    exe = tmp_path / "tsan_probe"
    built = subprocess.run([cxx, *TSAN_FLAGS, "-pthread", str(probe), "-o", str(exe)], capture_output=True, text=True)
    if built.returncode != 0:
        pytest.skip(f"{cxx} cannot build with -fsanitize=thread: {built.stderr.strip()[:300]}")
    ran = subprocess.run([str(exe)], capture_output=True, text=True)
    if ran.returncode != 0:
        pytest.skip(f"ThreadSanitizer programs do not run here: {ran.stderr.strip()[:300]}")
