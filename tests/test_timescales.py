"""Calendar conversions, the NAIF leap-seconds model, UTC -> TDB seconds,
TT -> TDB and the TtToTdbEvaluator adapter.

Oracles: pure-Python models of the same operation order (bit for bit),
pyerfa (cal2jd/jd2cal, dat, dtdb), Python's proleptic Gregorian ``datetime``,
and CSPICE's str2et/utc2et through SpiceyPy on the same kernel text.

The leap-second model is process-wide: every test that converts UTC loads the
kernel it needs first, so the tests do not depend on their order.
"""

import datetime
import math
import random
import re
import subprocess
import sys
from fractions import Fraction
from pathlib import Path

import erfa
import numpy as np
import pytest

import _zerin_native as zn
from native_build import TSAN_ENV, TSAN_FLAGS, build, require_thread_sanitizer, run

DATA_DIR = Path(__file__).resolve().parents[2] / "shared" / "data"
NAIF0012 = DATA_DIR / "kernels" / "naif0012.tls"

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
