"""horner, lagrange_interpolate and CubicSmoothingSpline.

The spline is compared with an independent dense solution of the same
penalised least-squares problem, g = (I + p Q R^-1 Q^T)^-1 y (Green and
Silverman 1994, theorem 2.1), and, where SciPy is installed, with
scipy.interpolate.make_smoothing_spline and CubicSpline(bc_type="natural").
"""

from __future__ import annotations

import math
import re

import numpy as np
import pytest

import _zerin_native as zn

Spline = zn.CubicSmoothingSpline


# ---- horner and lagrange_interpolate ----

def model_horner(coeffs, x):
    s = 0.0
    for c in reversed(coeffs):
        s = s * x + c
    return s


def model_lagrange(xs, ys, x):
    result = 0.0
    for i, yi in enumerate(ys):
        term = yi
        for j, xj in enumerate(xs):
            if j != i:
                term *= (x - xj) / (xs[i] - xj)
        result += term
    return result


def test_horner_values_and_bits():
    assert zn.horner([1, 2, 3], 2) == 17.0
    assert zn.horner((5.0,), 1e300) == 5.0
    rng = np.random.default_rng(1)
    for _ in range(50):
        c = rng.normal(size=rng.integers(1, 12)).tolist()
        x = float(rng.normal())
        got = zn.horner(c, x)
        assert got.hex() == model_horner(c, x).hex()
        assert got == pytest.approx(np.polynomial.polynomial.polyval(x, c), rel=1e-12, abs=1e-12)
        assert got == pytest.approx(np.polyval(c[::-1], x), rel=1e-12, abs=1e-12)


def test_lagrange_values_and_bits():
    assert zn.lagrange_interpolate([0, 1, 2], [1, 3, 7], 1.5) == 4.75
    rng = np.random.default_rng(2)
    for n in (1, 2, 5, 9):
        xs = np.sort(rng.uniform(-3, 3, n)).tolist()
        ys = rng.normal(size=n).tolist()
        x = float(rng.uniform(-3, 3))
        got = zn.lagrange_interpolate(xs, ys, x)
        assert got.hex() == model_lagrange(xs, ys, x).hex()
        # NumPy oracle: the interpolating polynomial of degree n-1.
        coeffs = np.polyfit(xs, ys, n - 1) if n > 1 else [ys[0]]
        assert got == pytest.approx(float(np.polyval(coeffs, x)), rel=1e-7, abs=1e-7)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: zn.horner([], 1.0), "Horner coefficients cannot be empty"),
        (lambda: zn.lagrange_interpolate([], [], 1.0), "Lagrange x points cannot be empty"),
        (lambda: zn.lagrange_interpolate([1.0], [], 1.0), "Lagrange y points cannot be empty"),
        (lambda: zn.lagrange_interpolate([1.0, 2.0], [1.0], 1.0), "Lagrange points must have same size"),
    ],
)
def test_scalar_numerics_errors(call, message):
    with pytest.raises(RuntimeError, match=re.escape(message)):
        call()


def test_item_that_does_not_convert_raises_cast_error():
    with pytest.raises(RuntimeError, match="Unable to cast"):
        zn.horner([1.0, "x"], 1.0)


# ---- CubicSmoothingSpline ----

def penalty_matrices(h, zeros):
    """Q (n x m) and R (m x m) of the smoothing system for spacings h."""
    n, m = len(h) + 1, len(h) - 1
    Q, R = zeros(n, m), zeros(m, m)
    for j in range(m):
        Q[j, j] = 1 / h[j]
        Q[j + 1, j] = -(1 / h[j] + 1 / h[j + 1])
        Q[j + 2, j] = 1 / h[j + 1]
        R[j, j] = (h[j] + h[j + 1]) / 3
        if j + 1 < m:
            R[j, j + 1] = R[j + 1, j] = h[j + 1] / 6
    return Q, R


def dense_smoothing(x, y, p):
    """Smoothed values and second derivatives from a dense solve of
    (R + p Q^T Q) gamma = Q^T y, g = y - p Q gamma."""
    y = np.asarray(y, float)
    Q, R = penalty_matrices(np.diff(np.asarray(x, float)), lambda r, c: np.zeros((r, c)))
    gamma = np.linalg.solve(R + p * (Q.T @ Q), Q.T @ y)
    return y - p * (Q @ gamma), np.concatenate([[0.0], gamma, [0.0]])


def mp_smoothing(x, y, p, mp):
    """Smoothed values in 50-digit arithmetic."""
    mp.mp.dps = 50
    h = [mp.mpf(x[i + 1]) - mp.mpf(x[i]) for i in range(len(x) - 1)]
    Q, R = penalty_matrices(h, mp.zeros)
    yv = mp.matrix([mp.mpf(v) for v in y])
    gamma = mp.lu_solve(R + mp.mpf(p) * Q.T * Q, Q.T * yv)
    return [float(v) for v in yv - mp.mpf(p) * Q * gamma]


def model_evaluate(x, yh, M, t):
    """The evaluation formula in the native operation order."""
    if t <= x[0]:
        return yh[0]
    if t >= x[-1]:
        return yh[-1]
    i = int(np.searchsorted(x, t, side="right"))
    h = x[i] - x[i - 1]
    A = (x[i] - t) / h
    B = (t - x[i - 1]) / h
    return A * yh[i - 1] + B * yh[i] + h * h * ((A * A * A - A) * M[i - 1] + (B * B * B - B) * M[i]) / 6.0


def model_banded_fit(x, y, p):
    """(y_hat, M) by the banded Cholesky solve in its stated operation order;
    1/h^2 is 1/(h*h), the square of a sum is s*s, and y_hat = y - p (Q gamma)
    with row i of Q gamma summed as (M_{i-1}/h_{i-1} - (1/h_{i-1} + 1/h_i) M_i) + M_{i+1}/h_i."""
    n = len(x)
    h = [x[i + 1] - x[i] for i in range(n - 1)]
    m = n - 2
    e = []
    for j in range(m):
        s = 1 / h[j + 1] + 1 / h[j]
        e.append(p * (1 / (h[j + 1] * h[j + 1]) + (s * s + 1 / (h[j] * h[j]))) + (h[j] + h[j + 1]) / 3)
    d = [p * (-1 / h[j + 1]) * (1 / h[j + 2] + (1 / h[j] + 2 / h[j + 1])) + h[j + 1] / 6 for j in range(m - 1)]
    g = [p * (1 / (h[j + 1] * h[j + 2])) for j in range(m - 2)]
    c = [y[j + 2] / h[j + 1] + (y[j] / h[j] - (1 / h[j + 1] + 1 / h[j]) * y[j + 1]) for j in range(m)]
    a, l, q = [0.0] * m, [0.0] * (m - 1), [0.0] * max(m - 2, 0)
    for k in range(m):
        if k == 0:
            a[0] = math.sqrt(e[0])
        elif k == 1:
            a[1] = math.sqrt(e[1] - l[0] * l[0])
        else:
            a[k] = math.sqrt(e[k] - l[k - 1] * l[k - 1] - q[k - 2] * q[k - 2])
        if k < m - 1:
            l[k] = d[0] / a[0] if k == 0 else (d[k] - l[k - 1] * q[k - 1]) / a[k]
        if k < m - 2:
            q[k] = g[k] / a[k]
    z = [0.0] * m
    for k in range(m):
        if k == 0:
            z[0] = c[0] / a[0]
        elif k == 1:
            z[1] = (c[1] - l[0] * z[0]) / a[1]
        else:
            z[k] = (c[k] - z[k - 1] * l[k - 1] - q[k - 2] * z[k - 2]) / a[k]
    gamma = [0.0] * m
    for k in reversed(range(m)):
        if k == m - 1:
            gamma[k] = z[k] / a[k]
        elif k == m - 2:
            gamma[k] = (z[k] - gamma[k + 1] * l[k]) / a[k]
        else:
            gamma[k] = (z[k] - gamma[k + 1] * l[k] - q[k] * gamma[k + 2]) / a[k]
    M = [0.0] + gamma + [0.0]
    ih = [1 / v for v in h]
    yh = []
    for i in range(n):
        if i == 0:
            qg = ih[0] * M[1]
        elif i == n - 1:
            qg = ih[n - 2] * M[n - 2]
        else:
            qg = ih[i - 1] * M[i - 1] - (ih[i - 1] + ih[i]) * M[i] + ih[i] * M[i + 1]
        yh.append(y[i] - p * qg)
    return yh, M


@pytest.mark.parametrize("n", [3, 4, 5, 8, 60, 500])
def test_banded_solve_bits(n):
    x, y = noisy(n, 200 + n)
    for p in (0.0, 1e-3, 0.7, 50.0, 1e6):
        yh, M = model_banded_fit(x, y, p)
        s = Spline(x, y, p)
        assert [v.hex() for v in s.get_M()] == [v.hex() for v in M]
        assert [v.hex() for v in s.get_y_hat()] == [v.hex() for v in yh]


def noisy(n, seed):
    rng = np.random.default_rng(seed)
    x = np.cumsum(rng.uniform(0.05, 1.0, n))
    y = np.sin(x / 3.0) + rng.normal(scale=0.1, size=n)
    return x.tolist(), y.tolist()


@pytest.mark.parametrize("n", [3, 4, 5, 8, 60])
@pytest.mark.parametrize("p", [0.0, 1e-3, 0.7, 50.0, 1e6])
def test_spline_matches_dense_solution(n, p):
    x, y = noisy(n, n)
    s = Spline(x, y, p)
    g, M = dense_smoothing(x, y, p)
    np.testing.assert_allclose(s.get_y_hat(), g, rtol=1e-9, atol=1e-9)
    np.testing.assert_allclose(s.get_M(), M, rtol=1e-7, atol=1e-9)
    assert s.get_M()[0] == 0.0 and s.get_M()[-1] == 0.0
    assert s.get_knots() == x
    yh, Mm = s.get_y_hat(), s.get_M()
    for t in np.linspace(x[0] - 1, x[-1] + 1, 37).tolist() + x:
        assert s.evaluate(t).hex() == model_evaluate(x, yh, Mm, t).hex()


@pytest.mark.parametrize("n", [3, 4, 9, 40])
def test_spline_against_high_precision(n):
    import mpmath as mp
    x, y = noisy(n, 50 + n)
    for p in (1e-3, 2.0, 1e6, 1e12):
        np.testing.assert_allclose(Spline(x, y, p).get_y_hat(), mp_smoothing(x, y, p, mp), rtol=0, atol=1e-10)


def test_p_zero_interpolates_and_matches_natural_cubic_spline():
    x, y = noisy(40, 7)
    s = Spline(x, y, 0.0)
    assert s.get_y_hat() == y
    for xi, yi in zip(x, y):
        assert s.evaluate(xi) == pytest.approx(yi, abs=1e-12)
    import scipy.interpolate as interpolate
    cs = interpolate.CubicSpline(x, y, bc_type="natural")
    t = np.linspace(x[0], x[-1], 301)
    np.testing.assert_allclose([s.evaluate(v) for v in t], cs(t), rtol=0, atol=1e-11)


@pytest.mark.parametrize("n", [5, 10, 1000, 100_000])  # SciPy needs at least 5 points
def test_spline_against_scipy_make_smoothing_spline(n):
    import scipy.interpolate as interpolate
    x, y = noisy(n, 100 + n)
    for p in (0.05, 3.0, 400.0):
        s = Spline(x, y, p)
        ref = interpolate.make_smoothing_spline(np.array(x), np.array(y), lam=p)
        scale = max(1.0, float(np.max(np.abs(y))))
        np.testing.assert_allclose(s.get_y_hat(), ref(np.array(x)), rtol=1e-9, atol=1e-9 * scale)
        t = np.linspace(x[0], x[-1], 997)
        np.testing.assert_allclose([s.evaluate(v) for v in t], ref(t), rtol=1e-9, atol=1e-9 * scale)


def test_straight_line_is_kept_for_every_p():
    x = [0.0, 0.5, 2.0, 3.0, 7.0]
    y = [1.0 + 2.0 * v for v in x]
    for p in (0.0, 1.0, 1e4):
        s = Spline(x, y, p)
        np.testing.assert_allclose(s.get_y_hat(), y, rtol=0, atol=1e-12)
        np.testing.assert_allclose(s.get_M(), 0.0, atol=1e-12)


def test_large_p_tends_to_least_squares_line():
    x, y = noisy(30, 3)
    s = Spline(x, y, 1e12)
    line = np.polyval(np.polyfit(x, y, 1), x)
    np.testing.assert_allclose(s.get_y_hat(), line, atol=1e-5)


def test_one_and_two_knots():
    s = Spline([2.0], [5.0], 3.0)
    assert [s.evaluate(t) for t in (-1e9, 2.0, 1e9)] == [5.0, 5.0, 5.0]
    assert s.get_M() == [0.0] and s.get_y_hat() == [5.0]
    s = Spline([0.0, 2.0], [1.0, 5.0], 3.0)
    assert s.evaluate(0.5) == 2.0 and s.evaluate(-1.0) == 1.0 and s.evaluate(3.0) == 5.0
    assert s.get_M() == [0.0, 0.0]


def test_evaluate_uses_the_interval_above_a_knot():
    # Right at an interior knot the interval to its right is used: A = 1, B = 0.
    x, y = [0.0, 1.0, 3.0, 4.0], [0.0, 2.0, -1.0, 1.0]
    s = Spline(x, y, 0.5)
    yh = s.get_y_hat()
    assert s.evaluate(1.0) == yh[1]
    assert s.evaluate(3.0) == yh[2]
    assert s.evaluate(-10.0) == yh[0] and s.evaluate(10.0) == yh[3]


def test_negative_zero_p_is_accepted():
    assert Spline([0.0, 1.0, 2.0], [0.0, 1.0, 0.0], -0.0).get_y_hat() == [0.0, 1.0, 0.0]


@pytest.mark.parametrize(
    "x, y, p, message",
    [
        ([], [], 1.0, "x and y must have the same non-zero length"),
        ([0.0, 1.0], [0.0], 1.0, "x and y must have the same non-zero length"),
        # p is checked before the values.
        ([0.0, math.nan], [0.0, 1.0], -1.0, "p must be finite and non-negative"),
        ([0.0, 1.0], [0.0, 1.0], math.nan, "p must be finite and non-negative"),
        ([0.0, 1.0], [0.0, 1.0], math.inf, "p must be finite and non-negative"),
        ([math.inf], [0.0], 1.0, "x and y values must be finite"),
        ([0.0], [math.nan], 1.0, "x and y values must be finite"),
        # The first failing index reports: ordering at index 1 before the NaN at index 2.
        ([0.0, 0.0, math.nan], [0.0, 1.0, 2.0], 1.0, "x values must be strictly increasing"),
        ([0.0, 1.0, 1.0], [0.0, 1.0, 2.0], 1.0, "x values must be strictly increasing"),
        ([0.0, 2.0, 1.0], [0.0, 1.0, 2.0], 1.0, "x values must be strictly increasing"),
        # Overflow in the smoothing system is refused, not returned as inf or NaN.
        ([0.0, 1.0, 2.0], [0.0, 1e308, 0.0], 1e10, "smoothing system produced a non-finite value"),
        ([0.0, 1e-170, 1.0], [0.0, 1.0, 0.0], 1.0, "smoothing system produced a non-finite value"),
        ([0.0, 5e-324, 1.0], [0.0, 1.0, 0.0], 0.0, "smoothing system produced a non-finite value"),
        ([-1e308, 1e308], [0.0, 1.0], 0.0, "smoothing system produced a non-finite value"),
    ],
)
def test_constructor_errors(x, y, p, message):
    with pytest.raises(ValueError, match=re.escape("CubicSmoothingSpline: " + message)):
        Spline(x, y, p)


def test_evaluate_refuses_non_finite_targets():
    s = Spline([0.0, 1.0, 2.0], [0.0, 1.0, 0.0], 1.0)
    for t in (math.nan, math.inf, -math.inf):
        with pytest.raises(ValueError, match=re.escape("CubicSmoothingSpline: target must be finite")):
            s.evaluate(t)


def test_getters_return_copies():
    s = Spline([0.0, 1.0, 2.0], [0.0, 1.0, 0.0], 1.0)
    s.get_y_hat().append(9.0)
    s.get_knots().clear()
    assert len(s.get_y_hat()) == 3 and s.get_knots() == [0.0, 1.0, 2.0]


def test_rounding_breakdown_of_the_factorisation_is_reported():
    # 10^5 equally spaced knots and p = 1e20: the penalty's fourth-difference
    # band dominates and rounding drives a pivot to zero or below.
    x = [float(i) for i in range(100_000)]
    y = np.random.default_rng(1).normal(size=100_000).tolist()
    with pytest.raises(RuntimeError, match=re.escape("CubicSmoothingSpline Cholesky: system is not positive-definite")):
        Spline(x, y, 1e20)


@pytest.mark.parametrize(
    "fn, params",
    [
        (zn.horner, ["coeffs", "x"]),
        (zn.lagrange_interpolate, ["x_pts", "y_pts", "x"]),
        (Spline.__init__, ["x", "y", "p"]),
        (Spline.evaluate, ["target"]),
        (Spline.get_knots, []),
        (Spline.get_y_hat, []),
        (Spline.get_M, []),
    ],
)
def test_parameter_names(fn, params):
    from binding_signatures import parameters

    assert parameters(fn) == [(p, None) for p in params]


@pytest.mark.parametrize("xs", [[1, 1, 2], [0.0, 2.0, 0.0], [3.0, 3.0], [1.0, 1.0]])
def test_lagrange_refuses_repeated_abscissae(xs):
    # [1, 1, 2] divided by zero and returned -inf.
    with pytest.raises(ValueError, match=re.escape("Lagrange x points must be distinct")):
        zn.lagrange_interpolate(xs, [1.0] * len(xs), 1.5)
