"""The drawing examples run with a small workload and write their pictures into a temporary folder."""

from __future__ import annotations

import pytest

pytest.importorskip("matplotlib", reason="matplotlib draws the examples (pip install .[plot])")
import chart_wheel  # noqa: E402  (examples/ is on the test import path)


def test_chart_wheel_writes_a_png_and_prints_its_path(tmp_path, capsys):
    output = tmp_path / "wheel.png"
    path = chart_wheel.main(["--when", "2024-04-08T18:17", "--lat", "40.71", "--lon", "-74.01",
                             "--system", "K", "--output", str(output)])
    assert path == output and capsys.readouterr().out.strip() == str(output)
    assert output.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and output.stat().st_size > 20_000


def test_chart_wheel_aspects_are_pairs_within_their_orbs():
    found = chart_wheel.aspects({"sun": 10.0, "moon": 100.5, "mars": 190.0, "venus": 250.0})
    assert ("sun", "moon", "square") in found and ("sun", "mars", "opposition") in found
    assert ("moon", "venus", "opposition") not in found and all(a != b for a, b, _ in found)


def test_demo_shows_the_main_jobs():
    import subprocess
    import sys
    from pathlib import Path

    demo = Path(__file__).resolve().parents[2] / "examples" / "demo.py"
    run = subprocess.run([sys.executable, str(demo), "2024-04-08T18:17"], capture_output=True, text=True,
                         timeout=300)
    assert run.returncode == 0, run.stderr[-2000:]
    out = run.stdout
    assert "moon        19.360" in out and "Placidus cusps: 1:15 Lib" in out
    assert "2024-04-25 12:54  Mercury station direct" in out and "2024-09-22 12:43  Sun enters Libra" in out
