"""Data on demand: the shipped nutation series, the leap seconds, the default kernel, and the
messages that say what to install."""

from __future__ import annotations

import subprocess
import sys
import textwrap

import pytest

import zerin_native as zn
from zerin_native import _data
from nutation_tables import load_iers_2010_tables
from reference_data import shared_data_file


def test_shipped_series_is_the_iers_2010_tables_exactly():
    shared_data_file("iers-2010", "tab5.3a.txt")
    shared_data_file("iers-2010", "tab5.3b.txt")
    series = load_iers_2010_tables(shared_data_file("iers-2010", "tab5.3a.txt").parent)
    assert zn.nutation_series() == series.as_arguments()


def test_shipped_series_is_compact():
    from importlib import resources

    size = resources.files("zerin_native").joinpath("data", "iau2000a_r06.npz").stat().st_size
    assert 5_000 < size < 50_000


def test_a_fresh_interpreter_loads_everything_on_first_need():
    script = textwrap.dedent("""
        import _zerin_native as native
        import zerin_native as zn
        before = native.nutation_2000r06_series_ready()
        try:
            native.jd_utc_to_et_seconds_past_j2000(2460000.5)
            lsk_before = True
        except RuntimeError:
            lsk_before = False
        ch = zn.Ephemeris().chart("2024-04-08T18:17", 51.5, 0.0)
        print(before, lsk_before, native.nutation_2000r06_series_ready(), round(ch.mc_deg, 3))
    """)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["False", "False", "True", "110.1"]


def test_tables_registered_by_the_caller_are_kept(monkeypatch):
    calls = []
    monkeypatch.setattr(_data, "_nutation_done", False)
    monkeypatch.setattr(_data.native, "set_nutation_2000a_tables", lambda *a: calls.append(a))
    monkeypatch.setattr(_data.native, "nutation_2000r06_series_ready", lambda: True)
    _data.ensure_nutation()
    assert calls == []


def test_missing_sources_say_what_to_install(monkeypatch):
    monkeypatch.setitem(sys.modules, "astropy_iers_data", None)
    monkeypatch.setitem(sys.modules, "erfa", None)
    with pytest.raises(RuntimeError, match=r"pip install astropy-iers-data.*load_leap_seconds\(path\)"):
        _data._leap_steps()
    monkeypatch.setitem(sys.modules, "skyfield_data", None)
    with pytest.raises(RuntimeError, match=r"pip install skyfield-data.*Ephemeris\(path\)"):
        zn.Ephemeris()


def test_a_naif_lsk_replaces_the_installed_table(tmp_path):
    steps, source = _data._leap_steps()
    path = tmp_path / "leap.tls"
    path.write_text(_data.lsk_text(steps[:-1], "a test without the 2017 step"), encoding="ascii")
    try:
        zn.load_leap_seconds(path)
        assert zn.delta_t("2020-01-01") == pytest.approx(68.184)
    finally:
        zn.load_leap_seconds(_write_full(tmp_path, steps, source))
    assert zn.delta_t("2020-01-01") == pytest.approx(69.184)


def _write_full(tmp_path, steps, source):
    path = tmp_path / "full.tls"
    path.write_text(_data.lsk_text(steps, source), encoding="ascii")
    return path
