"""Time conversions: datetime, ISO strings, numpy.datetime64 and Julian dates in UTC, TT and TDB.

Scales (Julian dates, days of 86400 SI seconds):

* UTC -> TDB from 1972 on: the module's ``jd_utc_to_et_seconds_past_j2000``
  (TAI - UTC from the leap-second table, TT = TAI + 32.184 s, TDB - TT by the
  NAIF LSK formula).
* TT <-> TDB: the module's ``TtToTdbEvaluator.convert`` (and its inverse by one
  fixed-point step, exact to well under a nanosecond).
* Before 1972 there is no UTC in the leap-second sense: an instant given "in
  UTC" is taken as UT1, and TT = UT1 + Delta T with Delta T from the
  polynomials of Espenak and Meeus (NASA, 2006).
* Delta T = TT - UT1. From 1972 on UT1 is taken as UTC (so Delta T = 32.184 s +
  TAI - UTC) unless the caller gives ``ut1_minus_utc_s`` or ``delta_t_s``.

Every function takes one instant or many (a list, a NumPy array) and returns a
float or datetime for one instant, a NumPy array for many.
"""

from __future__ import annotations

import datetime as dt
from typing import Any, Sequence, Union

import numpy as np

import _zerin_native as native

from . import _data

UTC = dt.timezone.utc
J2000 = 2451545.0
UNIX_EPOCH_JD = 2440587.5
FIRST_UTC_JD = 2441317.5  # 1972-01-01 0h UTC, the first row of the leap-second table
_J2000_DATETIME = dt.datetime(2000, 1, 1, 12, tzinfo=UTC)

When = Union[float, str, dt.datetime, np.datetime64, Sequence[Any], np.ndarray]


def _datetime_to_jd(value: dt.datetime) -> float:
    if value.tzinfo is None or value.utcoffset() is None:
        raise ValueError(f"naive datetime {value.isoformat()}: give an aware datetime "
                         "(tzinfo=datetime.timezone.utc) or an ISO string")
    delta = value.astimezone(UTC) - _J2000_DATETIME
    return J2000 + delta.days + (delta.seconds + delta.microseconds * 1e-6) / 86400.0


def _scalar_to_jd(value: Any) -> float:
    if isinstance(value, dt.datetime):
        return _datetime_to_jd(value)
    if isinstance(value, str):
        try:
            parsed = dt.datetime.fromisoformat(value.strip())
        except ValueError as exc:
            raise ValueError(f"not an ISO 8601 date and time: {value!r}") from exc
        if parsed.tzinfo is None:
            parsed = parsed.replace(tzinfo=UTC)
        return _datetime_to_jd(parsed)
    if isinstance(value, dt.date):
        return _datetime_to_jd(dt.datetime(value.year, value.month, value.day, tzinfo=UTC))
    if isinstance(value, np.datetime64):
        return float(_datetime64_to_jd(np.asarray(value)))
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError(f"cannot read {value!r} as an instant: give an aware datetime, an ISO 8601 "
                        "string, a numpy.datetime64 or a UTC Julian date")
    return float(value)


def _datetime64_to_jd(values: np.ndarray) -> np.ndarray:
    ns = values.astype("datetime64[ns]").astype(np.int64)
    days, rest = np.divmod(ns, 86_400_000_000_000)
    return np.where(np.isnat(values), np.nan, UNIX_EPOCH_JD + days + rest / 86_400e9)


def jd_utc(when: When) -> Any:
    """UTC Julian date(s) of an aware datetime, ISO string (UTC unless it says otherwise),
    numpy.datetime64 (read as UTC) or UTC Julian date; a float for one, an array for many."""
    jd = _read_jd_utc(when)
    if not np.all(np.isfinite(jd)):
        raise ValueError("instants must be finite (a NaN, an infinity or NaT was given)")
    return jd


def _read_jd_utc(when: When) -> Any:
    if isinstance(when, np.ndarray):
        if np.issubdtype(when.dtype, np.datetime64):
            return _datetime64_to_jd(when)
        if np.issubdtype(when.dtype, np.number):
            return when.astype(np.float64)
        return np.array([_scalar_to_jd(v) for v in when.ravel()]).reshape(when.shape)
    if isinstance(when, (list, tuple)):
        return np.array([_scalar_to_jd(v) for v in when], dtype=np.float64)
    return _scalar_to_jd(when)


def _map(function, values: Any) -> Any:
    """Apply a float function to one value (float out) or each of many (array out)."""
    if np.ndim(values) == 0:
        return function(float(values))
    array = np.asarray(values, dtype=np.float64)
    return np.array([function(v) for v in array.ravel().tolist()]).reshape(array.shape)


def delta_t_model(jd_ut: float) -> float:
    """Delta T (TT - UT1, seconds) of Espenak and Meeus (NASA 2006), used before 1972."""
    y = 2000.0 + (jd_ut - J2000) / 365.25
    if y < 1600.0:
        if y < 500.0:
            u = (y - 1820.0) / 100.0
            return -20.0 + 32.0 * u * u
        u = (y - 1000.0) / 100.0
        return (1574.2 - 556.01 * u + 71.23472 * u**2 + 0.319781 * u**3 - 0.8503463 * u**4
                - 0.005050998 * u**5 + 0.0083572073 * u**6)
    if y < 1700.0:
        t = y - 1600.0
        return 120.0 - 0.9808 * t - 0.01532 * t**2 + t**3 / 7129.0
    if y < 1800.0:
        t = y - 1700.0
        return 8.83 + 0.1603 * t - 0.0059285 * t**2 + 0.00013336 * t**3 - t**4 / 1174000.0
    if y < 1860.0:
        t = y - 1800.0
        return (13.72 - 0.332447 * t + 0.0068612 * t**2 + 0.0041116 * t**3 - 0.00037436 * t**4
                + 0.0000121272 * t**5 - 0.0000001699 * t**6 + 0.000000000875 * t**7)
    if y < 1900.0:
        t = y - 1860.0
        return 7.62 + 0.5737 * t - 0.251754 * t**2 + 0.01680668 * t**3 - 0.0004473624 * t**4 + t**5 / 233174.0
    if y < 1920.0:
        t = y - 1900.0
        return -2.79 + 1.494119 * t - 0.0598939 * t**2 + 0.0061966 * t**3 - 0.000197 * t**4
    if y < 1941.0:
        t = y - 1920.0
        return 21.20 + 0.84493 * t - 0.076100 * t**2 + 0.0020936 * t**3
    if y < 1961.0:
        t = y - 1950.0
        return 29.07 + 0.407 * t - t**2 / 233.0 + t**3 / 2547.0
    t = y - 1975.0
    return 45.45 + 1.067 * t - t**2 / 260.0 - t**3 / 718.0


def _tdb_from_utc1(jd: float) -> float:
    if jd >= FIRST_UTC_JD:
        return J2000 + native.jd_utc_to_et_seconds_past_j2000(jd) / 86400.0
    return native.TtToTdbEvaluator.convert(jd + delta_t_model(jd) / 86400.0)


def _tt_from_tdb1(jd: float) -> float:
    return jd - (native.TtToTdbEvaluator.convert(jd) - jd)


def jd_tdb(when: When) -> Any:
    """TDB Julian date(s) of UTC instants (any form ``jd_utc`` reads)."""
    _data.ensure_leap_seconds()
    return _map(_tdb_from_utc1, jd_utc(when))


def jd_tt(when: When) -> Any:
    """TT Julian date(s) of UTC instants."""
    return jd_tt_from_tdb(jd_tdb(when))


def jd_tdb_from_tt(jd_tt_value: Any) -> Any:
    """TDB Julian date(s) from TT Julian date(s) (the module's TtToTdbEvaluator.convert)."""
    return _map(native.TtToTdbEvaluator.convert, jd_tt_value)


def jd_tt_from_tdb(jd_tdb_value: Any) -> Any:
    """TT Julian date(s) from TDB Julian date(s) (one fixed-point step on TtToTdbEvaluator.convert)."""
    return _map(_tt_from_tdb1, jd_tdb_value)


def _utc_from_tdb1(tdb: float) -> float:
    u = tdb - 69.184 / 86400.0
    for _ in range(4):
        step = tdb - _tdb_from_utc1(u)
        u += step
        if abs(step) < 1e-12:
            break
    return u


def jd_utc_from_tdb(jd_tdb_value: Any) -> Any:
    """UTC Julian date(s) from TDB Julian date(s): the inverse of ``jd_tdb`` (before 1972, UT1)."""
    _data.ensure_leap_seconds()
    return _map(_utc_from_tdb1, jd_tdb_value)


def delta_t(when: When, *, ut1_minus_utc_s: float | None = None) -> Any:
    """Delta T = TT - UT1 in seconds at UTC instant(s).

    From 1972 on UT1 = UTC + ``ut1_minus_utc_s`` (0 when not given, which is
    within 0.9 s); before 1972 the instant is taken as UT1 and Delta T comes
    from ``delta_t_model``.
    """
    utc = jd_utc(when)
    steps, tai_minus_utc = _data.ensure_leap_seconds()
    dut1 = 0.0 if ut1_minus_utc_s is None else float(ut1_minus_utc_s)

    def one(u: float) -> float:
        if u < FIRST_UTC_JD:
            return delta_t_model(u) - dut1
        return 32.184 + float(tai_minus_utc[np.searchsorted(steps, u, side="right") - 1]) - dut1

    return _map(one, utc)


def jd_ut1(jd_utc_value: float, jd_tt_value: float, ut1_minus_utc_s: float | None = None,
           delta_t_s: float | None = None) -> float:
    """UT1 Julian date of one instant: TT - ``delta_t_s`` when given, else UTC + ``ut1_minus_utc_s``
    (0 when not given; before 1972 the instant itself is UT1)."""
    if delta_t_s is not None:
        return jd_tt_value - float(delta_t_s) / 86400.0
    return jd_utc_value + (0.0 if ut1_minus_utc_s is None else float(ut1_minus_utc_s)) / 86400.0


def datetime_from_jd_utc(jd: Any) -> Any:
    """Aware UTC datetime(s) of UTC Julian date(s), to the microsecond (a list for many)."""
    def one(value: float) -> dt.datetime:
        days = value - J2000
        whole = np.floor(days)
        return _J2000_DATETIME + dt.timedelta(days=int(whole), microseconds=round((days - whole) * 86400e6))

    if np.ndim(jd) == 0:
        return one(float(jd))
    return [one(v) for v in np.ravel(jd).tolist()]


def datetime64_from_jd_utc(jd: Any) -> Any:
    """numpy.datetime64 (microseconds, UTC) of UTC Julian date(s)."""
    days = np.asarray(jd, dtype=np.float64) - UNIX_EPOCH_JD
    whole = np.floor(days)
    us = whole.astype(np.int64) * 86_400_000_000 + np.round((days - whole) * 86400e6).astype(np.int64)
    return us.astype("datetime64[us]")


def utc_from_tdb(jd_tdb_value: Any) -> Any:
    """Aware UTC datetime(s) of TDB Julian date(s)."""
    return datetime_from_jd_utc(jd_utc_from_tdb(jd_tdb_value))
