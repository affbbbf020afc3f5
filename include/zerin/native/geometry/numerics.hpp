// Scalar numerics: Horner polynomial evaluation, Lagrange interpolation and
// a natural cubic smoothing spline solved by a banded (pentadiagonal)
// Cholesky factorisation in O(n).
#pragma once

#include <vector>

namespace zerin::native {

// sum coeffs[k] x^k by Horner's scheme (coeffs[0] is the constant term).
double horner(const std::vector<double>& coeffs, double x);

// Lagrange interpolation through (x_pts[i], y_pts[i]) at x. Throws
// std::runtime_error "Lagrange points must have same size" for unequal
// lengths and std::invalid_argument "Lagrange x points must be distinct"
// for two equal abscissae (they would divide by zero).
double lagrange_interpolate(const std::vector<double>& x_pts, const std::vector<double>& y_pts,
                            double x);

// Natural cubic smoothing spline minimising
//   sum_i (y_i - f(x_i))^2 + p * integral f''(t)^2 dt
// over [x_0, x_{n-1}] (Reinsch 1967; Green & Silverman 1994, section 2.3).
// Immutable after construction.
class CubicSmoothingSpline {
public:
    // Throws std::invalid_argument for bad input (length, p, finiteness,
    // ordering, a non-finite intermediate) and std::runtime_error when the
    // banded system is not positive-definite.
    CubicSmoothingSpline(std::vector<double> x, std::vector<double> y, double p);

    // The spline at target; constant extrapolation outside [x_0, x_{n-1}].
    // Throws std::invalid_argument "CubicSmoothingSpline: target must be finite".
    double evaluate(double target) const;

    const std::vector<double>& knots() const { return x_; }
    const std::vector<double>& y_hat() const { return y_hat_; }
    const std::vector<double>& second_derivatives() const { return M_; }

private:
    std::vector<double> x_;
    std::vector<double> y_;
    double p_ = 0.0;
    std::vector<double> h_;
    std::vector<double> y_hat_;
    std::vector<double> M_;
};

}  // namespace zerin::native
