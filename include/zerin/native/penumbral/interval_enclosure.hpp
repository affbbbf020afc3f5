// Rigorous interval evaluation of a Chebyshev series and its derivative.
//
// Every bound is one IEEE double operation rounded to nearest followed by a
// one-unit step outward (nextafter towards -inf for lower bounds, +inf for
// upper bounds), so an enclosure depends only on its inputs and contains the
// exact real result. The arithmetic model is binary64 with round-to-nearest
// and gradual underflow; chebyshev_enclosure verifies both on the arithmetic
// it runs on before it computes.
#pragma once

#include <array>
#include <utility>
#include <vector>

namespace zerin::native {

// A closed interval [lo, hi]; valid when both bounds are finite and lo <= hi.
struct Interval {
    double lo = 0.0;
    double hi = 0.0;
};

// [down(a + c), up(b + d)]; throws std::invalid_argument
// "finite ordered interval required" when the result is not valid.
Interval interval_add(const Interval& x, const Interval& y);
// [down(min), up(max)] of the four bound products; same check.
Interval interval_mul(const Interval& x, const Interval& y);
// [down(lo - e), up(hi + e)] for e = +-0 or positive finite (else
// "finite nonnegative radius required"); same check on the result.
Interval interval_widen(const Interval& x, double e);

// Rounding allowance of an interval: 2^(E-53) for max(|lo|, |hi|) = f 2^E,
// f in [0.5, 1) (0 for a zero interval), at least the smallest subnormal.
double rounding_slack(const Interval& v);

// An enclosure of u(s) over the box |s - s_c| <= radius: the range of u, the
// range of du/ds and the value u(s_c). With `centered` set and a non-zero
// radius, the range is kept inside center + derivative [-radius, radius]
// (the mean-value form).
struct CenteredDifferential {
    double value_lo = 0.0;
    double value_hi = 0.0;
    double derivative_lo = 0.0;
    double derivative_hi = 0.0;
    double center_lo = 0.0;
    double center_hi = 0.0;
    double radius = 0.0;
    bool centered = true;

    Interval value() const { return {value_lo, value_hi}; }
    Interval derivative() const { return {derivative_lo, derivative_hi}; }
    Interval center() const { return {center_lo, center_hi}; }
};

// Builds a record: radius finite and not negative ("finite nonnegative
// radius required"); with `centered` and radius != 0 the value range is
// intersected with center + derivative [-radius, radius]
// ("inconsistent_centered_differential" when the two do not meet).
CenteredDifferential make_centered_differential(bool centered, const Interval& value,
                                                const Interval& derivative, const Interval& center,
                                                double radius);

// The constant k: value and centre [k, k], derivative [0, 0], radius 0, centered.
CenteredDifferential constant_differential(double k);

CenteredDifferential operator+(const CenteredDifferential& x, const CenteredDifferential& y);
CenteredDifferential operator-(const CenteredDifferential& y);
CenteredDifferential operator-(const CenteredDifferential& x, const CenteredDifferential& y);
CenteredDifferential operator*(const CenteredDifferential& x, const CenteredDifferential& y);

// a + b - c as the hull of (a + b) - c and a + (b - c).
CenteredDifferential add_subtract(const CenteredDifferential& a, const CenteredDifferential& b,
                                  const CenteredDifferential& c);

// The arithmetic checks of chebyshev_enclosure, run on the SSE arithmetic
// the recurrence uses (not on the x87 control word, which is all fegetround
// reads on x86-64): true when additions round to nearest / when subnormal
// results and operands are kept (no flush-to-zero, no denormals-are-zero).
bool arithmetic_rounds_to_nearest();
bool arithmetic_has_gradual_underflow();

// Clenshaw recurrence for f(x) = sum c_k T_k(x) and f'(x) on a centered
// differential argument (fields in the order value_lo, value_hi,
// derivative_lo, derivative_hi, center_lo, center_hi, radius). Returns the
// records of (f(x), f'(x)). Every failure is std::invalid_argument.
std::pair<CenteredDifferential, CenteredDifferential> chebyshev_enclosure(
    const std::vector<double>& coefficients, const std::array<double, 7>& argument, bool centered);

}  // namespace zerin::native
