"""Array forms of the per-instant time functions: one-dimensional buffers read
in place, results written into out= (or a new NumPy array) with the lock
released, each element bit for bit the scalar call's.

Oracle: the scalar forms themselves, which the other timescale tests check
against models of their operation order, pyerfa and CSPICE."""

from __future__ import annotations

import array

import numpy as np
import pytest

import _zerin_native as zn

RNG = np.random.default_rng(2026)
# TT/UT Julian dates from 1800 to 2200, with J2000 and a few day boundaries.
EPOCHS = np.concatenate([
    RNG.uniform(2378496.5, 2524593.5, 2000),
    [2451545.0, 2451544.5, 2460000.5, np.nextafter(2451545.0, 0.0)],
])

PER_INSTANT = [
    ("earth_rotation_angle", zn.earth_rotation_angle),
    ("greenwich_mean_sidereal_time", zn.greenwich_mean_sidereal_time),
    ("mean_obliquity_p03", zn.mean_obliquity_p03),
    ("TtToTdbEvaluator.convert", zn.TtToTdbEvaluator.convert),
]

# A leap-seconds kernel with the NAIF constants and TAI - UTC steps of 1972,
# 1999 and 2017 (enough to cross steps inside the sampled span).
LSK = """KPL/LSK

\\begindata
DELTET/DELTA_T_A       =   32.184
DELTET/K               =    1.657D-3
DELTET/EB              =    1.671D-2
DELTET/M               = (  6.239996D0   1.99096871D-7 )
DELTET/DELTA_AT        = ( 10,   @1972-JAN-1
                           32,   @1999-JAN-1
                           37,   @2017-JAN-1 )
\\begintext
"""


def _scalar_values(fn, values):
    return np.array([fn(float(v)) for v in values])


@pytest.mark.parametrize("name, fn", PER_INSTANT, ids=[n for n, _ in PER_INSTANT])
def test_per_instant_functions_match_scalar_bits(name, fn):
    expected = _scalar_values(fn, EPOCHS)
    fresh = fn(EPOCHS)
    assert isinstance(fresh, np.ndarray) and fresh.dtype == np.float64
    np.testing.assert_array_equal(fresh.view(np.int64), expected.view(np.int64))

    out = np.full(EPOCHS.shape, np.nan)
    assert fn(EPOCHS, out=out) is out
    np.testing.assert_array_equal(out.view(np.int64), expected.view(np.int64))

    # In place: the input array is also the output.
    inplace = EPOCHS.copy()
    fn(inplace, out=inplace)
    np.testing.assert_array_equal(inplace.view(np.int64), expected.view(np.int64))

    # array.array and memoryview are buffers too; an empty array is empty.
    buf = array.array("d", EPOCHS[:5])
    target = array.array("d", bytes(40))
    fn(memoryview(buf), out=target)
    assert list(target) == list(expected[:5])
    assert fn(np.empty(0)).shape == (0,)


def test_scalars_still_take_the_scalar_form():
    # A Python float, a NumPy float64 and a NumPy float32 scalar all give a float.
    assert zn.earth_rotation_angle(2451545.0) == 280.46061837504
    assert zn.earth_rotation_angle(np.float64(2451545.0)) == 280.46061837504
    assert isinstance(zn.earth_rotation_angle(np.float32(2451545.0)), float)
    assert zn.mean_obliquity_p03.__doc__.strip().endswith("IAU 2006 Mean Obliquity (P03 model).")
    with pytest.raises(TypeError):
        zn.earth_rotation_angle(2451545.0, out=np.empty(1))


def test_julian_day_array_form():
    years = RNG.integers(-4000, 4000, 3000)
    months = RNG.integers(1, 13, 3000)
    days = RNG.integers(-40, 60, 3000)
    hours = RNG.uniform(0.0, 24.0, 3000)
    expected = np.array([zn.julian_day(int(y), int(m), int(d), float(h))
                         for y, m, d, h in zip(years, months, days, hours)])
    got = zn.julian_day(years, months.astype(np.int32), days, hours)
    np.testing.assert_array_equal(got.view(np.int64), expected.view(np.int64))
    # A single hour for every date, and the default 0.0.
    np.testing.assert_array_equal(zn.julian_day(years, months, days, 6.0),
                                  [zn.julian_day(int(y), int(m), int(d), 6.0)
                                   for y, m, d in zip(years, months, days)])
    assert zn.julian_day(np.array([2000]), np.array([1]), np.array([1]))[0] == 2451544.5
    # The scalar form keeps refusing floats for the integer fields.
    with pytest.raises(TypeError):
        zn.julian_day(2000.0, 1, 1)


@pytest.mark.parametrize("kwargs, message", [
    ({"month": np.array([13])}, "month must be between 1 and 12"),
    ({"year": np.array([2**40])}, "julian_day: year value out of range"),
    ({"year": np.array([2000.0])}, "year must be a one-dimensional C-contiguous int32 or int64 array"),
    ({"day": np.array([1, 2])}, "must have the same length"),
    ({"hour": np.array([1.0, 2.0])}, "hour array must have the length of the dates"),
])
def test_julian_day_array_errors(kwargs, message):
    args = {"year": np.array([2000]), "month": np.array([1]), "day": np.array([1])} | kwargs
    with pytest.raises(ValueError, match=message):
        zn.julian_day(**args)


def test_calendar_from_jd_array_form():
    ymd, hours = zn.calendar_from_jd(EPOCHS)
    assert ymd.dtype == np.int64 and ymd.shape == (3, EPOCHS.size)
    for i, jd in enumerate(EPOCHS):
        y, m, d, h = zn.calendar_from_jd(float(jd))
        assert (ymd[0, i], ymd[1, i], ymd[2, i]) == (y, m, d)
        assert hours[i] == h
    out, hour_out = np.zeros((3, EPOCHS.size), np.int64), np.zeros(EPOCHS.size)
    got = zn.calendar_from_jd(EPOCHS, out=out, hour_out=hour_out)
    assert got[0] is out and got[1] is hour_out
    with pytest.raises(ValueError, match="jd must be finite"):
        zn.calendar_from_jd(np.array([2451545.0, np.nan]))


def test_utc_to_et_array_form(tmp_path):
    kernel = tmp_path / "steps.tls"
    kernel.write_text(LSK)
    zn.load_naif_lsk(str(kernel))
    utc = RNG.uniform(2441317.5, 2470000.0, 5000)
    expected = _scalar_values(zn.jd_utc_to_et_seconds_past_j2000, utc)
    got = zn.jd_utc_to_et_seconds_past_j2000(utc)
    np.testing.assert_array_equal(got.view(np.int64), expected.view(np.int64))
    with pytest.raises(RuntimeError, match="does not support pre-1972 UTC epochs"):
        zn.jd_utc_to_et_seconds_past_j2000(np.array([2451545.0, 2400000.5]))


def _strided():
    return np.zeros(2 * EPOCHS.size)[::2]


@pytest.mark.parametrize("out, got", [
    (np.zeros(EPOCHS.size - 1), "float64 of shape ({},)".format(EPOCHS.size - 1)),
    (np.zeros((EPOCHS.size, 1)), "float64 of shape ({}, 1)".format(EPOCHS.size)),
    (np.zeros(EPOCHS.size, np.float32), f"format 'f' of shape ({EPOCHS.size},)"),
    (np.zeros(EPOCHS.size, ">f8"), f"format '>d' of shape ({EPOCHS.size},)"),
    (_strided(), "no writable C-contiguous buffer"),
    (np.zeros(EPOCHS.size), "a read-only buffer"),
    ([0.0] * EPOCHS.size, "no writable C-contiguous buffer"),
], ids=["short", "2-d", "float32", "big-endian", "strided", "read-only", "list"])
def test_wrong_out_is_refused_untouched(out, got):
    if got == "a read-only buffer":
        out.flags.writeable = False
    before = np.array(out, copy=True)
    expected = f"earth_rotation_angle: out must be a writable C-contiguous float64 buffer of shape ({EPOCHS.size},); got {got}"
    with pytest.raises(ValueError) as info:
        zn.earth_rotation_angle(EPOCHS, out=out)
    assert str(info.value) == expected
    np.testing.assert_array_equal(np.asarray(out), before)


@pytest.mark.parametrize("values", [np.zeros((2, 3)), np.zeros(4, np.float32), np.zeros(8)[::2]],
                         ids=["2-d", "float32", "strided"])
def test_wrong_input_array_is_refused(values):
    with pytest.raises(ValueError, match="earth_rotation_angle: jd_ut must be a one-dimensional C-contiguous float64 array"):
        zn.earth_rotation_angle(values)
