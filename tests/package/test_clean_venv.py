"""A clean virtual environment with `pip install` of the project's wheel (dependencies from the
package index) runs the first four jobs with no set-up call."""

from __future__ import annotations

import os
import subprocess
import sys
import textwrap
import venv
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]

SCRIPT = textwrap.dedent("""
    import importlib.util
    import zerin_native as zn
    eph = zn.Ephemeris()
    pos = eph.apparent("2024-04-08T18:17")
    ch = eph.chart("2024-04-08T18:17", 51.4769, -0.0005, "P")
    st = eph.stations("mercury", "2025-01-01", "2025-06-01")
    ph = eph.moon_phases("2025-01-01", "2025-02-01")
    print(round(pos["moon"].longitude_deg, 2), len(ch.cusps_deg), [s.kind for s in st], len(ph))
    if importlib.util.find_spec("zerin_native._eclipses"):
        print([e.kind for e in eph.lunar_eclipses("2025-01-01", "2026-01-01")])
""")


@pytest.fixture(scope="module")
def wheel(tmp_path_factory) -> Path:
    """The project's wheel, built once per session in the kept build directory (incremental)."""
    out = tmp_path_factory.mktemp("wheel")
    subprocess.run([sys.executable, "-m", "pip", "wheel", "--no-deps", "--no-build-isolation", "--quiet",
                    "-w", str(out), str(REPO)], check=True, timeout=600)
    return next(out.glob("zerin_native-*.whl"))


def test_fresh_venv_runs_the_first_four_jobs_with_no_set_up(wheel, tmp_path):
    env_dir = tmp_path / "venv"
    venv.EnvBuilder(with_pip=True).create(env_dir)
    python = env_dir / "bin" / "python"
    install = subprocess.run([str(python), "-m", "pip", "install", "--quiet", str(wheel)],
                             capture_output=True, text=True, timeout=600)
    assert install.returncode == 0, install.stderr[-2000:]
    environment = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}
    run = subprocess.run([str(python), "-I", "-c", SCRIPT], cwd=tmp_path, capture_output=True, text=True,
                         timeout=300, env=environment)
    assert run.returncode == 0, run.stderr[-2000:]
    lines = run.stdout.splitlines()
    assert lines[0] == "19.36 12 ['retrograde', 'direct'] 4"
    if (REPO / "python" / "zerin_native" / "_eclipses.py").is_file():
        assert lines[1] == "['total', 'total']"
