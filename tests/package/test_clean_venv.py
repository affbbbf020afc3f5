"""A clean virtual environment with `pip install` of the project's wheel (dependencies from the
package index) runs the first four jobs with no set-up call."""

from __future__ import annotations

import textwrap

import pytest

from wheels import REPO, fresh_venv_with, run_isolated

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


@pytest.mark.separate_build
def test_fresh_venv_runs_the_first_four_jobs_with_no_set_up(project_wheel, tmp_path):
    python = fresh_venv_with(project_wheel, tmp_path)
    lines = run_isolated(python, SCRIPT, tmp_path)
    assert lines[0] == "19.36 12 ['retrograde', 'direct'] 4"
    if (REPO / "python" / "zerin_native" / "_eclipses.py").is_file():
        assert lines[1] == "['total', 'total']"
