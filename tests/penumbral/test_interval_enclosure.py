"""Interval Chebyshev enclosure: exact schedule, containment, arithmetic checks.

The bounds are compared bit for bit with a pure-Python model of the stated
schedule (round to nearest, then math.nextafter one unit outward). The
containment property is checked against exact dyadic arithmetic: every double
is m * 2**e, so the series, its derivative and its second derivative at a
dyadic argument are exact rationals with a power-of-two denominator.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import math
import platform
import random
import re
import sys

import pytest

import _zerin_native as zn
from native_build import native_library, run_native

enclosure = zn._marriage_chebyshev_enclosure
INF = math.inf
TINY = 5e-324


# ---- pure-Python model of the stated schedule ----

def down(t):
    return math.nextafter(t, -INF)


def up(t):
    return math.nextafter(t, INF)


class Invalid(ValueError):
    pass


def valid(lo, hi):
    return math.isfinite(lo) and math.isfinite(hi) and lo <= hi


def checked(lo, hi):
    if not valid(lo, hi):
        raise Invalid("finite ordered interval required")
    return (lo, hi)


def iadd(x, y):
    return checked(down(x[0] + y[0]), up(x[1] + y[1]))


def imul(x, y):
    p = [x[0] * y[0], x[0] * y[1], x[1] * y[0], x[1] * y[1]]
    return checked(down(min(min(p[0], p[1]), min(p[2], p[3]))), up(max(max(p[0], p[1]), max(p[2], p[3]))))


def iwiden(x, e):
    return checked(down(x[0] - e), up(x[1] + e))


def slack(v):
    m = max(abs(v[0]), abs(v[1]))
    ulp = 0.0 if m == 0.0 else math.ldexp(1.0, math.frexp(m)[1] - 53)
    return max(ulp, TINY)


def make(centered, v, d, c, r):
    if not (math.isfinite(r) and not r < 0.0):
        raise Invalid("finite nonnegative radius required")
    if centered and r != 0.0:
        t = iadd(c, imul(d, (-r, r)))
        v = (max(v[0], t[0]), min(v[1], t[1]))
        if v[0] > v[1]:
            raise Invalid("inconsistent_centered_differential")
    return (v, d, c, r, centered)


def const(k):
    return ((k, k), (0.0, 0.0), (k, k), 0.0, True)


def radd(x, y):
    v, d, c = iadd(x[0], y[0]), iadd(x[1], y[1]), iadd(x[2], y[2])
    e = slack(v)
    return make(x[4] and y[4], iwiden(v, e), d, iwiden(c, e), max(x[3], y[3]))


def rneg(y):
    for iv in y[:3]:
        checked(*iv)
    v, d, c = y[:3]
    return make(y[4], (-v[1], -v[0]), (-d[1], -d[0]), (-c[1], -c[0]), y[3])


def rmul(x, y):
    v = imul(x[0], y[0])
    d = iadd(imul(x[1], y[0]), imul(x[0], y[1]))
    c = imul(x[2], y[2])
    e = slack(v)
    return make(x[4] and y[4], iwiden(v, e), d, iwiden(c, e), max(x[3], y[3]))


def add_subtract(a, b, c):
    p = radd(radd(a, b), rneg(c))
    q = radd(a, radd(b, rneg(c)))
    hull = [checked(min(p[i][0], q[i][0]), max(p[i][1], q[i][1])) for i in range(3)]
    return make(p[4] and q[4], *hull, max(p[3], q[3]))


def model(coefficients, argument, centered):
    if not coefficients:
        raise Invalid("nonempty Chebyshev coefficients required")
    if not all(math.isfinite(c) for c in coefficients):
        raise Invalid("finite Chebyshev coefficients required")
    v, d, c = (checked(argument[0], argument[1]), checked(argument[2], argument[3]),
               checked(argument[4], argument[5]))
    x = make(centered, v, d, c, argument[6])
    two = const(2.0)
    two_x = rmul(two, x)
    b1 = b2 = d1 = d2 = const(0.0)
    for k in range(len(coefficients) - 1, 0, -1):
        new_d = add_subtract(rmul(two, b1), rmul(two_x, d1), d2)
        new_b = add_subtract(const(coefficients[k]), rmul(two_x, b1), b2)
        d2, d1, b2, b1 = d1, new_d, b1, new_b
    value = add_subtract(const(coefficients[0]), rmul(x, b1), b2)
    derivative = add_subtract(b1, rmul(x, d1), d2)
    return [flat(value), flat(derivative)]


def flat(record):
    v, d, c, r, centered = record
    return ([v[0], v[1], d[0], d[1], c[0], c[1], r], centered)


def hexes(result):
    return [([x.hex() for x in numbers], flag) for numbers, flag in result]


# ---- exact dyadic arithmetic for the containment oracle ----

class Dyadic:
    """m * 2**e with Python ints: exact sums and products of doubles."""

    __slots__ = ("m", "e")

    def __init__(self, m, e=0):
        self.m, self.e = m, e

    @classmethod
    def of(cls, x: float) -> "Dyadic":
        p, q = x.as_integer_ratio()
        return cls(p, -(q.bit_length() - 1))

    def __add__(self, o):
        if self.e > o.e:
            return Dyadic((self.m << (self.e - o.e)) + o.m, o.e)
        return Dyadic(self.m + (o.m << (o.e - self.e)), self.e)

    def __neg__(self):
        return Dyadic(-self.m, self.e)

    def __sub__(self, o):
        return self + (-o)

    def __mul__(self, o):
        return Dyadic(self.m * o.m, self.e + o.e)

    def cmp(self, x: float) -> int:
        d = self - Dyadic.of(x)
        return (d.m > 0) - (d.m < 0)


def chebyshev_exact(coefficients, x: Dyadic):
    """Exact f, f', f'' at x from the recurrences of T_k, T_k' and T_k''."""
    two = Dyadic(2)
    t0, t1 = Dyadic(1), x
    d0, d1 = Dyadic(0), Dyadic(1)
    s0, s1 = Dyadic(0), Dyadic(0)
    f = Dyadic.of(coefficients[0]) * t0
    df = Dyadic(0)
    ddf = Dyadic(0)
    for k in range(1, len(coefficients)):
        c = Dyadic.of(coefficients[k])
        f, df, ddf = f + c * t1, df + c * d1, ddf + c * s1
        t0, t1 = t1, two * x * t1 - t0
        d0, d1 = d1, two * t0 + two * x * d1 - d0
        s0, s1 = s1, Dyadic(4) * d0 + two * x * s1 - s0
    return f, df, ddf


def contains(lo, hi, exact: Dyadic) -> bool:
    return exact.cmp(lo) >= 0 and exact.cmp(hi) <= 0


def affine_argument(a, b, c, r):
    """The argument x(s) = a + b*s over |s - c| <= r, as its 7 numbers,
    bounds rounded outward; returns the numbers and x as an exact function."""
    lo = Dyadic.of(a) + Dyadic.of(b) * (Dyadic.of(c) - Dyadic.of(r))
    hi = Dyadic.of(a) + Dyadic.of(b) * (Dyadic.of(c) + Dyadic.of(r))
    if b < 0:
        lo, hi = hi, lo
    mid = Dyadic.of(a) + Dyadic.of(b) * Dyadic.of(c)
    return [outward_lo(lo), outward_hi(hi), b, b, outward_lo(mid), outward_hi(mid), r]


def approx(x: Dyadic) -> float:
    """A double within a few ulps of x (x in the double range)."""
    shift = max(x.m.bit_length() - 60, 0)
    return math.ldexp(float(x.m >> shift), x.e + shift)


def outward_lo(x: Dyadic) -> float:
    f = approx(x)
    while x.cmp(f) < 0:
        f = down(f)
    return f


def outward_hi(x: Dyadic) -> float:
    f = approx(x)
    while x.cmp(f) > 0:
        f = up(f)
    return f


def point(lo, hi):
    return [lo, hi, 0.0, 0.0, lo, hi, 0.0]


# ---- the exact schedule ----

@pytest.mark.parametrize("coefficients, argument, centered", [
    ([2.5], point(0.3, 0.3), True),
    ([0.0, 0.0, 1.0], point(0.5, 0.5), False),
    ([1.0, -0.5, 0.25, 1e-3, -7e-5], [0.19, 0.21, 1.0, 1.0, 0.2, 0.2, 0.01], True),
    ([1.0, -0.5, 0.25, 1e-3, -7e-5], [0.19, 0.21, 1.0, 1.0, 0.2, 0.2, 0.01], False),
    ([3e200, -1e-300, 5.5, 0.0, 1e100], [-1.0, 1.0, 0.5, 0.5, 0.0, 0.0, 2.0], True),
    ([1.0] * 40, [-0.75, -0.25, 1.0, 1.0, -0.5, -0.5, 0.25], True),
    ([1.0, 2.0, 3.0], [0.1, 0.2, 0.0, 0.0, 0.15, 0.15, -0.0], True),
    # Bounds near the bottom of the normal range: subnormal rounding slack.
    ([1e-300, -3e-305, 2e-310, 5e-324], [0.4, 0.6, 1.0, 1.0, 0.5, 0.5, 0.1], True),
    ([2.2250738585072014e-308, 1e-307], [-0.5, 0.5, 1.0, 1.0, 0.0, 0.0, 0.5], False),
])
def test_bounds_follow_the_stated_schedule_bit_for_bit(coefficients, argument, centered):
    got = enclosure(coefficients, argument, centered)
    assert isinstance(got, tuple) and len(got) == 2
    assert hexes([tuple(pair) for pair in got]) == hexes(model(coefficients, argument, centered))


def test_random_series_follow_the_schedule_bit_for_bit():
    rng = random.Random(16)
    for _ in range(60):
        n = rng.randint(1, 25)
        coefficients = [rng.uniform(-1, 1) * 10.0 ** rng.randint(-30, 30) for _ in range(n)]
        c, r = rng.uniform(-1, 1), 10.0 ** rng.uniform(-12, -0.5)
        argument = affine_argument(0.0, 1.0, c, r)
        for centered in (True, False):
            try:
                expected = hexes(model(coefficients, argument, centered))
            except Invalid as error:
                with pytest.raises(ValueError, match=re.escape(str(error))):
                    enclosure(coefficients, argument, centered)
                continue
            assert hexes(list(enclosure(coefficients, argument, centered))) == expected


# ---- containment against exact arithmetic ----

def test_enclosures_contain_the_exact_value_and_derivatives_over_the_box():
    rng = random.Random(20240408)
    overflowed = 0
    for trial in range(300):
        n = rng.randint(1, 60)
        coefficients = [rng.choice((-1, 1)) * 10.0 ** rng.uniform(-300, 300) for _ in range(n)]
        a = rng.choice((0.0, rng.uniform(-0.5, 0.5)))
        b = rng.choice((1.0, rng.uniform(-2, 2)))
        c = rng.uniform(-1, 1)
        r = rng.choice((0.0, 10.0 ** rng.uniform(-15, -0.3)))
        argument = affine_argument(a, b, c, r)
        centered = rng.random() < 0.5
        try:
            value, derivative = enclosure(coefficients, argument, centered)
        except ValueError as error:
            # Bounds beyond the double range: only for series near it.
            assert str(error) == "finite ordered interval required"
            assert max(abs(x) for x in coefficients) > 1e250
            overflowed += 1
            continue
        ts = [-1.0, 1.0, 0.0] + [rng.uniform(-1, 1) for _ in range(3)]
        for t in ts:
            s = Dyadic.of(c) + Dyadic.of(t) * Dyadic.of(r)
            x = Dyadic.of(a) + Dyadic.of(b) * s
            f, df, ddf = chebyshev_exact(coefficients, x)
            dx = Dyadic.of(b)
            v, fl = value
            d, _ = derivative
            where = f"trial {trial}, t = {t}"
            assert contains(v[0], v[1], f), where
            assert contains(v[2], v[3], df * dx), where
            assert contains(d[0], d[1], df), where
            assert contains(d[2], d[3], ddf * dx), where
            if t == 0.0:
                assert contains(v[4], v[5], f), where
                assert contains(d[4], d[5], df), where
    assert overflowed < 30


def test_centered_value_enclosure_lies_inside_the_plain_one():
    rng = random.Random(7)
    for _ in range(100):
        n = rng.randint(1, 40)
        coefficients = [rng.uniform(-1, 1) * 2.0 ** -k for k in range(n)]
        argument = affine_argument(0.0, 1.0, rng.uniform(-0.9, 0.9), 10.0 ** rng.uniform(-10, -1))
        centered = enclosure(coefficients, argument, True)
        plain = enclosure(coefficients, argument, False)
        for (c_numbers, _), (p_numbers, _) in zip(centered, plain):
            assert p_numbers[0] <= c_numbers[0] <= c_numbers[1] <= p_numbers[1]


def test_well_conditioned_widths_stay_near_the_true_range():
    # f = sum 2^-k T_k over a small box: the mean-value form keeps the value
    # enclosure within a small factor of the true range f(box).
    coefficients = [2.0 ** -k for k in range(30)]
    for c, r in [(0.3, 1e-6), (-0.7, 1e-4), (0.05, 1e-3)]:
        (v, _), (d, _) = enclosure(coefficients, affine_argument(0.0, 1.0, c, r), True)
        samples = [chebyshev_exact(coefficients, Dyadic.of(c) + Dyadic.of(r * t / 64))
                   for t in range(-64, 65)]
        to_float = [approx(s[0]) for s in samples]
        true_width = max(to_float) - min(to_float)
        assert v[1] - v[0] < 1.5 * true_width
        d_true = [approx(s[1]) for s in samples]
        assert d[1] - d[0] < 100 * (max(d_true) - min(d_true)) + 1e-9


# ---- documented edge cases ----

def test_single_coefficient():
    (v, vc), (d, dc) = enclosure([0.1], point(0.3, 0.3), True)
    assert v[0] < 0.1 < v[1] and v[1] - v[0] < 1e-15
    assert d[0] < 0.0 < d[1] and d[0] <= -TINY and d[1] >= TINY
    assert d != [0.0] * 7
    assert vc is True and dc is True


def test_point_box_contains_the_exact_series_value():
    coefficients = [0.7, -0.3, 0.11, 0.05]
    (v, _), _ = enclosure(coefficients, point(0.3, 0.3), True)
    f, _, _ = chebyshev_exact(coefficients, Dyadic.of(0.3))
    assert contains(v[0], v[1], f)


def test_exactly_representable_value_is_strictly_inside():
    (v, _), (d, _) = enclosure([0.0, 0.0, 1.0], point(0.5, 0.5), True)
    assert v[0] < -0.5 < v[1]
    assert d[0] < 2.0 < d[1]  # T_2'(x) = 4x


@pytest.mark.parametrize("radius", [0.0, -0.0, 0.25])
@pytest.mark.parametrize("centered", [True, False])
def test_result_carries_the_radius_and_flag(radius, centered):
    argument = [0.0, 0.5, 1.0, 1.0, 0.25, 0.25, radius]
    for numbers, flag in enclosure([1.0, 2.0, 3.0], argument, centered):
        assert numbers[6] == radius and flag is centered


@pytest.mark.parametrize("coefficients, argument, centered, message", [
    ([], point(0.3, 0.3), True, "nonempty Chebyshev coefficients required"),
    ([1.0, math.nan], point(0.3, 0.3), True, "finite Chebyshev coefficients required"),
    ([1.0, -INF], point(0.3, 0.3), True, "finite Chebyshev coefficients required"),
    ([1.0], [0.4, 0.3, 0.0, 0.0, 0.3, 0.3, 0.0], True, "finite ordered interval required"),
    ([1.0], [0.3, 0.3, 0.0, INF, 0.3, 0.3, 0.0], True, "finite ordered interval required"),
    ([1.0], [0.3, 0.3, 0.0, 0.0, math.nan, 0.3, 0.0], False, "finite ordered interval required"),
    ([1.0], [0.3, 0.3, 0.0, 0.0, 0.3, 0.3, -1e-300], True, "finite nonnegative radius required"),
    ([1.0], [0.3, 0.3, 0.0, 0.0, 0.3, 0.3, INF], False, "finite nonnegative radius required"),
    ([1.0], [0.3, 0.3, 0.0, 0.0, 0.3, 0.3, math.nan], True, "finite nonnegative radius required"),
    # The value range [2, 3] does not meet 0 + [-1, 1] * [-1, 1].
    ([1.0], [2.0, 3.0, -1.0, 1.0, 0.0, 0.0, 1.0], True, "inconsistent_centered_differential"),
    # Bounds overflow inside the recurrence.
    ([1e308, 1e308, 1e308], [0.9, 1.0, 1.0, 1.0, 0.95, 0.95, 0.05], True, "finite ordered interval required"),
])
def test_failures(coefficients, argument, centered, message):
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        enclosure(coefficients, argument, centered)


def test_inconsistent_argument_is_accepted_without_centering():
    (v, _), _ = enclosure([1.0], [2.0, 3.0, -1.0, 1.0, 0.0, 0.0, 1.0], False)
    assert v[0] < 1.0 < v[1]


def test_signature_and_docstring():
    assert enclosure.__doc__.splitlines()[-1] == (
        "Private exact-schedule interval Chebyshev value/derivative recurrence.")
    assert enclosure(coefficients=[1.0], argument=point(0.0, 0.0), centered=True)
    with pytest.raises(TypeError):
        enclosure([1.0], [0.0] * 6, True)


@pytest.mark.parametrize("flag", [None, 0, 1, 0.5, "yes"])
def test_centered_flag_must_be_a_bool(flag):
    # None or a number would otherwise pass as a truth value and pick the
    # tightening silently.
    with pytest.raises(TypeError):
        enclosure([1.0], point(0.3, 0.3), flag)


def test_numpy_bool_is_accepted_as_the_centered_flag():
    import numpy as numpy
    assert enclosure([1.0], point(0.3, 0.3), numpy.bool_(False))[0][1] is False


# ---- floating-point environment ----

FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO = 0, 0x400, 0x800, 0xC00
MXCSR_ROUNDING = 0x6000
MXCSR_FTZ, MXCSR_DAZ = 0x8000, 0x0040
NEAREST = "marriage_arithmetic_model_requires_round_to_nearest"
GRADUAL = "marriage_arithmetic_model_requires_gradual_underflow"

x86_64 = pytest.mark.skipif(
    not (sys.platform.startswith("linux") and platform.machine() in ("x86_64", "AMD64")),
    reason="MXCSR and the glibc rounding constants are x86-64 Linux specifics")


@pytest.fixture(scope="module")
def libm():
    return ctypes.CDLL(ctypes.util.find_library("m"))


@pytest.fixture(scope="module")
def mxcsr():
    """get/set of the calling thread's MXCSR from a tiny shared library."""
    lib = ctypes.CDLL(str(native_library("mxcsr_control")))
    lib.zerin_test_get_mxcsr.restype = ctypes.c_uint
    lib.zerin_test_set_mxcsr.argtypes = [ctypes.c_uint]
    return lib


def call_in_mode(set_mode, restore, coefficients):
    """The enclosure's error message (or None) under a changed mode; the mode
    is restored before anything else runs."""
    message = None
    set_mode()
    try:
        enclosure(coefficients, point(0.25, 0.25), True)
    except ValueError as error:
        message = str(error)
    finally:
        restore()
    return message


@x86_64
@pytest.mark.parametrize("mode", [FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO])
def test_directed_rounding_set_by_fesetround_is_refused(libm, mode):
    assert call_in_mode(lambda: libm.fesetround(mode), lambda: libm.fesetround(FE_TONEAREST), []) == NEAREST
    assert libm.fegetround() == FE_TONEAREST
    assert call_in_mode(lambda: None, lambda: None, [1.0]) is None


@x86_64
@pytest.mark.parametrize("bits", [0x2000, 0x4000, 0x6000])
def test_directed_rounding_in_mxcsr_alone_is_refused(libm, mxcsr, bits):
    saved = mxcsr.zerin_test_get_mxcsr()
    seen = []

    def set_mode():
        mxcsr.zerin_test_set_mxcsr((saved & ~MXCSR_ROUNDING) | bits)
        seen.append(libm.fegetround())

    assert call_in_mode(set_mode, lambda: mxcsr.zerin_test_set_mxcsr(saved), []) == NEAREST
    # fegetround reads the x87 control word: it still reports round-to-nearest.
    assert seen == [FE_TONEAREST]
    assert mxcsr.zerin_test_get_mxcsr() == saved


@x86_64
@pytest.mark.parametrize("bits", [MXCSR_FTZ, MXCSR_DAZ, MXCSR_FTZ | MXCSR_DAZ])
def test_flush_to_zero_and_denormals_are_zero_are_refused(mxcsr, bits):
    saved = mxcsr.zerin_test_get_mxcsr()
    message = call_in_mode(lambda: mxcsr.zerin_test_set_mxcsr(saved | bits),
                           lambda: mxcsr.zerin_test_set_mxcsr(saved), [1.0, 2.0])
    assert message == GRADUAL
    assert call_in_mode(lambda: None, lambda: None, [1.0, 2.0]) is None


@x86_64
def test_modes_set_in_a_native_program():
    assert run_native("enclosure_fp_modes").stdout == ""


def test_primitives_match_nextafter_frexp_and_ldexp():
    # Bit-pattern stepping and exponent reads against the library calls, over
    # signed zeros, subnormals, the largest finite double, infinities and NaN.
    assert run_native("interval_primitives").stdout == ""
