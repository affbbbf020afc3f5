"""Calendar conversions: julian_day and calendar_from_jd.

Oracles: pure-Python models of the same operation order (bit for bit,
tests/models.py), pyerfa's cal2jd/jd2cal and Python's proleptic Gregorian
``datetime``.
"""

from __future__ import annotations

import datetime
import math
import random
import re

import erfa
import pytest

import _zerin_native as zn
from models import calendar_model, julian_day_model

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
# Registration

def test_registration_order():
    names = list(vars(zn))
    assert names.index("TtToTdbEvaluator") == names.index("IEvaluator") + 1
    start = names.index("julian_day")
    assert names[start:start + 4] == [
        "julian_day", "calendar_from_jd", "load_naif_lsk", "jd_utc_to_et_seconds_past_j2000"]
    assert names.index("Mat3") < start
