"""Root finding, minimisation, grid scans, light time and angular separation.

Bit-exact promises are checked against pure-Python models of the stated
operation order, step by step (the models record where f is evaluated, so a
different path through the algorithm is caught even when the answer happens
to agree). Answers are checked against SciPy's brentq and bounded
minimize_scalar, light time against Skyfield's astrometric light time on DE421.
"""

from __future__ import annotations

import math
import re

import pytest

import _zerin_native as zn
from search_models import (
    GOLDEN,
    LIGHT_TIME_PER_AU,
    brent_minimize_model,
    brent_root_model,
    find_extrema_model,
    find_roots_model,
    newton_safe_model,
    separation_model,
    solve_light_time_model,
)

AU_KM = 149597870.7


class Recorder:
    """A function that records every abscissa it is evaluated at."""

    def __init__(self, f):
        self.f = f
        self.calls: list[float] = []

    def __call__(self, x):
        self.calls.append(x)
        return self.f(x)


def run_both(native, model, f, *args, **kwargs):
    """(native result, model result, native calls, model calls)."""
    rn, rm = Recorder(f), Recorder(f)
    got = native(rn, *args, **kwargs)
    want = model(rm, *args, **kwargs)
    return got, want, rn.calls, rm.calls


def hexes(values):
    return [float(v).hex() for v in values]


# Functions with a root in [a, b]: (label, f, a, b).
ROOT_CASES = [
    ("linear", lambda t: t - 1.0, 0.0, 3.0),
    ("cubic", lambda t: t ** 3 - 2.0 * t - 5.0, 2.0, 3.0),
    ("cos - t", lambda t: math.cos(t) - t, 0.0, 1.0),
    ("steep exp", lambda t: math.exp(10.0 * t) - 1000.0, 0.0, 1.0),
    ("flat near root", lambda t: (t - 0.3) ** 5, -1.0, 2.0),
    ("step-like tanh", lambda t: math.tanh(50.0 * (t - 0.123)), -1.0, 1.0),
    ("julian-date scale", lambda t: math.sin((t - 2451545.0) * 0.3), 2451545.5, 2451560.0),
    ("reversed bracket", lambda t: t * t - 2.0, 2.0, 0.0),
    ("log", lambda t: math.log(t) - 0.5, 1.0, 3.0),
]

# Functions with one minimum inside (a, b): (label, f, a, b).
MIN_CASES = [
    ("parabola", lambda t: (t - 1.0) ** 2, 0.0, 3.0),
    ("quartic", lambda t: (t - 0.7) ** 4 + 0.1 * (t - 0.7) ** 2, -2.0, 2.0),
    ("cos", math.cos, 2.0, 4.5),
    ("abs kink", lambda t: abs(t - 0.25), -1.0, 1.0),
    ("exp + linear", lambda t: math.exp(t) - 2.0 * t, -1.0, 3.0),
    ("julian-date scale", lambda t: math.cos((t - 2451545.0) * 0.2), 2451550.0, 2451570.0),
    ("minimum at the end", lambda t: t, 0.0, 1.0),
]


# ---------------------------------------------------------------------------
# brent_root


STEP_CASES = ([("brent_root", brent_root_model, *case) for case in ROOT_CASES]
              + [("brent_minimize", brent_minimize_model, *case) for case in MIN_CASES])


@pytest.mark.parametrize(("name", "model", "label", "f", "a", "b"), STEP_CASES,
                         ids=[f"{c[0]}-{c[2]}" for c in STEP_CASES])
def test_brent_follows_the_model_step_by_step(name, model, label, f, a, b):
    got, want, calls, model_calls = run_both(getattr(zn, name), model, f, a, b)
    assert hexes(calls) == hexes(model_calls)
    assert got.hex() == want.hex()


@pytest.mark.parametrize(("label", "f", "a", "b"), ROOT_CASES, ids=[c[0] for c in ROOT_CASES])
def test_brent_root_against_scipy_brentq(label, f, a, b):
    import scipy.optimize as optimize
    lo, hi = min(a, b), max(a, b)
    want = optimize.brentq(f, lo, hi, xtol=1e-14, rtol=4 * 2.0 ** -52, maxiter=200)
    got = zn.brent_root(f, a, b)
    # One tolerance serves for the bracket width and for |f|: a flat f stops
    # as soon as |f| < tol, so compare in f where the function is flat.
    assert abs(got - want) <= 1e-12 * max(1.0, abs(want)) or abs(f(got)) < 1e-12


def test_brent_root_spec_cases():
    assert zn.brent_root(lambda t: t - 1.0, 0.0, 3.0) == pytest.approx(1.0, abs=1e-12)
    with pytest.raises(RuntimeError, match=re.escape("brent_root: root not bracketed")):
        zn.brent_root(lambda t: t * t + 1.0, -1.0, 1.0)


def test_brent_root_root_at_an_end_returns_it_at_once():
    f = Recorder(lambda t: t - 2.0)
    assert zn.brent_root(f, 2.0, 5.0) == 2.0
    assert f.calls == [2.0, 5.0]
    f = Recorder(lambda t: t - 5.0)
    assert zn.brent_root(f, 2.0, 5.0) == 5.0
    assert f.calls == [2.0, 5.0]


@pytest.mark.parametrize(("a", "b", "expected"), [(0.0, 3.0, 0.0), (-0.5, 3.0, -0.5), (3.0, 0.0, 0.0)])
def test_brent_root_without_iterations_returns_the_better_end(a, b, expected):
    f = Recorder(lambda t: t - 0.25)
    assert zn.brent_root(f, a, b, 1e-12, 0) == expected
    assert f.calls == [a, b]
    assert zn.brent_root(f, a, b, 1e-12, -5) == expected


def test_brent_root_iteration_budget_is_not_an_error():
    f = Recorder(lambda t: math.tanh(50.0 * (t - 0.123)))
    got = zn.brent_root(f, -1.0, 1.0, 1e-15, 3)
    assert len(f.calls) == 2 + 3
    assert got.hex() == brent_root_model(f.f, -1.0, 1.0, 1e-15, 3).hex()


def test_brent_root_decides_the_bracket_by_signs_not_by_an_underflowing_product():
    # f(a) * f(b) = 1e-400 underflows to 0, which a product test reads as a
    # sign change.
    with pytest.raises(RuntimeError, match=re.escape("brent_root: root not bracketed")):
        zn.brent_root(lambda t: 1e-200, 0.0, 1.0)
    # A real sign change between tiny values is still found and refined.
    got = zn.brent_root(lambda t: 1e-200 * (t - 0.3), 0.0, 1.0, 1e-300)
    assert got == pytest.approx(0.3, abs=1e-15)


def test_brent_root_accepts_a_zero_product_but_not_a_positive_one():
    # The scan of find_roots admits f0 * f1 <= 0; brent_root refuses only > 0.
    assert zn.brent_root(lambda t: t, 0.0, 1.0) == 0.0
    with pytest.raises(RuntimeError, match=re.escape("brent_root: root not bracketed")):
        zn.brent_root(lambda t: t + 1.0, 0.0, 1.0)


# A NaN passes no sign or size test: brent_root(nan, 0, 2) answered 2.0,
# brent_minimize 0.7639..., and a NaN tol kept brent_minimize on its first
# point. Each is refused with the function's name before an answer is made.
NAN_CASES = [
    ("brent_root", "function value at an interval end is NaN",
     lambda f: zn.brent_root(f, 0.0, 2.0), lambda t: math.nan),
    ("brent_root", "function value at an interval end is NaN",
     lambda f: zn.brent_root(f, 0.0, 2.0), lambda t: math.nan if t == 2.0 else t - 1.0),
    ("brent_minimize", "function value at the starting point is NaN",
     lambda f: zn.brent_minimize(f, 0.0, 2.0), lambda t: math.nan),
    ("newton_safe", "function value at an interval end is NaN",
     lambda f: zn.newton_safe(f, lambda t: 1.0, 0.0, 2.0), lambda t: math.nan if t == 0.0 else t - 1.0),
    ("brent_root", "tol must not be NaN",
     lambda f: zn.brent_root(f, 0.0, 2.0, math.nan), lambda t: t - 1.0),
    ("brent_minimize", "tol must not be NaN",
     lambda f: zn.brent_minimize(f, 0.0, 2.0, math.nan), lambda t: (t - 1.0) ** 2),
    ("newton_safe", "tol must not be NaN",
     lambda f: zn.newton_safe(f, lambda t: 1.0, 0.0, 2.0, math.nan), lambda t: t - 1.0),
    # The scans refuse a NaN tol before scanning: with no sign change it was
    # never looked at, and a long scan ran before the first refinement did.
    ("find_roots", "tol must not be NaN",
     lambda f: zn.find_roots(f, 0.0, 2.0, 0.5, math.nan), lambda t: t + 1.0),
    ("find_extrema", "tol must not be NaN",
     lambda f: zn.find_extrema(f, 0.0, 2.0, 0.5, math.nan), lambda t: t),
]


@pytest.mark.parametrize(("name", "message", "call", "f"), NAN_CASES,
                         ids=[f"{c[0]}: {c[1]}" for c in NAN_CASES])
def test_refiners_refuse_nan_values_and_tolerances(name, message, call, f):
    with pytest.raises(ValueError, match=re.escape(f"{name}: {message}")):
        call(f)


def test_nan_inside_a_scan_is_still_no_sign_change():
    # Only the refiners refuse NaN; a NaN sample in find_roots is skipped.
    got = zn.find_roots(lambda t: math.nan if 0.9 < t < 1.1 else t - 2.5, 0.0, 4.0, 1.0)
    assert got == [pytest.approx(2.5, abs=1e-12)]


# ---------------------------------------------------------------------------
# brent_minimize


@pytest.mark.parametrize(("label", "f", "a", "b"), MIN_CASES, ids=[c[0] for c in MIN_CASES])
def test_brent_minimize_against_scipy_bounded(label, f, a, b):
    import scipy.optimize as optimize
    want = optimize.minimize_scalar(f, bounds=(a, b), method="bounded",
                                    options={"xatol": 1e-12 * max(1.0, abs(a)), "maxiter": 500}).x
    got = zn.brent_minimize(f, a, b)
    # Both stop on a bracket of a few tol * |x|; near a smooth minimum f is
    # flat to second order, so compare the abscissae to sqrt(eps) and f.
    assert abs(got - want) <= 1e-7 * max(1.0, abs(want))
    assert f(got) <= f(want) + 1e-14 * max(1.0, abs(f(want)))


def test_brent_minimize_step_test_reads_e_after_the_parabola_branch():
    # Where the golden-section test reads e changes the path: at Julian-date
    # size the two readings end seconds apart. The library reads it after
    # the parabola branch has set e = d.
    c, amp, freq = 2451540.2834747653, 0.022032329384115305, 43.84393972260028
    f = lambda t: (t - c) ** 2 + amp * math.sin(freq * t)  # noqa: E731
    a, b = 2451535.0, 2451555.0
    got = zn.brent_minimize(f, a, b)
    after = brent_minimize_model(f, a, b, step_test_after_update=True)
    before = brent_minimize_model(f, a, b, step_test_after_update=False)
    assert got.hex() == after.hex()
    assert got != before
    # Both are the same minimum to a few tol * |x| (0.2 s at this size).
    assert abs(got - before) * 86400.0 < 1.0


def test_brent_minimize_without_iterations_returns_the_golden_point():
    f = Recorder(lambda t: (t - 1.0) ** 2)
    assert zn.brent_minimize(f, 0.0, 3.0, 1e-12, 0) == 0.0 + GOLDEN * 3.0
    assert f.calls == [GOLDEN * 3.0]


@pytest.mark.parametrize(("a", "b"), [(3.0, 0.0), (math.nan, 1.0), (0.0, math.nan)])
def test_brent_minimize_refuses_a_reversed_interval(a, b):
    f = Recorder(lambda t: (t - 1.0) ** 2)
    with pytest.raises(ValueError, match=re.escape("brent_minimize: interval must satisfy a <= b")):
        zn.brent_minimize(f, a, b)
    assert f.calls == []


def test_brent_minimize_empty_interval_returns_its_point():
    assert zn.brent_minimize(lambda t: t * t, 2.0, 2.0) == 2.0


# ---------------------------------------------------------------------------
# newton_safe

NEWTON_CASES = [
    ("cubic", lambda t: t ** 3 - 2.0 * t - 5.0, lambda t: 3.0 * t * t - 2.0, 2.0, 3.0),
    ("cos - t", lambda t: math.cos(t) - t, lambda t: -math.sin(t) - 1.0, 0.0, 1.0),
    ("tanh", lambda t: math.tanh(20.0 * (t - 0.4)), lambda t: 20.0 / math.cosh(20.0 * (t - 0.4)) ** 2,
     -3.0, 3.0),
    ("reversed", lambda t: t * t - 2.0, lambda t: 2.0 * t, 3.0, 0.5),
    ("zero derivative", lambda t: t - 0.7, lambda t: 0.0, 0.0, 2.0),
    ("wrong derivative", lambda t: t - 0.7, lambda t: -1.0, 0.0, 2.0),
]


@pytest.mark.parametrize(("label", "f", "df", "a", "b"), NEWTON_CASES, ids=[c[0] for c in NEWTON_CASES])
def test_newton_safe_follows_the_model_and_finds_the_root(label, f, df, a, b):
    rf, rd = Recorder(f), Recorder(df)
    got = zn.newton_safe(rf, rd, a, b)
    mf, md = Recorder(f), Recorder(df)
    want = newton_safe_model(mf, md, a, b)
    assert hexes(rf.calls) == hexes(mf.calls)
    assert hexes(rd.calls) == hexes(md.calls)
    assert got.hex() == want.hex()
    import scipy.optimize as optimize
    assert got == pytest.approx(optimize.brentq(f, min(a, b), max(a, b), xtol=1e-15), abs=1e-11)


def test_newton_safe_early_returns_come_before_the_bracket_test():
    # |f(a)| < tol although f(a) and f(b) have the same sign.
    assert zn.newton_safe(lambda t: t * t + 1e-13, lambda t: 2.0 * t, 0.0, 1.0) == 0.0
    assert zn.newton_safe(lambda t: (t - 1.0) ** 2, lambda t: 2.0 * (t - 1.0), 0.0, 1.0) == 1.0
    assert zn.newton_safe(lambda t: (t - 0.5) ** 2, lambda t: 2.0 * (t - 0.5), 0.0, 1.0) == 0.5
    with pytest.raises(RuntimeError, match=re.escape("newton_safe: root not bracketed")):
        zn.newton_safe(lambda t: t * t + 1.0, lambda t: 2.0 * t, -1.0, 2.0)
    with pytest.raises(RuntimeError, match=re.escape("newton_safe: root not bracketed")):
        zn.newton_safe(lambda t: 1e-200, lambda t: 0.0, 0.0, 1.0, 1e-300)


def test_newton_safe_without_iterations_returns_the_midpoint():
    df = Recorder(lambda t: 1.0)
    assert zn.newton_safe(lambda t: t - 0.3, df, 0.0, 2.0, 1e-12, 0) == 1.0
    assert df.calls == []


# Without the check, brent_root on [0, inf] returned 0.0 for t - 1 (f(0) = -1),
# newton_safe NaN and brent_minimize inf: answers that look like results.
INFINITE_BOUNDS = [
    ("brent_root", lambda f, a, b: zn.brent_root(f, a, b)),
    ("brent_minimize", lambda f, a, b: zn.brent_minimize(lambda t: f(t) ** 2, a, b)),
    ("newton_safe", lambda f, a, b: zn.newton_safe(f, lambda t: 1.0, a, b)),
]


@pytest.mark.parametrize(("name", "call"), INFINITE_BOUNDS, ids=[c[0] for c in INFINITE_BOUNDS])
@pytest.mark.parametrize(("a", "b"), [(0.0, math.inf), (-math.inf, 3.0), (-math.inf, math.inf)])
def test_refiners_refuse_infinite_bounds_before_calling_f(name, call, a, b):
    f = Recorder(lambda t: t - 1.0)
    with pytest.raises(ValueError, match=re.escape(f"{name}: interval bounds must be finite")):
        call(f, a, b)
    assert f.calls == []


def test_refiners_refuse_nan_bounds():
    with pytest.raises(ValueError, match=re.escape("brent_root: interval bounds must be finite")):
        zn.brent_root(lambda t: t - 1.0, math.nan, 3.0)
    with pytest.raises(ValueError, match=re.escape("newton_safe: interval bounds must be finite")):
        zn.newton_safe(lambda t: t - 1.0, lambda t: 1.0, 0.0, math.nan)


# ---------------------------------------------------------------------------
# find_roots and find_extrema

SCAN_CASES = [
    ("sin", math.sin, 0.5, 10.0, 1.0),
    ("sin fine grid", math.sin, -7.0, 7.0, 0.3),
    ("cos of JD", lambda t: math.cos((t - 2451545.0) * 0.7), 2451545.0, 2451600.0, 0.5),
    ("polynomial", lambda t: (t - 1.0) * (t - 1.5) * (t + 2.0) * t, -3.0, 3.0, 0.1),
]


@pytest.mark.parametrize(("name", "model"), [("find_roots", find_roots_model),
                                             ("find_extrema", find_extrema_model)])
@pytest.mark.parametrize(("label", "f", "a", "b", "dt"), SCAN_CASES, ids=[c[0] for c in SCAN_CASES])
def test_scanners_follow_the_model(name, model, label, f, a, b, dt):
    got, want, calls, model_calls = run_both(getattr(zn, name), model, f, a, b, dt)
    assert hexes(calls) == hexes(model_calls)
    assert hexes(got) == hexes(want)


def test_find_roots_spec_cases():
    assert zn.find_roots(math.sin, 0.5, 10.0, 1.0) == pytest.approx([math.pi, 2 * math.pi, 3 * math.pi],
                                                                   abs=1e-12)
    f = Recorder(math.sin)
    assert zn.find_roots(f, 5.0, 5.0, 1.0) == []
    assert zn.find_roots(f, 6.0, 5.0, 1.0) == []
    assert f.calls == [5.0, 6.0]


def test_find_roots_grid_is_accumulated_and_cut_at_b():
    f = Recorder(lambda t: 1.0)
    zn.find_roots(f, 0.0, 1.0, 0.1)
    t, grid = 0.0, [0.0]
    while 1.0 > t:
        t = min(1.0, t + 0.1)
        grid.append(t)
    assert hexes(f.calls) == hexes(grid)
    assert f.calls[-1] == 1.0
    assert 0.30000000000000004 in f.calls  # 0.1 + 0.1 + 0.1, not 3 * 0.1


def test_find_roots_lists_a_root_on_a_grid_point_twice():
    assert zn.find_roots(lambda t: t - 2.0, 0.0, 4.0, 1.0) == [2.0, 2.0]
    # Zero samples at both ends of a step: each adjacent step passes.
    assert zn.find_roots(lambda t: 0.0, 0.0, 2.0, 1.0) == [1.0, 2.0]


def test_find_roots_tiny_values_are_not_sign_changes():
    # With f = 1e-200 every product f0 * f1 underflows to 0.
    assert zn.find_roots(lambda t: 1e-200, 0.0, 10.0, 1.0) == []
    assert zn.find_roots(lambda t: -1e-200, 0.0, 10.0, 1.0) == []
    got = zn.find_roots(lambda t: 1e-200 * math.sin(t), 0.5, 10.0, 1.0, 1e-300)
    assert got == pytest.approx([math.pi, 2 * math.pi, 3 * math.pi], abs=1e-12)


def test_find_roots_nan_samples_are_no_sign_change():
    assert zn.find_roots(lambda t: math.nan, 0.0, 3.0, 1.0) == []


def test_find_extrema_spec_cases():
    got = zn.find_extrema(math.cos, 0.5, 7.0, 0.5)
    assert got == pytest.approx([math.pi, 2 * math.pi], abs=1e-8)
    assert math.cos(got[0]) < 0 < math.cos(got[1])  # a minimum, then a maximum
    f = Recorder(math.cos)
    assert zn.find_extrema(f, 0.0, 1.9, 1.0) == []
    assert f.calls == []


def test_find_extrema_never_examines_the_remainder():
    # The maximum at 2 pi lies in the last 0.9 of [0.5, 7.3], beyond the last
    # full step at 6.5: f is never sampled there and the maximum is not listed.
    f = Recorder(math.cos)
    got = zn.find_extrema(f, 0.5, 7.4, 1.0)
    assert max(f.calls) == 6.5
    assert got == pytest.approx([math.pi], abs=1e-8)


def test_find_extrema_comparisons_are_strict():
    assert zn.find_extrema(lambda t: 1.0, 0.0, 10.0, 1.0) == []
    # A flat-bottomed valley sampled as equal values: no minimum.
    assert zn.find_extrema(lambda t: max(abs(t - 5.0), 1.5), 0.0, 10.0, 1.0) == []


SCAN_FAILURES = [
    (0.0, 10.0, 0.0, "dt must be positive"),
    (0.0, 10.0, -1.0, "dt must be positive"),
    (0.0, 10.0, math.nan, "dt must be positive"),
    (10.0, 0.0, -1.0, "dt must be positive"),
    # t + dt == t at Julian-date size: the accumulated grid would never move.
    (2451545.0, 2451546.0, 1e-10, "dt is too small to advance the epoch over the interval [a, b]"),
    (0.0, 2451546.0, 1e-10, "dt is too small to advance the epoch over the interval [a, b]"),
    (0.0, math.inf, 1.0, "interval bounds must be finite"),
    (-math.inf, 0.0, 1.0, "interval bounds must be finite"),
    (math.nan, 0.0, 1.0, "interval bounds must be finite"),
]


@pytest.mark.parametrize("name", ["find_roots", "find_extrema"])
@pytest.mark.parametrize(("a", "b", "dt", "message"), SCAN_FAILURES)
def test_scanners_refuse_steps_that_cannot_advance(name, a, b, dt, message):
    f = Recorder(math.sin)
    with pytest.raises(ValueError, match=re.escape(f"{name}: {message}")):
        getattr(zn, name)(f, a, b, dt)
    assert f.calls == []


def test_scanners_accept_the_smallest_advancing_step():
    a = 2451545.0
    spacing = math.nextafter(a + 1.0, math.inf) - (a + 1.0)
    dt = spacing * 0.75  # rounds up to one spacing at every epoch of [a, a + 1e-9]
    b = a + 2e-9
    roots = zn.find_roots(lambda t: t - (a + 1e-9), a, b, dt)
    assert roots and all(abs(r - (a + 1e-9)) <= spacing for r in roots)


# ---------------------------------------------------------------------------
# solve_light_time


def test_solve_light_time_one_au():
    target = Recorder(lambda t: zn.Vec3(1.0, 0.0, 0.0))
    got = zn.solve_light_time(target, zn.Vec3(0.0, 0.0, 0.0), 2451545.0)
    assert got == LIGHT_TIME_PER_AU
    assert target.calls == [2451545.0, 2451545.0 - LIGHT_TIME_PER_AU]


def test_solve_light_time_without_iterations_returns_the_initial_tau():
    target = Recorder(lambda t: zn.Vec3(1.0, 0.0, 0.0))
    assert zn.solve_light_time(target, zn.Vec3(0.0, 0.0, 0.0), 2451545.0, 0.25, 1e-12, 0) == 0.25
    assert target.calls == []


def test_solve_light_time_returns_the_last_iterate_when_the_budget_is_spent():
    def receding(t):  # moves away at 0.5 c: no fixed point within two iterations
        return zn.Vec3(1.0 + 0.5 * (2451545.0 - t) / LIGHT_TIME_PER_AU, 0.0, 0.0)

    got = zn.solve_light_time(receding, zn.Vec3(0.0, 0.0, 0.0), 2451545.0, 0.0, 1e-15, 2)
    want = solve_light_time_model(lambda t: (receding(t).x, 0.0, 0.0), (0.0, 0.0, 0.0), 2451545.0,
                                  0.0, 1e-15, 2)
    assert got.hex() == want.hex()
    assert got == pytest.approx(1.5 * LIGHT_TIME_PER_AU)


def test_solve_light_time_against_skyfield_on_de421(de421_path):
    """Mars seen from the Earth: positions in au (SPK evaluators give km)."""
    import jplephem.spk as jplephem_spk
    import skyfield.api as skyfield_api
    kernel = jplephem_spk.SPK.open(str(de421_path))
    try:
        def mars_au(jd):
            return zn.Vec3(*(kernel[0, 4].compute(jd) / AU_KM))

        ts = skyfield_api.load.timescale()
        planets = skyfield_api.load_file(str(de421_path))
        for jd in (2451545.0, 2455000.5, 2458849.5):
            earth = (kernel[0, 3].compute(jd) + kernel[3, 399].compute(jd)) / AU_KM
            observer = zn.Vec3(*earth)
            got = zn.solve_light_time(mars_au, observer, jd)
            want = solve_light_time_model(lambda t: tuple(kernel[0, 4].compute(t) / AU_KM),
                                          tuple(earth), jd)
            assert got.hex() == want.hex()
            t = ts.tdb_jd(jd)
            sky = planets["earth"].at(t).observe(planets["mars barycenter"]).light_time
            assert got == pytest.approx(sky, abs=1e-11)
            # Kilometres instead of au give a "light time" 1.5e8 times too long.
            km = zn.solve_light_time(lambda t: zn.Vec3(*kernel[0, 4].compute(t)),
                                     zn.Vec3(*(earth * AU_KM)), jd, 0.0, 1e-12, 1)
            assert km / got == pytest.approx(AU_KM, rel=1e-3)
    finally:
        kernel.close()


# ---------------------------------------------------------------------------
# angular_separation on vectors

SEPARATION_CASES = [
    ((1.0, 0.0, 0.0), (1.0, 0.0, 0.0), 0.0),
    ((1.0, 2.0, 3.0), (2.0, 4.0, 6.0), 0.0),
    ((1.0, 0.0, 0.0), (-3.0, 0.0, 0.0), 180.0),
    ((1.0, 0.0, 0.0), (0.0, 5.0, 0.0), 90.0),
    ((0.0, 0.0, 0.0), (0.0, 5.0, 0.0), 0.0),
    ((1.0, 1.0, 0.0), (1.0, 0.0, 0.0), 45.0),
]


@pytest.mark.parametrize(("u", "v", "expected"), SEPARATION_CASES)
def test_angular_separation_of_vectors(u, v, expected):
    got = zn.angular_separation(zn.Vec3(*u), zn.Vec3(*v))
    assert got.hex() == separation_model(u, v).hex()
    assert got == pytest.approx(expected, abs=1e-12)
    assert zn.angular_separation(list(u), tuple(v)) == got


def test_angular_separation_clamps_the_cosine():
    # (u . v) / (|v| |u|) rounds above 1 for these nearly parallel vectors.
    u = (-0.6307796337541511, -0.4194313575399611, -0.6650593853052629)
    v = tuple(7.0 * x for x in u)
    dot = (u[0] * v[0] + u[1] * v[1]) + u[2] * v[2]
    n = math.sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]) * math.sqrt((u[0] * u[0] + u[1] * u[1])
                                                                           + u[2] * u[2])
    assert dot / n > 1.0
    assert zn.angular_separation(zn.Vec3(*u), zn.Vec3(*v)) == 0.0


def test_angular_separation_overloads_are_positional():
    with pytest.raises(TypeError):
        zn.angular_separation(u=zn.Vec3(1, 0, 0), v=zn.Vec3(0, 1, 0))
    with pytest.raises(TypeError):
        zn.angular_separation([1.0, 0.0], [0.0, 1.0, 0.0])


# ---------------------------------------------------------------------------
# Python callables: exceptions and results


class CallableError(Exception):
    pass


def raising_after(n, f):
    count = [0]

    def g(x):
        count[0] += 1
        if count[0] > n:
            raise CallableError(f"stopped at call {count[0]}")
        return f(x)

    return g


def wavy(t):
    return math.tanh(3.0 * (t - 1.1)) + 0.05 * math.sin(7.0 * t)


CALLABLE_CASES = [
    ("brent_root", lambda g: zn.brent_root(g, 0.0, 3.0)),
    ("brent_minimize", lambda g: zn.brent_minimize(lambda t: g(t) ** 2, 0.0, 3.0)),
    ("newton_safe f", lambda g: zn.newton_safe(g, lambda t: 3.0, 0.0, 3.0)),
    ("newton_safe df", lambda g: zn.newton_safe(wavy, lambda t: g(t) + 3.0, 0.0, 3.0)),
    ("find_roots", lambda g: zn.find_roots(g, 0.0, 3.0, 0.5)),
    ("find_extrema", lambda g: zn.find_extrema(lambda t: g(t) ** 2, 0.0, 3.0, 0.5)),
    ("solve_light_time", lambda g: zn.solve_light_time(lambda t: zn.Vec3(g(t) + 2.0, 0.0, 0.0),
                                                       zn.Vec3(0.0, 0.0, 0.0), 0.0, 0.0, 0.0, 10)),
]


@pytest.mark.parametrize(("name", "call"), CALLABLE_CASES, ids=[c[0] for c in CALLABLE_CASES])
@pytest.mark.parametrize("after", [0, 2, 6])
def test_callable_exceptions_reach_the_caller_unchanged(name, call, after):
    counter = Recorder(wavy)
    call(counter)
    assert len(counter.calls) > after  # the failing call is really reached
    g = raising_after(after, wavy)
    with pytest.raises(CallableError, match=f"^stopped at call {after + 1}$") as info:
        call(g)
    assert type(info.value) is CallableError


def test_callable_results_convert_like_floats():
    class Half:
        def __float__(self):
            return 0.5

    assert zn.brent_root(lambda t: t - 1, 0, 3) == pytest.approx(1.0)  # ints in and out
    assert zn.find_roots(lambda t: Half() if t < 1 else -1.0, 0.0, 2.0, 1.0)[0] == pytest.approx(1.0)
    with pytest.raises(TypeError):
        zn.brent_root(42, 0.0, 1.0)
    with pytest.raises(RuntimeError, match="Unable to cast"):
        zn.brent_root(lambda t: "one", 0.0, 1.0)
    with pytest.raises(RuntimeError, match="Unable to cast"):
        zn.solve_light_time(lambda t: (1.0, 0.0, 0.0), zn.Vec3(0.0, 0.0, 0.0), 0.0)


def test_keywords_and_defaults():
    assert zn.brent_root(f=lambda t: t - 1.0, a=0.0, b=3.0, tol=1e-3, max_iter=1) == \
        brent_root_model(lambda t: t - 1.0, 0.0, 3.0, 1e-3, 1)
    assert zn.find_roots(f=math.sin, a=0.5, b=4.0, dt=1.0, tol=1e-3) == \
        find_roots_model(math.sin, 0.5, 4.0, 1.0, 1e-3)
    with pytest.raises(TypeError):
        zn.brent_root(lambda t: t, 0.0, 1.0, 1e-12, 2.5)  # max_iter is an int
