"""Time conversions of zerin_native against Skyfield's time scales and against themselves."""

from __future__ import annotations

import datetime as dt

import numpy as np
import pytest

import zerin_native as zn

UTC = dt.timezone.utc


@pytest.mark.parametrize("when", [
    dt.datetime(2024, 4, 8, 18, 17, 30, 250000, tzinfo=UTC),
    dt.datetime(2024, 4, 8, 20, 17, 30, 250000, tzinfo=dt.timezone(dt.timedelta(hours=2))),
    "2024-04-08T18:17:30.25",
    "2024-04-08T18:17:30.25Z",
    "2024-04-08 20:17:30.25+02:00",
    np.datetime64("2024-04-08T18:17:30.250"),
    2460409.262155671296,
])
def test_every_form_of_one_instant_gives_the_same_utc_julian_date(when):
    assert zn.jd_utc(when) == pytest.approx(2460409.2621556713, abs=2e-10)


def test_arrays_in_arrays_out():
    stamps = np.array(["2000-01-01T12:00", "2017-01-01T00:00", "2030-06-30T06:00"], dtype="datetime64[s]")
    jd = zn.jd_utc(stamps)
    assert isinstance(jd, np.ndarray) and jd.shape == (3,)
    listed = zn.jd_utc([dt.datetime(2000, 1, 1, 12, tzinfo=UTC), "2017-01-01T00:00", 2462682.75])
    np.testing.assert_allclose(listed, jd, rtol=0, atol=1e-9)
    assert zn.jd_tdb(jd).shape == (3,)
    assert np.array_equal(zn.datetime64_from_jd_utc(jd), stamps.astype("datetime64[us]"))
    assert zn.datetime_from_jd_utc(jd)[1] == dt.datetime(2017, 1, 1, tzinfo=UTC)


@pytest.mark.parametrize("bad, error, words", [
    (dt.datetime(2024, 1, 1), ValueError, "naive datetime"),
    ("next tuesday", ValueError, "ISO 8601"),
    (object(), TypeError, "cannot read"),
])
def test_bad_instants_are_refused_with_what_to_give(bad, error, words):
    with pytest.raises(error, match=words):
        zn.jd_utc(bad)


def test_utc_to_tdb_and_tt_agree_with_skyfield(sky):
    ts, _ = sky
    moments = [(1972, 1, 1, 0, 0, 0.0), (1999, 12, 31, 23, 59, 59.0), (2017, 1, 1, 0, 0, 0.0),
               (2024, 4, 8, 18, 17, 30.25), (2049, 12, 31, 12, 0, 0.0)]
    for y, mo, d, h, mi, s in moments:
        t = ts.utc(y, mo, d, h, mi, s)
        when = dt.datetime(y, mo, d, h, mi, int(s), int(round((s % 1) * 1e6)), tzinfo=UTC)
        # TT - UTC exactly as Skyfield (same leap seconds), TDB - TT by the NAIF formula (within 50 us).
        assert (zn.jd_tt(when) - t.tt) * 86400.0 == pytest.approx(0.0, abs=2e-5)
        assert (zn.jd_tdb(when) - t.tdb) * 86400.0 == pytest.approx(0.0, abs=5e-5)


def test_tdb_to_utc_inverts_utc_to_tdb_across_a_leap_second():
    utc = np.array([2457754.5 - 1e-6, 2457754.5, 2457754.5 + 1e-6, 2460409.3, 2400000.5, 2433282.5])
    back = zn.jd_utc_from_tdb(zn.jd_tdb(utc))
    np.testing.assert_allclose((back - utc) * 86400.0, 0.0, atol=1e-5)
    tdb = 2460409.3
    assert zn.jd_tdb_from_tt(zn.jd_tt_from_tdb(tdb)) == pytest.approx(tdb, abs=1e-12)
    event = zn.utc_from_tdb(zn.jd_tdb("2024-04-08T18:17:30"))
    # A Julian date near 2.46e6 resolves 40 microseconds.
    assert abs(event - dt.datetime(2024, 4, 8, 18, 17, 30, tzinfo=UTC)) < dt.timedelta(microseconds=50)


def test_delta_t_is_tt_minus_ut1_with_ut1_as_utc_from_1972():
    assert zn.delta_t("2026-06-01") == pytest.approx(69.184, abs=1e-6)
    assert zn.delta_t("2026-06-01", ut1_minus_utc_s=0.05) == pytest.approx(69.134, abs=1e-6)
    # Before 1972: the polynomial model (Espenak and Meeus), 29.07 s at 1950.0 by construction.
    assert zn.delta_t(zn.native.julian_day(1950, 1, 1)) == pytest.approx(29.07, abs=0.01)
    assert zn.delta_t("1900-01-01") == pytest.approx(-2.79, abs=0.01)
    np.testing.assert_allclose(zn.delta_t(["1971-12-31T23:00", "1972-01-01T01:00"]), [42.2, 42.184], atol=0.1)
