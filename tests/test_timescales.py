"""Time scales and Earth orientation.

Calendar conversions, the NAIF leap-seconds model, UTC -> TDB seconds, TT ->
TDB and the TtToTdbEvaluator adapter; Earth rotation, sidereal time,
obliquity, IAU 2000A nutation from registered tables, precession, aberration
and frame bias.

Oracles: pure-Python models of the same operation order (bit for bit);
pyerfa (cal2jd/jd2cal, dat, dtdb, era00, gmst06, gst06a, obl06, nut06a,
nut00a, pmat06, ltpb, numat, ab, bp00); Python's proleptic Gregorian
``datetime``; CSPICE's str2et/utc2et through SpiceyPy on the same kernel
text. Operations without a Python name (the precession-bias and nutation
matrices, the true ecliptic longitude of date, NutationEpochCache.get) are
reached through a small native probe (tests/native/earth_orientation_probe.cpp)
compiled from the library sources.

The leap-second model and the nutation tables are process-wide: every test
loads what it needs first, so the tests do not depend on their order.
"""

from __future__ import annotations

import datetime
import math
import random
import re
import shutil
import subprocess
import sys
import threading
from fractions import Fraction
from pathlib import Path

import erfa
import numpy as np
import pytest

import _zerin_native as zn
from native_build import TSAN_ENV, TSAN_FLAGS, build, require_thread_sanitizer, run
from reference_data import REPO, SHARED_DATA

sys.path.insert(0, str(REPO / "examples"))
import nutation_tables  # noqa: E402


# ============================================================================
# Calendar, leap seconds and time scales
# ============================================================================
NAIF0012 = SHARED_DATA / "kernels" / "naif0012.tls"

MONTHS = ["JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"]

# TAI - UTC steps as published by the IERS (Bulletin C), 1972 to 2017.
LEAP_STEPS = [
    (10, 1972, 1), (11, 1972, 7), (12, 1973, 1), (13, 1974, 1), (14, 1975, 1),
    (15, 1976, 1), (16, 1977, 1), (17, 1978, 1), (18, 1979, 1), (19, 1980, 1),
    (20, 1981, 7), (21, 1982, 7), (22, 1983, 7), (23, 1985, 7), (24, 1988, 1),
    (25, 1990, 1), (26, 1991, 1), (27, 1992, 7), (28, 1993, 7), (29, 1994, 7),
    (30, 1996, 1), (31, 1997, 7), (32, 1999, 1), (33, 2006, 1), (34, 2009, 1),
    (35, 2012, 7), (36, 2015, 7), (37, 2017, 1),
]


# ---------------------------------------------------------------------------
# Pure-Python models of the native operation order.

def julian_day_model(year, month, day, hour=0.0):
    if month < 3:
        month += 12
        year -= 1
    a = math.floor(year / 100.0)
    b = (2 - a) + math.floor(a * 0.25)
    days = float(day) + (float(math.floor(30.6001 * (month + 1))) + float(math.floor(365.25 * (year + 4716))))
    return float(b) + days - 1524.5 + hour / 24.0


def calendar_model(jd):
    z = math.floor(jd + 0.5)
    f = (jd + 0.5) - z
    alpha = math.floor((z - 1867216.25) / 36524.25)
    a = math.trunc(z + 1.0 + alpha - math.floor(alpha * 0.25))
    b = a + 1524
    c = math.floor((b - 122.1) / 365.25)
    d = math.floor(c * 365.25)
    e_days = b - d
    e = math.floor(e_days / 30.6001)
    day = math.trunc(e_days - math.floor(e * 30.6001))
    month = e - 1 if e < 14 else e - 13
    year = c - 4716 if month >= 3 else c - 4715
    return year, month, day, f * 24.0


NAIF_DEFAULTS = dict(delta_t_a=32.184, k=0.001657, eb=0.01671, m0=6.239996, m1=1.99096871e-7)


def et_model(jd_utc, rows, delta_t_a, k, eb, m0, m1):
    """UTC JD -> TDB seconds past J2000; rows are (jd_utc, delta_at) ascending."""
    delta_at = rows[0][1]
    for row_jd, row_dat in rows[1:]:
        if jd_utc >= row_jd:
            delta_at = row_dat
        else:
            break
    t = (jd_utc - 2451545.0) * 86400.0
    base = delta_at + delta_t_a
    et = (t + delta_t_a) + delta_at
    for _ in range(6):
        m = et * m1 + m0
        e = m + eb * math.sin(m)
        et = (k * math.sin(e) + base) + t
    return et


def tdb_minus_tt_model(jd):
    m = math.remainder(((jd - 2451545.0) * 86400.0) * 1.99096871e-7 + 6.239996, 2.0 * math.pi)
    return 0.001657 * math.sin(m + 0.01671 * math.sin(m))


def tt_to_tdb_model(jd_tt):
    previous = tdb_minus_tt_model(jd_tt)
    for _ in range(7):
        current = tdb_minus_tt_model(jd_tt + previous / 86400.0)
        if abs(current - previous) <= 1e-15:
            return jd_tt + current / 86400.0
        previous = current
    raise AssertionError("model did not converge")


def step_rows():
    return [(julian_day_model(y, m, 1), float(dat)) for dat, y, m in LEAP_STEPS]


# ---------------------------------------------------------------------------
# Kernel text fixtures.

def lsk_text(rows=LEAP_STEPS, constants=True):
    """Leap-seconds kernel in the layout NAIF publishes: D exponents, M as a
    parenthesised pair, the DELTA_AT list one pair per line."""
    lines = ["KPL/LSK", "", "Leap seconds kernel written by the test suite.", "", "\\begindata", ""]
    if constants:
        lines += [
            "DELTET/DELTA_T_A       =   32.184",
            "DELTET/K               =    1.657D-3",
            "DELTET/EB              =    1.671D-2",
            "DELTET/M               = (  6.239996D0   1.99096871D-7 )",
            "",
        ]
    pairs = [f"{dat},   @{y}-{MONTHS[m - 1]}-1" for dat, y, m in rows]
    lines.append(f"DELTET/DELTA_AT        = ( {pairs[0]}")
    lines += [f"                           {p}" for p in pairs[1:]]
    lines[-1] += " )"
    lines += ["", "\\begintext", ""]
    return "\r\n".join(lines) + "\r\n"


@pytest.fixture
def write_kernel(tmp_path):
    counter = iter(range(1000))

    def write(text):
        path = tmp_path / f"kernel{next(counter)}.tls"
        path.write_text(text, newline="")
        return str(path)

    return write


@pytest.fixture
def standard_lsk(write_kernel):
    """The 1972-2017 table as a kernel generated into tmp_path, loaded."""
    path = write_kernel(lsk_text())
    zn.load_naif_lsk(path)
    return path


def real_lsk_path():
    if not NAIF0012.is_file():
        pytest.skip(f"reference kernel not present: {NAIF0012}")
    return str(NAIF0012)


# ---------------------------------------------------------------------------
# Calendar

@pytest.mark.parametrize(
    "date, jd",
    [
        ((2000, 1, 1, 12.0), 2451545.0),
        ((2000, 1, 1, 18.0), 2451545.25),
        ((1582, 10, 4, 0.0), 2299149.5),  # Gregorian even before the reform
        ((1582, 10, 15, 0.0), 2299160.5),
        ((-4713, 11, 24, 12.0), 0.0),
        ((0, 2, 29, 0.0), 1721118.5),  # year 0 (1 BC) is a leap year
        ((1900, 3, 1, 0.0), 2415079.5),  # 1900 is not
    ],
)
def test_calendar_reference_dates(date, jd):
    assert zn.julian_day(*date) == jd
    assert zn.calendar_from_jd(jd) == date


def _sample_dates(n, year_low, year_high, seed):
    rng = random.Random(seed)
    out = []
    for _ in range(n):
        year = rng.randint(year_low, year_high)
        month = rng.randint(1, 12)
        day = rng.randint(1, 31)
        hour = rng.choice([0.0, 12.0, rng.uniform(0.0, 24.0)])
        out.append((year, month, day, hour))
    return out


def test_julian_day_bits_match_model():
    dates = _sample_dates(3000, -3_000_000, 3_000_000, seed=1)
    dates += [(2147483647, 12, 31, 23.5), (-2147483648, 1, 1, 0.0), (2000, 2, 0, 1.0), (2000, 1, -40, 3.0)]
    for date in dates:
        assert zn.julian_day(*date).hex() == julian_day_model(*date).hex(), date


def test_calendar_from_jd_bits_match_model():
    rng = random.Random(2)
    jds = [rng.uniform(-7.8e11, 7.8e11) for _ in range(2000)]
    jds += [rng.uniform(-1e7, 5e6) for _ in range(2000)] + [-0.5, 0.49999999999999994, -1e-300, 7.8e11, -7.8e11]
    for jd in jds:
        assert zn.calendar_from_jd(jd) == calendar_model(jd), jd


def test_julian_day_against_erfa_and_datetime():
    # ERFA's cal2jd/jd2cal also use the proleptic Gregorian calendar with
    # astronomical years; they refuse years before -4799. datetime covers
    # 1..9999 with the proleptic Gregorian calendar as a second oracle.
    for year, month, day, _ in _sample_dates(4000, -4799, 9999, seed=3):
        day = min(day, 28)
        djm0, djm = erfa.cal2jd(year, month, day)
        jd = zn.julian_day(year, month, day)
        assert jd == djm0 + djm
        if year >= 1:
            assert jd == datetime.date(year, month, day).toordinal() + 1721424.5
        iy, im, iday, fd = erfa.jd2cal(jd, 0.3)
        assert zn.calendar_from_jd(jd + 0.3)[:3] == (iy, im, iday)
        assert zn.calendar_from_jd(jd + 0.3)[3] == pytest.approx(fd * 24.0, abs=1e-6)


def test_calendar_round_trip_and_400_year_cycle():
    # A Gregorian cycle of 400 years is exactly 146097 days, in every era.
    for year, month, day, hour in _sample_dates(3000, -2_000_000_000, 2_000_000_000, seed=4):
        day = min(day, 28)
        hour = min(hour, 23.0)  # keep the epoch off midnight at the coarse jd resolution
        jd = zn.julian_day(year, month, day, hour)
        y, m, d, h = zn.calendar_from_jd(jd)
        assert (y, m, d) == (year, month, day)
        # The hour comes back within the resolution of jd (ulp(jd) days).
        assert h == pytest.approx(hour, abs=24.0 * math.ulp(jd) + 1e-12)
        if abs(year) < 1_000_000:
            assert zn.julian_day(year - 400_000, month, day) == zn.julian_day(year, month, day) - 1000 * 146097


@pytest.mark.parametrize(
    "name, args, exc, msg",
    [
        ("julian_day", (2000, 0, 1), ValueError, "julian_day: month must be between 1 and 12"),
        ("julian_day", (2000, 13, 1), ValueError, "julian_day: month must be between 1 and 12"),
        ("calendar_from_jd", (math.nan,), ValueError, "calendar_from_jd: jd must be finite"),
        ("calendar_from_jd", (-math.inf,), ValueError, "calendar_from_jd: jd must be finite"),
        ("calendar_from_jd", (7.9e11,), ValueError, "calendar_from_jd: jd is outside the supported range"),
        # Binding-layer conversion: an int beyond 32 bits, a float for an int.
        ("julian_day", (2**31, 1, 1), TypeError, None),
        ("julian_day", (2000.0, 1, 1), TypeError, None),
    ],
)
def test_calendar_bad_input(name, args, exc, msg):
    with pytest.raises(exc, match=None if msg is None else re.escape(msg) + "$"):
        getattr(zn, name)(*args)


# ---------------------------------------------------------------------------
# Leap-seconds kernel: loading and UTC -> TDB seconds

def test_utc_before_any_load_is_refused():
    # The model is process-wide, so a fresh interpreter shows the initial state.
    code = (
        "import _zerin_native as zn\n"
        "try:\n"
        "    zn.jd_utc_to_et_seconds_past_j2000(2451545.0)\n"
        "except RuntimeError as e:\n"
        "    print(e)\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "Native NAIF LSK is not loaded"


def test_j2000_with_default_constants(write_kernel):
    zn.load_naif_lsk(write_kernel(lsk_text(rows=[(32, 1999, 1)], constants=False)))
    assert zn.jd_utc_to_et_seconds_past_j2000(2451545.0) == 64.18392728473106


def _epochs_around_steps(rows):
    epochs = []
    for jd, _ in rows:
        epochs += [jd, math.nextafter(jd, math.inf), jd + 0.5]
        if jd > rows[0][0]:
            epochs.append(math.nextafter(jd, -math.inf))
    rng = random.Random(5)
    epochs += [rng.uniform(rows[0][0], 2470000.0) for _ in range(500)]
    return epochs


def test_utc_to_et_bits_match_model(standard_lsk):
    rows = step_rows()
    for jd in _epochs_around_steps(rows):
        got = zn.jd_utc_to_et_seconds_past_j2000(jd)
        assert got.hex() == et_model(jd, rows, **NAIF_DEFAULTS).hex(), jd


@pytest.mark.parametrize("index", [1, 13, 27])
def test_step_is_taken_on_its_date_not_one_ulp_before(standard_lsk, index):
    jd = step_rows()[index][0]
    before = math.nextafter(jd, -math.inf)
    t_on = (jd - 2451545.0) * 86400.0
    t_before = (before - 2451545.0) * 86400.0
    on = zn.jd_utc_to_et_seconds_past_j2000(jd) - t_on
    off = zn.jd_utc_to_et_seconds_past_j2000(before) - t_before
    # ET - UTC jumps by one leap second; the periodic term changes by < 1e-12 s.
    assert on - off == pytest.approx(1.0, abs=1e-6)
    assert on - 32.184 == pytest.approx(LEAP_STEPS[index][0], abs=0.002)


def test_utc_against_erfa(standard_lsk):
    # ERFA route: TDB - UTC = (TAI - UTC) + 32.184 s + (TDB - TT); dtdb holds
    # the full series, the kernel model only its main term: within 50 us.
    rng = random.Random(6)
    for jd in [rng.uniform(2441317.5, 2460000.5) for _ in range(300)]:
        iy, im, iday, fd = erfa.jd2cal(jd, 0.0)
        dat = erfa.dat(iy, im, iday, fd)
        expected = (jd - 2451545.0) * 86400.0 + dat + 32.184 + erfa.dtdb(jd, 0.0, 0.0, 0.0, 0.0, 0.0)
        assert zn.jd_utc_to_et_seconds_past_j2000(jd) == pytest.approx(expected, abs=5e-5)


def test_pre_1972_and_nan(standard_lsk):
    first = step_rows()[0][0]
    with pytest.raises(RuntimeError, match=re.escape("Native NAIF LSK time admission does not support pre-1972 UTC epochs")):
        zn.jd_utc_to_et_seconds_past_j2000(math.nextafter(first, -math.inf))
    assert math.isnan(zn.jd_utc_to_et_seconds_past_j2000(math.nan))


def _utc_string(jd):
    """Calendar string of a UTC Julian date, exact to the nanosecond."""
    x = Fraction(jd) + Fraction(1, 2)
    noon_day = math.floor(x)
    date = datetime.date.fromordinal(noon_day - 1721425)
    ns = round((x - noon_day) * 86400 * 10**9)
    seconds, ns = divmod(ns, 10**9)
    hh, rest = divmod(seconds, 3600)
    mm, ss = divmod(rest, 60)
    return f"{date.isoformat()}T{hh:02d}:{mm:02d}:{ss:02d}.{ns:09d}"


@pytest.fixture(params=["generated", "naif0012"])
def kernel_for_cspice(request, write_kernel):
    path = write_kernel(lsk_text()) if request.param == "generated" else real_lsk_path()
    spice = pytest.importorskip("spiceypy")
    spice.furnsh(path)
    try:
        zn.load_naif_lsk(path)
        yield spice
    finally:
        spice.unload(path)


def test_utc_to_et_against_cspice(kernel_for_cspice):
    # Both sides see the same epoch (the string is exact to 1 ns); the native
    # and CSPICE computations agree to rounding of ~1e9 s values: within 1 us.
    spice = kernel_for_cspice
    assert _utc_string(2441499.5) == "1972-07-01T00:00:00.000000000"
    worst = 0.0
    for jd in _epochs_around_steps(step_rows()):
        text = _utc_string(jd)
        native = zn.jd_utc_to_et_seconds_past_j2000(jd)
        for oracle in (spice.str2et(text), spice.utc2et(text)):
            worst = max(worst, abs(native - oracle))
    assert worst < 1e-6


def test_generated_table_equals_published_kernel(write_kernel):
    real = real_lsk_path()
    epochs = _epochs_around_steps(step_rows())
    zn.load_naif_lsk(write_kernel(lsk_text()))
    generated = [zn.jd_utc_to_et_seconds_past_j2000(jd) for jd in epochs]
    zn.load_naif_lsk(real)
    assert [zn.jd_utc_to_et_seconds_past_j2000(jd) for jd in epochs] == generated


def test_one_line_list_then_lines_classified_afresh(write_kernel):
    # The list opens and closes on one line; the marker and the assignments
    # after it are read as usual, not as rows. Lower-case d exponents (in the
    # row value too), a comma in the M pair and blank lines are accepted.
    text = "\n".join([
        "\\begindata",
        "DELTET/DELTA_AT = ( 3.2d1, @1999-JAN-1 )",
        "",
        "\\begintext",
        "\t  DELTET/DELTA_T_A = 3.2184d1  \t",
        "DELTET/K = 0.0",
        "DELTET/EB = 1.671d-2",
        "DELTET/M = ( 6.0D0, 2.0D-7 )",
    ])
    zn.load_naif_lsk(write_kernel(text))
    constants = dict(delta_t_a=32.184, k=0.0, eb=0.01671, m0=6.0, m1=2.0e-7)
    rows = [(julian_day_model(1999, 1, 1), 32.0)]
    for jd in (2451179.5, 2451545.0, 2460000.25):
        assert zn.jd_utc_to_et_seconds_past_j2000(jd).hex() == et_model(jd, rows, **constants).hex()


def test_second_load_restores_default_constants(write_kernel):
    odd = lsk_text(rows=[(32, 1999, 1)]).replace("1.657D-3", "0.5").replace("32.184", "30")
    zn.load_naif_lsk(write_kernel(odd))
    assert zn.jd_utc_to_et_seconds_past_j2000(2451545.0) != 64.18392728473106
    zn.load_naif_lsk(write_kernel(lsk_text(rows=[(32, 1999, 1)], constants=False)))
    assert zn.jd_utc_to_et_seconds_past_j2000(2451545.0) == 64.18392728473106


def _kernel_with_rows(*row_lines):
    return "\\begindata\nDELTET/DELTA_AT = ( 10, @1972-JAN-1\n" + "\n".join(row_lines) + " )\n"


BAD_KERNELS = [
    # (kernel text, exception, message without the path)
    ("\\begindata\nDELTET/DELTA_T_A = 32.184\n", RuntimeError, "NAIF LSK did not provide any DELTET/DELTA_AT entries: "),
    (_kernel_with_rows("11 @1972-JUL-1"), RuntimeError, "Malformed DELTET/DELTA_AT row in LSK: 11 @1972-JUL-1"),
    (_kernel_with_rows("11, 1972-JUL-1"), RuntimeError, "Invalid NAIF date token in LSK: 1972-JUL-1"),
    (_kernel_with_rows("11, @"), RuntimeError, "Invalid NAIF date token in LSK: @"),
    (_kernel_with_rows("11, @1972-JUL"), RuntimeError, "Unsupported NAIF date token format in LSK: @1972-JUL"),
    (_kernel_with_rows("11, @1972-JUL-1   12, @1973-JAN-1"), RuntimeError,
     "Unsupported NAIF date token format in LSK: @1972-JUL-1   12, @1973-JAN-1"),
    (_kernel_with_rows("11, @1972-Jul-1"), RuntimeError, "Unsupported NAIF month token in LSK: Jul"),
    (_kernel_with_rows("11, @1972-JULY-1"), RuntimeError, "Unsupported NAIF month token in LSK: JULY"),
    (_kernel_with_rows("eleven, @1972-JUL-1"), ValueError, "Invalid number in NAIF LSK: eleven"),
    (_kernel_with_rows("11, @X1972-JUL-1"), ValueError, "Invalid number in NAIF LSK: X1972"),
    (_kernel_with_rows("11, @99999999999-JUL-1"), IndexError, "Number out of range in NAIF LSK: 99999999999"),
    (_kernel_with_rows("1e999, @1972-JUL-1"), IndexError, "Number out of range in NAIF LSK: 1e999"),
    (_kernel_with_rows("9, @1971-JUL-1"), RuntimeError,
     "DELTET/DELTA_AT rows are not in ascending date order in LSK: 9, @1971-JUL-1"),
    ("DELTET/K = one\n" + _kernel_with_rows(), ValueError, "Invalid number in NAIF LSK: one"),
    ("DELTET/M = ( 6.239996D0 )\n" + _kernel_with_rows(), RuntimeError,
     "Malformed DELTET/M assignment in LSK: DELTET/M = ( 6.239996D0 )"),
]


@pytest.mark.parametrize("text, exc, msg", BAD_KERNELS)
def test_bad_kernel_is_reported_and_keeps_model(write_kernel, text, exc, msg):
    zn.load_naif_lsk(write_kernel(lsk_text()))
    before = zn.jd_utc_to_et_seconds_past_j2000(2460000.5)
    path = write_kernel(text)
    if msg.endswith(": "):
        msg += path
    with pytest.raises(exc, match=re.escape(msg) + "$"):
        zn.load_naif_lsk(path)
    assert zn.jd_utc_to_et_seconds_past_j2000(2460000.5) == before


@pytest.mark.parametrize("kind", ["missing", "directory", "nul"])
def test_unopenable_paths(tmp_path, kind):
    path = {"missing": str(tmp_path / "absent.tls"), "directory": str(tmp_path), "nul": str(tmp_path) + "\0x"}[kind]
    exc, msg = (ValueError, "load_naif_lsk: path contains an embedded null byte") if kind == "nul" else (
        RuntimeError, "Could not open NAIF LSK: " + path)
    with pytest.raises(exc, match=re.escape(msg) + "$"):
        zn.load_naif_lsk(path)


# ---------------------------------------------------------------------------
# TT -> TDB

def test_tt_to_tdb_bits_match_model():
    rng = random.Random(7)
    jds = [rng.uniform(2415020.5, 2488069.5) for _ in range(3000)]
    jds += [rng.uniform(-1e7, 1e8) for _ in range(500)] + [0.0, -0.0, 2451545.0, 1e300, -1e300]
    for jd in jds:
        assert zn.TtToTdbEvaluator.convert(jd).hex() == tt_to_tdb_model(jd).hex(), jd


def test_tt_to_tdb_at_j2000():
    g = tdb_minus_tt_model(2451545.0 + tdb_minus_tt_model(2451545.0) / 86400.0)
    assert g == pytest.approx(-7.2737e-5, abs=1e-9)
    assert zn.TtToTdbEvaluator.convert(2451545.0) == 2451545.0 + g / 86400.0


def test_tt_to_tdb_against_erfa_dtdb():
    # The kernel model keeps only the main term of TDB - TT; ERFA's dtdb
    # (Fairhead & Bretagnon series, geocentre) differs by up to ~40 us over
    # 1900-2100. The converted Julian date also carries up to half an ulp of
    # jd (20 us at these dates).
    jd = np.linspace(2415020.5, 2488069.5, 4001)
    reference = erfa.dtdb(jd, 0.0, 0.0, 0.0, 0.0, 0.0)
    model = np.array([tdb_minus_tt_model(x) for x in jd])
    assert np.max(np.abs(model - reference)) < 5e-5
    native = np.array([(zn.TtToTdbEvaluator.convert(x) - x) * 86400.0 for x in jd])
    assert np.max(np.abs(native - reference)) < 5e-5 + 0.5 * math.ulp(2488069.5) * 86400.0


@pytest.mark.parametrize(
    "jd, exc, msg",
    [
        (math.nan, ValueError, "TT evaluator epoch must be finite"),
        (math.inf, ValueError, "TT evaluator epoch must be finite"),
        (-math.inf, ValueError, "TT evaluator epoch must be finite"),
        # Seconds past J2000 overflow to infinity: the correction is NaN and
        # never settles.
        (1.7e308, RuntimeError, "NAIF LSK TT-to-TDB fixed-point iteration did not converge"),
    ],
)
def test_tt_to_tdb_failures(jd, exc, msg):
    with pytest.raises(exc, match=re.escape(msg) + "$"):
        zn.TtToTdbEvaluator.convert(jd)


# ---------------------------------------------------------------------------
# TtToTdbEvaluator

def test_adapter_requires_raw_evaluator():
    with pytest.raises(ValueError, match=re.escape("TtToTdbEvaluator requires a raw evaluator")):
        zn.TtToTdbEvaluator(None)
    with pytest.raises(TypeError):
        zn.TtToTdbEvaluator(2451545.0)
    assert issubclass(zn.TtToTdbEvaluator, zn.IEvaluator)


@pytest.fixture
def seconds_evaluator():
    """A TDB evaluator whose x coordinate is the epoch in seconds past J2000
    and whose y coordinate is constant: one linear Chebyshev record spanning
    1e9 s on either side of J2000 (1968 to 2031)."""
    if not hasattr(zn, "ChebyshevEvaluator"):
        pytest.skip("ChebyshevEvaluator is not built in this module")
    # Rows highest degree first: x = 1e9 * s, y = 5.0, z = -s.
    return zn.ChebyshevEvaluator(-1e9, 2e9, 1, 3, 2, [1e9, 0.0, 0.0, 5.0, -1.0, 0.0])


def test_adapter_evaluates_raw_at_tdb(seconds_evaluator):
    raw = seconds_evaluator
    adapter = zn.TtToTdbEvaluator(raw)
    assert isinstance(adapter, zn.IEvaluator)
    rng = random.Random(8)
    epochs = [2451545.0, 2451545.0, 2440000.5] + [rng.uniform(2450000.0, 2453000.0) for _ in range(50)]
    for jd_tt in epochs:
        jd_tdb = zn.TtToTdbEvaluator.convert(jd_tt)
        assert adapter.evaluate(jd_tt) == raw.evaluate(jd_tdb)
        # x is TDB seconds past J2000: TDB - TT shows as the model's offset
        # (within the resolution of the TT Julian date).
        offset = adapter.evaluate(jd_tt)[0] - (jd_tt - 2451545.0) * 86400.0
        assert offset == pytest.approx(tdb_minus_tt_model(jd_tt), abs=0.5 * math.ulp(jd_tt) * 86400.0 + 1e-6)
    assert adapter.evaluate_batch(epochs) == [raw.evaluate(zn.TtToTdbEvaluator.convert(t)) for t in epochs]
    assert adapter.evaluate_batch([]) == []


def test_adapter_failures(seconds_evaluator):
    adapter = zn.TtToTdbEvaluator(seconds_evaluator)
    # The base evaluator rejects a non-finite epoch before the adapter runs.
    for bad in (math.nan, math.inf):
        with pytest.raises(ValueError, match=re.escape("native evaluator epoch must be finite")):
            adapter.evaluate(bad)
    with pytest.raises(ValueError, match=re.escape("ChebyshevEvaluator epoch is outside payload coverage")):
        adapter.evaluate(2400000.5)
    # The adapter composes like any evaluator: TT view minus TDB view.
    difference = zn.RelativeEvaluator(adapter, seconds_evaluator)
    state = difference.evaluate(2451545.0)
    assert state[1] == 0.0 and state[3:] == [0.0, 0.0, 0.0]
    assert state[0] == pytest.approx(tdb_minus_tt_model(2451545.0), abs=3e-5)


# ---------------------------------------------------------------------------
# Registration

def test_registration_order():
    names = list(vars(zn))
    assert names.index("TtToTdbEvaluator") == names.index("IEvaluator") + 1
    start = names.index("julian_day")
    assert names[start:start + 4] == [
        "julian_day", "calendar_from_jd", "load_naif_lsk", "jd_utc_to_et_seconds_past_j2000"]
    assert names.index("Mat3") < start


# ---------------------------------------------------------------------------
# Loads racing conversions (natively: the Python bindings keep the
# interpreter lock, native callers do not)

LSK_SOURCES = ["src/timescales/calendar.cpp", "src/timescales/leap_seconds.cpp"]


def _swap_kernels(write_kernel):
    return [
        write_kernel(lsk_text()),
        write_kernel(lsk_text().replace("1.657D-3", "1.0D-1").replace("32.184", "30.0")),
        write_kernel(lsk_text().replace("@1999-JAN-1", "@1999-Jan-1")),
    ]


def test_loads_racing_conversions(write_kernel, tmp_path):
    exe = build("lsk_swap", LSK_SOURCES, tmp_path)
    run([str(exe), *_swap_kernels(write_kernel)])


def test_loads_racing_conversions_under_thread_sanitizer(write_kernel, tmp_path):
    require_thread_sanitizer(tmp_path)
    exe = build("lsk_swap", LSK_SOURCES, tmp_path, extra_flags=TSAN_FLAGS)
    run([str(exe), *_swap_kernels(write_kernel)], env=TSAN_ENV)


# ============================================================================
# Earth rotation, nutation and frames
# ============================================================================
J2000 = 2451545.0
AS2R = 4.84813681109536e-6
UAS2R = 4.84813681109536e-12
D2R = 0.017453292519943295
R2D = 57.29577951308232
TWO_PI = 6.283185307179586
RAD_TO_UAS = 180.0 / math.pi * 3600.0e6


def jd_of_year(year: float) -> float:
    return J2000 + (year - 2000.0) * 365.25


def angle_diff_deg(a: float, b: float) -> float:
    return abs((a - b + 180.0) % 360.0 - 180.0)


def hexes(values) -> list[str]:
    return [float(v).hex() for v in values]


# ---------------------------------------------------------------- fixtures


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
def probe(tmp_path_factory):
    """The native probe, built from the library sources with the module's flags."""
    sources = [str(p.relative_to(REPO)) for folder in ("geometry", "evaluators", "timescales")
               for p in sorted((REPO / "src" / folder).glob("*.cpp")) if not p.name.endswith("_avx2.cpp")]
    return Probe(build("earth_orientation_probe", sources, tmp_path_factory.mktemp("probe")))


class Probe:
    def __init__(self, path: Path):
        self.path = path

    def run(self, *commands: str) -> list[list[str]]:
        text = "\n".join(commands) + "\n"
        res = subprocess.run([str(self.path)], input=text, capture_output=True, text=True, check=True)
        return [line.split() for line in res.stdout.splitlines()]

    def floats(self, *commands: str) -> list[list[float]]:
        return [[float.fromhex(x) for x in line] for line in self.run(*commands)]


def h(x: float) -> str:
    return float(x).hex()


def matrix(values: list[float]) -> np.ndarray:
    return np.array(values).reshape(3, 3)


# ---------------------------------------------------------------- models


def era_model(jd: float) -> float:
    x = (jd - J2000) * 1.0027378119113546 + 0.779057273264
    return (x - math.floor(x)) * 360.0


def gmst_model(jd: float) -> float:
    t = (jd - J2000) / 36525.0
    t2 = t * t
    t3 = t2 * t
    t4 = t3 * t
    t5 = t4 * t
    p = 0.014506 + 4612.156534 * t + 1.3915817 * t2 - 4.4e-7 * t3 - 2.9956e-5 * t4 - 3.68e-8 * t5
    g = era_model(jd) + p / 3600.0
    return g - 360.0 * math.floor(g / 360.0)


def gast_model(jd: float, dpsi_deg: float, eps_deg: float) -> float:
    t = (jd - J2000) / 36525.0

    def red(x):
        return x - TWO_PI * math.floor(x / TWO_PI)

    om = red((450160.398036 + (-6962890.5431 + (7.4722 + 0.007702 * t) * t) * t) * AS2R)
    f = red((335779.526232 + 1739527262.8478 * t) * AS2R)
    d = red((1072260.703692 + 1602961601.209 * t) * AS2R)
    a = 2.0 * f - 2.0 * d
    ct = (0.00264096 * math.sin(om) + 6.352e-5 * math.sin(2.0 * om) + 1.175e-5 * math.sin(3.0 * om + a)
          + 1.121e-5 * math.sin(a + om) - 4.55e-6 * math.sin(2.0 * om + a)
          + 2.02e-6 * math.sin(2.0 * f + 3.0 * om) + 1.98e-6 * math.sin(2.0 * f + om)
          - 1.72e-6 * math.sin(3.0 * om) - 8.7e-7 * t * math.sin(om))
    s = ct / 3600.0 + dpsi_deg * math.cos(eps_deg * D2R) + gmst_model(jd)
    return s - 360.0 * math.floor(s / 360.0)


def fundamental_arguments_model(t: float) -> list[float]:
    def red(x):
        r = math.fmod(x, TWO_PI)
        return r + TWO_PI if r < 0.0 else r

    return [
        (485868.249036 + t * (1717915923.2178 + t * (31.8792 + t * (0.051635 + t * (-0.0002447))))) * AS2R,
        (1287104.793048 + t * (129596581.0481 + t * (-0.5532 + t * (0.000136 + t * (-1.149e-5))))) * AS2R,
        (335779.526232 + t * (1739527262.8478 + t * (-12.7512 + t * (-0.001037 + t * 4.17e-6)))) * AS2R,
        (1072260.703692 + t * (1602961601.209 + t * (-6.3706 + t * (0.006593 + t * (-3.169e-5))))) * AS2R,
        (450160.398036 + t * (-6962890.5431 + t * (7.4722 + t * (0.007702 + t * (-5.939e-5))))) * AS2R,
        red(4.402608842 + 2608.7903141574 * t),
        red(3.176146697 + 1021.3285546211 * t),
        red(1.753470314 + 628.3075849991 * t),
        red(6.203480913 + 334.06124267 * t),
        red(0.599546497 + 52.9690962641 * t),
        red(0.874016757 + 21.329910496 * t),
        red(5.481293872 + 7.4781598567 * t),
        red(5.311886287 + 3.8133035638 * t),
        red((0.02438175 + 5.38691e-6 * t) * t),
    ]


def series_model(rows, j0: int, args: list[float], t: float) -> float:
    """Row by row: arg from 0.0 over the row's columns, sin*S + cos*C, times T after j0."""
    total = 0.0
    for i, row in enumerate(rows):
        arg = 0.0
        for m, x in zip(row[2:], args):
            arg += float(m) * x
        term = math.sin(arg) * float(row[0]) + math.cos(arg) * float(row[1])
        if i >= j0:
            term = term * t
        total += term
    return total * UAS2R


def nutation_model(series, jd: float) -> tuple[float, float]:
    """(dpsi, deps) in degrees, as nutation_2000a returns them."""
    t = (jd - J2000) / 36525.0
    a = fundamental_arguments_model(t)
    dpsi = series_model(series.longitude_rows, series.longitude_j0_count, a, t)
    deps = series_model(series.obliquity_rows, series.obliquity_j0_count, a, t)
    return dpsi * R2D, deps * R2D


def aberration_model(p, v):
    x, y, z = p
    r = math.sqrt(y * y + x * x + z * z)
    if r < 1e-10:
        return tuple(p)
    c = 25902068371.199997
    u = [x / r, y / r, z / r]
    b = [v[0] / c, v[1] / c, v[2] / c]
    f = (u[0] * b[0] + u[1] * b[1]) + u[2] * b[2]
    g = 1.0 / math.sqrt(1.0 - ((b[0] * b[0] + b[1] * b[1]) + b[2] * b[2]))
    k = f / (g + 1.0) + 1.0
    d = (f + 1.0) * g
    w = [(u[i] + k * b[i]) / d for i in range(3)]
    s = r / math.sqrt((w[0] * w[0] + w[1] * w[1]) + w[2] * w[2])
    return tuple(wi * s for wi in w)


# ------------------------------------------------- rotation angle, sidereal time, obliquity


@pytest.mark.parametrize(
    "func, jd, expected",
    [
        (zn.earth_rotation_angle, J2000, 280.46061837504),
        (zn.greenwich_mean_sidereal_time, J2000, 280.4606224044844),
        (zn.mean_obliquity_p03, J2000, 23.439279444444445),
    ],
)
def test_values_at_j2000(func, jd, expected):
    assert func(jd) == expected


EPOCHS = [2451545.0, 2451545.3, 2415020.0, 2460676.5, 2488069.75, 2086308.0, 2816788.123, 1721057.5]


@pytest.mark.parametrize("jd", EPOCHS)
def test_rotation_and_sidereal_time_follow_their_formulas_bit_for_bit(jd):
    assert h(zn.earth_rotation_angle(jd)) == h(era_model(jd))
    assert h(zn.greenwich_mean_sidereal_time(jd)) == h(gmst_model(jd))
    for dpsi, eps in [(0.0, 23.44), (-4.7e-3, 23.4392911), (3.1e-3, 23.5)]:
        assert h(zn.apparent_sidereal_time(jd, dpsi, eps)) == h(gast_model(jd, dpsi, eps))


def test_rotation_angle_and_mean_sidereal_time_agree_with_erfa():
    # ERA is formed in turns as x = Du * 1.0027378119113546 + 0.779... (Du in
    # days from J2000), so its resolution is that of x: two roundings of up
    # to half an ulp of x (1.5e-11 turn = 5e-9 deg at 300 years). ERFA keeps
    # the fraction of the day apart and is exact to ~1e-16 turn. Tolerance:
    # 2 ulp(x) turns plus 1e-10 deg for the GMST polynomial.
    rng = np.random.default_rng(7)
    for jd in rng.uniform(jd_of_year(1700), jd_of_year(2300), 400):
        tol = 2.0 * math.ulp((jd - J2000) * 1.0027378119113546) * 360.0 + 1e-10
        era = math.degrees(erfa.era00(jd, 0.0))
        assert angle_diff_deg(zn.earth_rotation_angle(jd), era) < tol
        gmst = math.degrees(erfa.gmst06(jd, 0.0, jd, 0.0))
        assert angle_diff_deg(zn.greenwich_mean_sidereal_time(jd), gmst) < tol
        assert 0.0 <= zn.earth_rotation_angle(jd) < 360.0
        assert 0.0 <= zn.greenwich_mean_sidereal_time(jd) < 360.0


def test_mean_obliquity_agrees_with_erfa():
    # Same polynomial; only the final scaling differs (/3600 here, *DAS2R in
    # ERFA): 1e-13 deg is a few ulps of 23 deg.
    for jd in np.linspace(jd_of_year(-3000), jd_of_year(7000), 201):
        assert abs(zn.mean_obliquity_p03(jd) - math.degrees(erfa.obl06(jd, 0.0))) < 1e-13
    assert zn.mean_obliquity_p03.__doc__.strip().endswith("IAU 2006 Mean Obliquity (P03 model).")


def test_apparent_sidereal_time_agrees_with_erfa_gst06a():
    # Equation of the equinoxes with ERFA's nutation and obliquity; the
    # complementary terms here are the nine largest of ERFA's 34 (omitted
    # terms < 1 microarcsecond each, a few in sum), ERA/GMST as above.
    # Tolerance 5e-9 deg = 18 microarcseconds.
    for jd in np.linspace(jd_of_year(1900), jd_of_year(2100), 41):
        dpsi, _ = erfa.nut06a(jd, 0.0)
        eps = erfa.obl06(jd, 0.0)
        got = zn.apparent_sidereal_time(jd, math.degrees(dpsi), math.degrees(eps))
        assert angle_diff_deg(got, math.degrees(erfa.gst06a(jd, 0.0, jd, 0.0))) < 5e-9


def test_apparent_sidereal_time_without_nutation_adds_only_complementary_terms():
    for jd in (J2000, jd_of_year(1950.3), jd_of_year(2077.9)):
        diff_arcsec = (zn.apparent_sidereal_time(jd, 0.0, 23.4) - zn.greenwich_mean_sidereal_time(jd)) * 3600.0
        assert 0.0 < abs(diff_arcsec) < 0.003  # 2.6 mas amplitude of the leading term


# ---------------------------------------------------------------- table sources


def test_iers_loader_reads_both_tables(r06_series):
    lon, obl, lon_j0, obl_j0 = r06_series
    assert (len(lon), len(obl), lon_j0, obl_j0) == (1358, 1056, 1320, 1037)
    assert lon[0] == [-17206424.18, 3338.60, 0, 0, 0, 0, 1] + [0] * 9
    # Table 5.3b: the sine coefficient B''_i is listed first.
    assert obl[0] == [1537.70, 9205233.10, 0, 0, 0, 0, 1] + [0] * 9
    assert all(len(r) == 16 for r in lon + obl)


def test_iers_loader_rejects_a_section_with_the_wrong_row_count(tmp_path, r06_series):
    src = SHARED_DATA / "iers-2010"
    text_a = (src / "tab5.3a.txt").read_text()
    (tmp_path / "tab5.3a.txt").write_text(text_a.replace("Number of terms = 38", "Number of terms = 39"))
    shutil.copy(src / "tab5.3b.txt", tmp_path / "tab5.3b.txt")
    with pytest.raises(nutation_tables.NutationTableFormatError, match="declares 39 rows, found 38"):
        nutation_tables.load_iers_2010_tables(tmp_path)


def test_skyfield_series_has_the_iau2000a_terms(iau2000a_series):
    lon, obl, lon_j0, obl_j0 = iau2000a_series
    # 678 luni-solar + 687 planetary terms (zero rows left out), plus the T-terms.
    assert lon_j0 <= 678 + 687 and obl_j0 <= 678 + 687
    assert lon[0] == [-17206416.1, 3338.6, 0, 0, 0, 0, 1]
    assert obl[0][:2] == [1537.7, 9205233.1]


# Largest differences observed (microarcseconds): R06 vs nut06a 0.48 / 5.6 /
# 58; Skyfield IAU 2000A vs nut00a 0.04 / 0.05 / 4.5; with the IAU 2006
# adjustment vs nut06a 0.04 / 0.12 / 6.9.
SPANS = [(1990, 2010), (1900, 2100), (1000, 3000)]


def max_nutation_difference_uas(oracle, first_year, last_year, count=1201):
    worst = 0.0
    for jd in np.linspace(jd_of_year(first_year), jd_of_year(last_year), count):
        dpsi, deps = zn.nutation_2000a(jd)
        odpsi, odeps = oracle(jd, 0.0)
        worst = max(worst, abs(dpsi * D2R - odpsi), abs(deps * D2R - odeps))
    return worst * RAD_TO_UAS


@pytest.mark.parametrize("span, tolerance_uas", list(zip(SPANS, [1.0, 10.0, 100.0])))
def test_r06_tables_agree_with_erfa_nut06a(r06_series, span, tolerance_uas):
    nutation_tables.register(zn, r06_series)
    assert max_nutation_difference_uas(erfa.nut06a, *span) < tolerance_uas


@pytest.mark.parametrize("span, tolerance_uas", list(zip(SPANS, [0.1, 0.2, 10.0])))
def test_skyfield_series_agrees_with_erfa_nut00a(iau2000a_series, span, tolerance_uas):
    # Same coefficients; the planetary arguments differ slightly (IERS 2003
    # here, MHB2000 approximations in ERFA), which grows with |T|.
    nutation_tables.register(zn, iau2000a_series)
    assert max_nutation_difference_uas(erfa.nut00a, *span) < tolerance_uas


@pytest.mark.parametrize("span, tolerance_uas", list(zip(SPANS, [0.2, 0.5, 15.0])))
def test_adjusted_skyfield_series_agrees_with_erfa_nut06a(iau2000a_adjusted_series, span, tolerance_uas):
    nutation_tables.register(zn, iau2000a_adjusted_series)
    assert max_nutation_difference_uas(erfa.nut06a, *span) < tolerance_uas


# ---------------------------------------------------------------- nutation: exact sums

# Rows sharing multipliers, a row with fewer columns, zero multipliers, a
# p_A-only row (p_A is exactly 0 at J2000), negative coefficients.
HANDMADE = nutation_tables.NutationSeries(
    [
        [-17206424.18, 3338.60, 0, 0, 0, 0, 1],
        [1440.0, 0.0, 0, 0, 0, 0, 0, 0, 0, 8, -16, 4, 5, 0, 0, 0],
        [-0.5, 0.25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1],
        [207455.4, -69.8, 0, 0, 0, 0, 1, 0, 0, 0],
        [-17418.82, 2.9, 0, 0, 0, 0, 1],
        [3.5, -1.5, 0, 0, 0, 0, 0, 0, 0, 8, -16, 4, 5, 0, 0, 0],
    ],
    [
        [1537.7, 9205233.1, 0, 0, 0, 0, 1],
        [0.0, -1.1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1],
        [-87.0, 883.0, 0, 0, 0, 0, 1],
    ],
    4,
    2,
)


@pytest.mark.parametrize("jd", [J2000, 2451545.5, 2433282.5, 2816788.25, 1000000.5, 5373484.5])
def test_nutation_handmade_table_is_bit_exact(jd):
    nutation_tables.register(zn, HANDMADE)
    assert hexes(zn.nutation_2000a(jd)) == hexes(nutation_model(HANDMADE, jd))


@pytest.mark.parametrize("jd", [2451545.0, 2459000.5, 2415020.3, 2086308.0])
def test_nutation_full_tables_are_bit_exact(r06_series, iau2000a_series, jd):
    # Rows with equal multipliers share one sine-cosine pair internally; the
    # result must not change by a bit from the row-by-row evaluation.
    for series in (r06_series, iau2000a_series):
        nutation_tables.register(zn, series)
        assert hexes(zn.nutation_2000a(jd)) == hexes(nutation_model(series, jd))


def test_nutation_j0_counts_select_the_rows_multiplied_by_t():
    jd = jd_of_year(2150.0)
    rows = HANDMADE.longitude_rows
    values = set()
    for j0 in (0, 3, len(rows)):
        series = nutation_tables.NutationSeries(rows, rows, j0, j0)
        nutation_tables.register(zn, series)
        got = zn.nutation_2000a(jd)
        assert hexes(got) == hexes(nutation_model(series, jd))
        values.add(got)
    assert len(values) == 3


def test_nutation_of_a_non_finite_epoch_is_nan():
    nutation_tables.register(zn, HANDMADE)
    for jd in (math.nan, math.inf, -math.inf):
        assert all(math.isnan(x) for x in zn.nutation_2000a(jd))


# ---------------------------------------------------------------- registration


def test_state_before_any_registration():
    code = (
        "import _zerin_native as zn\n"
        "print(zn.nutation_2000r06_series_ready())\n"
        "try:\n    zn.nutation_2000a(2451545.0)\n"
        "except RuntimeError as e:\n    print(e)\n"
        "zn.set_nutation_2000a_tables([[1.0, 0.0, 1]], [[1.0, 0.0, 1]], 1, 1)\n"
        "print(zn.nutation_2000r06_series_ready())\n"
        "try:\n    zn.set_nutation_2000a_tables([], [[1.0, 0.0, 1]], 0, 1)\n"
        "except ValueError:\n    pass\n"
        "print(zn.nutation_2000r06_series_ready())\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    assert out.splitlines() == [
        "False",
        "Native IERS 2000_R06 nutation tables are not registered",
        "True",
        "True",
    ]


ROW = [1.0, 2.0, 1]


@pytest.mark.parametrize(
    "ls, pl, ls_j0, pl_j0, exc, message",
    [
        ([[1.0, 2.0]], [ROW], 1, 1, RuntimeError, "Nutation term rows must contain at least 3 entries"),
        ([ROW], [[1.0, 2.0] + [0] * 15], 1, 1, RuntimeError, "Nutation term rows exceed the supported 14 arguments"),
        ([], [ROW], 0, 1, ValueError, "longitude nutation table is empty"),
        ([ROW], [], 1, 0, ValueError, "obliquity nutation table is empty"),
        ([ROW], [ROW], 2, 1, ValueError, "longitude j=0 count exceeds table size"),
        ([ROW], [ROW], 1, 2, ValueError, "obliquity j=0 count exceeds table size"),
        # Row conversion comes before validation, longitude before obliquity.
        ([], [[1.0]], 0, 1, RuntimeError, "Nutation term rows must contain at least 3 entries"),
        ([ROW], [], 5, 0, ValueError, "longitude j=0 count exceeds table size"),
        # Items that do not convert: the binding layer's conversion error.
        ([[1.0, 2.0, 1.5]], [ROW], 1, 1, RuntimeError, "Unable to cast Python instance"),
        ([ROW], [["x", 2.0, 1]], 1, 1, RuntimeError, "Unable to cast Python instance"),
        ([[1.0, 2.0, 2**31]], [ROW], 1, 1, RuntimeError, "Unable to cast Python instance"),
        ([5], [ROW], 1, 1, TypeError, "has no len()"),
    ],
)
def test_failed_registration_reports_and_keeps_the_tables(ls, pl, ls_j0, pl_j0, exc, message):
    nutation_tables.register(zn, HANDMADE)
    jd = 2455000.123
    before = zn.nutation_2000a(jd)
    with pytest.raises(exc, match=re.escape(message)):
        zn.set_nutation_2000a_tables(ls, pl, ls_j0, pl_j0)
    assert zn.nutation_2000a(jd + 1.0) == nutation_model(HANDMADE, jd + 1.0)
    assert zn.nutation_2000a(jd) == before


def test_negative_j0_count_is_refused_by_the_signature():
    with pytest.raises(TypeError):
        zn.set_nutation_2000a_tables([ROW], [ROW], -1, 0)


def test_new_tables_invalidate_this_threads_cached_epochs(iau2000a_series):
    jd = 2458849.5
    nutation_tables.register(zn, HANDMADE)
    first = zn.nutation_2000a(jd)
    nutation_tables.register(zn, iau2000a_series)
    assert zn.nutation_2000a(jd) == nutation_model(iau2000a_series, jd) != first
    nutation_tables.register(zn, HANDMADE)  # equal tables, new generation: recomputed, same value
    assert zn.nutation_2000a(jd) == first


def test_concurrent_evaluation_while_tables_are_replaced(iau2000a_series, iau2000a_adjusted_series):
    tables = [iau2000a_series, iau2000a_adjusted_series]
    epochs = [2451545.0 + 37.25 * k for k in range(120)]
    expected = []
    for series in tables:
        nutation_tables.register(zn, series)
        expected.append({jd: zn.nutation_2000a(jd) for jd in epochs})
    assert all(expected[0][jd] != expected[1][jd] for jd in epochs)

    workers = 3
    done_registering = threading.Barrier(workers + 1)
    errors: list[str] = []
    final_values: list[list] = []

    def worker(seed: int):
        try:
            order = epochs[seed:] + epochs[:seed]
            for _ in range(4):
                for jd in order:
                    value = zn.nutation_2000a(jd)
                    if value not in (expected[0][jd], expected[1][jd]):
                        errors.append(f"{jd}: {value}")
            done_registering.wait()
            # The last 8 epochs are still in this thread's cache under an
            # older generation; the final tables must win.
            final_values.append([(jd, zn.nutation_2000a(jd)) for jd in order[-8:]])
        except Exception as exc:  # pragma: no cover - reported below
            errors.append(repr(exc))
            done_registering.abort()

    threads = [threading.Thread(target=worker, args=(7 * i,)) for i in range(workers)]
    for t in threads:
        t.start()
    for i in range(40):
        nutation_tables.register(zn, tables[i % 2])
    done_registering.wait()
    for t in threads:
        t.join()
    assert errors == []
    assert len(final_values) == workers
    for values in final_values:
        assert all(value == expected[1][jd] for jd, value in values)


# ---------------------------------------------------------------- NutationEpochCache


def test_nutation_epoch_cache_object():
    cache = zn.NutationEpochCache()
    assert cache.size() == 0
    with pytest.raises(TypeError):
        zn.NutationEpochCache(1)


def test_nutation_epoch_cache_get(probe):
    rows = ["table 100.0 -20.0 0 0 0 0 1", "table 3.0 0.5 1 0 0 0 0"]
    out = probe.run(
        "cache_get 2451545.0",  # before any registration
        *rows, "publish 2",
        "cache_get 2451545.25", "cache_get 2451545.25", "nut 2451545.25",
        "cache_get nan", "cache_get nan",
        "cache_get 0.0", "cache_get -0.0",
        "table 7.0 1.0 0 0 0 0 1", "publish 1",
        "cache_get 2451545.25", "nut 2451545.25",
    )
    assert out[0] == ["error", *"Native IERS 2000_R06 nutation tables are not registered".split()]
    assert out[3] == ["ok", "1"]
    first, again, direct = out[4], out[5], out[6]
    assert first[:2] == again[:2] == direct and first[2] == again[2] == "1"
    assert [line[2] for line in out[7:11]] == ["2", "3", "4", "4"]  # NaN never hits; -0.0 is 0.0
    assert out[12] == ["ok", "2"]
    # The cache keeps the pair of the old tables; the per-thread path follows the new ones.
    assert out[13] == first[:2] + ["4"] and out[14] != direct


# ---------------------------------------------------------------- precession and nutation matrices


def test_precession_bias_matrix_agrees_with_erfa(probe):
    # Fukushima-Williams branch: the same polynomials as pmat06; rotation
    # products rounded differently: 1e-14 absolute per element.
    near = [J2000 + 36525.0 * t for t in (-50.0, -12.3, -1.0, 0.0, 0.01, 0.25, 3.0, 27.7, 50.0)]
    far = [J2000 + 36525.0 * t for t in (-2000.0, -400.0, -50.000001, 50.000001, 77.0, 1999.0)]
    results = probe.floats(*[f"pb {h(jd)}" for jd in near + far])
    for jd, values in zip(near, results):
        assert np.max(np.abs(matrix(values) - erfa.pmat06(jd, 0.0))) < 1e-14, jd
    for jd, values in zip(far, results[len(near):]):
        epj = 2000.0 + (jd - J2000) / 365.25
        assert np.max(np.abs(matrix(values) - erfa.ltpb(epj))) < 1e-14, jd


def test_precession_bias_switches_model_beyond_fifty_centuries(probe):
    edge = J2000 + 50.0 * 36525.0
    beyond = np.nextafter(edge, math.inf)
    at, after = probe.floats(f"pb {h(edge)}", f"pb {h(beyond)}")
    epj = 2000.0 + (edge - J2000) / 365.25
    assert np.max(np.abs(matrix(at) - erfa.pmat06(edge, 0.0))) < 1e-14
    assert np.max(np.abs(matrix(after) - erfa.ltpb(epj))) < 1e-14
    assert np.max(np.abs(matrix(at) - matrix(after))) > 1e-9  # the two models really differ there


def numat_model(eps, dpsi, deps):
    ep = eps + deps
    cdp, sdp, ce, se, cep, sep = (math.cos(dpsi), math.sin(dpsi), math.cos(eps), math.sin(eps),
                                  math.cos(ep), math.sin(ep))
    return [cdp, -sdp * ce, -sdp * se,
            sdp * cep, cdp * ce * cep + se * sep, cdp * se * cep - ce * sep,
            sdp * sep, cdp * ce * sep - se * cep, cdp * se * sep + ce * cep]


@pytest.mark.parametrize(
    "eps, dpsi, deps",
    [(0.4090926, -8.0e-5, 4.2e-5), (0.40909260060, 0.0, 0.0), (0.41, 1.2e-4, -3.0e-5), (0.39, -1e-3, 1e-3)],
)
def test_nutation_matrix(probe, eps, dpsi, deps):
    (values,) = probe.floats(f"numat {h(eps)} {h(dpsi)} {h(deps)}")
    assert hexes(values) == hexes(numat_model(eps, dpsi, deps))
    # Same rotation as ERFA's R1(-eps') R3(-dpsi) R1(eps): 1e-15 per element.
    assert np.max(np.abs(matrix(values) - erfa.numat(eps, dpsi, deps))) < 1e-15


def test_true_ecliptic_longitude_of_date_agrees_with_erfa(probe):
    # ERFA's matrices and obliquity: pmat06 then numat, projected on the true
    # ecliptic. Tolerance 1e-11 deg (36 nanoarcseconds): differences are
    # element roundings of the two matrices.
    rng = np.random.default_rng(3)
    cases = []
    for _ in range(40):
        jd = float(rng.uniform(jd_of_year(1600), jd_of_year(2400)))
        p = rng.normal(size=3) * rng.uniform(1e5, 1e9)
        dpsi, deps = erfa.nut06a(jd, 0.0)
        cases.append((p, jd, dpsi, deps))
    lines = probe.floats(*[f"tel {h(p[0])} {h(p[1])} {h(p[2])} {h(jd)} {h(dp)} {h(de)}"
                           for p, jd, dp, de in cases])
    for (p, jd, dpsi, deps), (lon,) in zip(cases, lines):
        epsa = erfa.obl06(jd, 0.0)
        q = erfa.numat(epsa, dpsi, deps) @ erfa.pmat06(jd, 0.0) @ p
        e = epsa + deps
        expected = math.degrees(math.atan2(q[1] * math.cos(e) + q[2] * math.sin(e), q[0]))
        assert -180.0 < lon <= 180.0
        assert angle_diff_deg(lon, expected) < 1e-11


def test_true_ecliptic_longitude_range_ends_at_plus_180(probe):
    # A vector on the negative x axis of the true ecliptic of date gives +180.
    jd = J2000
    epsa = zn.mean_obliquity_p03(jd) * D2R
    pb = matrix(probe.floats(f"pb {h(jd)}")[0])
    n = matrix(probe.floats(f"numat {h(epsa)} 0x0p+0 0x0p+0")[0])
    p = np.linalg.solve(n @ pb, np.array([-1.0, 0.0, 0.0]))
    (lon,) = probe.floats(f"tel {h(p[0])} {h(p[1])} {h(p[2])} {h(jd)} 0x0p+0 0x0p+0")[0]
    assert abs(abs(lon) - 180.0) < 1e-12


# ---------------------------------------------------------------- aberration and frame bias


def test_aberration_agrees_with_erfa_ab():
    # ERFA's ab with the Sun far away (no deflection term) and bm1 from v.
    # The two formulas differ in O(beta^3) ~ 1e-12 rad for beta ~ 1e-4;
    # tolerance 1e-11 rad (2 microarcseconds) on the direction.
    rng = np.random.default_rng(11)
    c = 25902068371.199997
    worst = 0.0
    for _ in range(300):
        p = rng.normal(size=3) * rng.uniform(1e6, 1e10)
        v = rng.normal(size=3)
        v *= rng.uniform(0.0, 2.6e6) / np.linalg.norm(v)  # up to ~30 km/s
        got = np.array(zn.apply_aberration_velocity(p.tolist(), v.tolist()))
        assert hexes(got) == hexes(aberration_model(p.tolist(), v.tolist()))
        assert abs(np.linalg.norm(got) - np.linalg.norm(p)) <= 4e-16 * np.linalg.norm(p)
        beta = v / c
        expected = erfa.ab(p / np.linalg.norm(p), beta, 1e12, math.sqrt(1.0 - beta @ beta))
        worst = max(worst, np.linalg.norm(got / np.linalg.norm(got) - expected))
    assert worst < 1e-11


@pytest.mark.parametrize(
    "p, v",
    [
        ([1e-11, -2e-11, 3e-12], [1e6, 2e6, 0.0]),  # shorter than 1e-10 km: unchanged
        ([0.0, 0.0, 0.0], [1e6, 0.0, 0.0]),
        ([1.5e8, -2.0e7, 3.0e6], [0.0, 0.0, 0.0]),  # no motion: same direction and length
    ],
)
def test_aberration_edge_cases(p, v):
    got = zn.apply_aberration_velocity(p, v)
    assert isinstance(got, tuple)
    if v == [0.0, 0.0, 0.0]:
        assert np.allclose(got, p, rtol=1e-15, atol=0.0)
    else:
        assert got == tuple(p)


def test_frame_bias_takes_icrs_to_the_mean_j2000_frame(probe):
    # B is the first-order frame bias of IERS 2010 eq. 5.21 (ICRS to mean
    # J2000 dynamical frame), the matrix of the precession chain. ERFA's rb
    # of bp00 is the same rotation built from the IAU 2000 offsets
    # (xi0 = dpsi_b sin(84381.448"), 0.14 microarcsecond from -16.617 mas)
    # and exact to second order: agreement within 1e-12 rad per element,
    # while an arrangement with a wrong sign or axis would be off by ~1e-7.
    rb, _, _ = erfa.bp00(J2000, 0.0)
    (b,) = probe.floats("bias")
    assert np.max(np.abs(matrix(b) - rb)) < 1e-12
    rng = np.random.default_rng(5)
    for p in rng.normal(size=(20, 3)) * 1.5e8:
        got = np.array(zn.apply_frame_bias(p.tolist()))
        assert hexes(got) == hexes([
            (p[0] + b[1] * p[1]) + b[2] * p[2],
            (b[3] * p[0] + p[1]) + b[5] * p[2],
            (b[6] * p[0] + b[7] * p[1]) + p[2],
        ])
        assert np.max(np.abs(got - rb @ p)) < 1e-12 * np.linalg.norm(p)
    # The mean J2000 pole lies at (xi0, eta0) = (-16.617, -6.8192) mas in the
    # ICRS (IERS 2010 section 5.5.4), so the ICRS pole lands at (-xi0, -eta0).
    x, y, _ = zn.apply_frame_bias([0.0, 0.0, 1.0])
    assert (x, y) == (8.056148938997159e-8, 3.3060414542221477e-8)


@pytest.mark.parametrize("bad", [[1.0, 2.0], [1.0, 2.0, 3.0, 4.0], []])
def test_vector_arguments_need_three_components(bad):
    msg = "vec3 must have exactly 3 components"
    with pytest.raises(RuntimeError, match=re.escape(msg)):
        zn.apply_frame_bias(bad)
    with pytest.raises(RuntimeError, match=re.escape(msg)):
        zn.apply_aberration_velocity(bad, [0.0, 0.0, 0.0])
    with pytest.raises(RuntimeError, match=re.escape(msg)):
        zn.apply_aberration_velocity([1.0, 0.0, 0.0], bad)


@pytest.mark.parametrize(
    "call, msg",
    [
        (lambda: zn.apply_frame_bias([1.0, "2", 3.0]), "Unable to cast Python instance"),
        (lambda: zn.apply_aberration_velocity([1.0, None, 3.0], [0.0, 0.0, 0.0]), "Unable to cast Python instance"),
        (lambda: zn.apply_aberration_velocity([1.0, 2.0, 3.0], [0.0, 0.0, "0"]), "Unable to cast Python instance"),
    ],
)
def test_vector_items_that_do_not_convert_fail_in_the_binding_layer(call, msg):
    with pytest.raises(RuntimeError, match=re.escape(msg)):
        call()
