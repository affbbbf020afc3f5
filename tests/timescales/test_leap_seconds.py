"""The NAIF leap-seconds kernel: loading, the process-wide model and UTC ->
TDB seconds past J2000.

Oracles: a pure-Python model of the same operation order (bit for bit,
tests/models.py), pyerfa (dat, dtdb) and CSPICE's str2et/utc2et through
SpiceyPy on the same kernel text. Loads racing conversions are run natively
(tests/native/lsk_swap.cpp), plain and under the sanitizers. The model is
process-wide: every test loads what it needs first.
"""

from __future__ import annotations

import datetime
import math
import random
import re
import subprocess
import sys
from fractions import Fraction

import erfa
import pytest

import _zerin_native as zn
from models import NAIF_DEFAULTS, et_model, julian_day_model
from native_build import run_native
from reference_data import SHARED_DATA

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
    import spiceypy as spice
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
# Loads racing conversions, natively (tests/native/lsk_swap.cpp): one thread
# loads kernels while three convert, plain and under the sanitizers.


def _swap_kernels(write_kernel):
    return [
        write_kernel(lsk_text()),
        write_kernel(lsk_text().replace("1.657D-3", "1.0D-1").replace("32.184", "30.0")),
        write_kernel(lsk_text().replace("@1999-JAN-1", "@1999-Jan-1")),
    ]


def test_loads_racing_conversions(write_kernel):
    run_native("lsk_swap", *_swap_kernels(write_kernel))


def test_loads_racing_conversions_under_thread_sanitizer(write_kernel):
    run_native("lsk_swap", *_swap_kernels(write_kernel), sanitize="thread")


def test_loads_racing_conversions_under_address_sanitizer(write_kernel):
    run_native("lsk_swap", *_swap_kernels(write_kernel), sanitize="address")
