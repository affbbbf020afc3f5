// Horner evaluation, Lagrange interpolation and the natural cubic smoothing
// spline (Reinsch 1967, "Smoothing by spline functions"; the banded form of
// Green & Silverman 1994, "Nonparametric Regression and Generalized Linear
// Models", section 2.3.3).
#include "zerin/native/geometry/numerics.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>

namespace zerin::native {

double horner(const std::vector<double>& coeffs, double x) {
    double s = 0.0;
    for (std::size_t k = coeffs.size(); k-- > 0;) {
        s = s * x + coeffs[k];
    }
    return s;
}

double lagrange_interpolate(const std::vector<double>& x_pts, const std::vector<double>& y_pts,
                            double x) {
    if (x_pts.size() != y_pts.size()) {
        throw std::runtime_error("Lagrange points must have same size");
    }
    const std::size_t n = x_pts.size();
    // Two equal abscissae divide by zero: an infinite or NaN "value".
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (x_pts[i] == x_pts[j]) {
                throw std::invalid_argument("Lagrange x points must be distinct");
            }
        }
    }
    double result = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double term = y_pts[i];
        for (std::size_t j = 0; j < n; ++j) {
            if (j != i) {
                term *= (x - x_pts[j]) / (x_pts[i] - x_pts[j]);
            }
        }
        result += term;
    }
    return result;
}

namespace {

constexpr const char* kNotPositiveDefinite =
    "CubicSmoothingSpline Cholesky: system is not positive-definite";
constexpr const char* kNonFinite =
    "CubicSmoothingSpline: smoothing system produced a non-finite value";

// Radicand of a Cholesky pivot; a NaN radicand passes here and is caught by
// the finiteness checks of the result.
double pivot(double radicand) {
    if (radicand <= 0.0) {
        throw std::runtime_error(kNotPositiveDefinite);
    }
    return std::sqrt(radicand);
}

void require_finite(const std::vector<double>& values) {
    for (double v : values) {
        if (!std::isfinite(v)) {
            throw std::invalid_argument(kNonFinite);
        }
    }
}

}  // namespace

CubicSmoothingSpline::CubicSmoothingSpline(std::vector<double> x, std::vector<double> y, double p)
    : x_(std::move(x)), y_(std::move(y)), p_(p) {
    const std::size_t n = x_.size();
    if (n == 0 || y_.size() != n) {
        throw std::invalid_argument(
            "CubicSmoothingSpline: x and y must have the same non-zero length");
    }
    if (!(std::isfinite(p_) && p_ >= 0.0)) {
        throw std::invalid_argument("CubicSmoothingSpline: p must be finite and non-negative");
    }
    if (!std::isfinite(x_[0]) || !std::isfinite(y_[0])) {
        throw std::invalid_argument("CubicSmoothingSpline: x and y values must be finite");
    }
    for (std::size_t i = 1; i < n; ++i) {
        if (!std::isfinite(x_[i]) || !std::isfinite(y_[i])) {
            throw std::invalid_argument("CubicSmoothingSpline: x and y values must be finite");
        }
        if (!(x_[i] > x_[i - 1])) {
            throw std::invalid_argument("CubicSmoothingSpline: x values must be strictly increasing");
        }
    }

    h_.resize(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        h_[i] = x_[i + 1] - x_[i];
    }
    require_finite(h_);  // spacings overflow for knots near +-DBL_MAX
    if (n <= 2) {
        y_hat_ = y_;
        M_.assign(n, 0.0);
        return;
    }

    // m unknowns: the second derivatives at the interior knots.
    const std::size_t m = n - 2;
    std::vector<double> ih(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        ih[i] = 1.0 / h_[i];
    }
    require_finite(ih);

    // Band of A = R + p Q^T Q (diagonal e, first and second off-diagonals d,
    // g) and the right-hand side c = Q^T y.
    std::vector<double> e(m), d(m > 1 ? m - 1 : 0), g(m > 2 ? m - 2 : 0), c(m);
    for (std::size_t j = 0; j < m; ++j) {
        // 1/h^2 formed as 1/(h*h), the reciprocal of the rounded square.
        const double s = ih[j + 1] + ih[j];
        e[j] = p_ * (1.0 / (h_[j + 1] * h_[j + 1]) + (s * s + 1.0 / (h_[j] * h_[j]))) +
               (h_[j] + h_[j + 1]) / 3.0;
        c[j] = y_[j + 2] / h_[j + 1] + (y_[j] / h_[j] - (ih[j + 1] + ih[j]) * y_[j + 1]);
    }
    for (std::size_t j = 0; j + 1 < m; ++j) {
        d[j] = p_ * (-ih[j + 1]) * (ih[j + 2] + (ih[j] + 2.0 * ih[j + 1])) + h_[j + 1] / 6.0;
    }
    for (std::size_t j = 0; j + 2 < m; ++j) {
        g[j] = p_ * (1.0 / (h_[j + 1] * h_[j + 2]));
    }
    require_finite(e);
    require_finite(d);
    require_finite(g);
    require_finite(c);

    // A = L L^T with L lower triangular: diagonal a, subdiagonals l and q.
    std::vector<double> a(m), l(d.size()), q(g.size());
    for (std::size_t k = 0; k < m; ++k) {
        if (k == 0) {
            a[0] = pivot(e[0]);
        } else if (k == 1) {
            a[1] = pivot(e[1] - l[0] * l[0]);
        } else {
            a[k] = pivot(e[k] - l[k - 1] * l[k - 1] - q[k - 2] * q[k - 2]);
        }
        if (k < l.size()) {
            l[k] = (k == 0) ? d[0] / a[0] : (d[k] - l[k - 1] * q[k - 1]) / a[k];
        }
        if (k < q.size()) {
            q[k] = g[k] / a[k];
        }
    }

    // Forward substitution L z = c, back substitution L^T gamma = z.
    std::vector<double> z(m), gamma(m);
    for (std::size_t k = 0; k < m; ++k) {
        if (k == 0) {
            z[0] = c[0] / a[0];
        } else if (k == 1) {
            z[1] = (c[1] - l[0] * z[0]) / a[1];
        } else {
            z[k] = (c[k] - z[k - 1] * l[k - 1] - q[k - 2] * z[k - 2]) / a[k];
        }
    }
    for (std::size_t k = m; k-- > 0;) {
        if (k == m - 1) {
            gamma[k] = z[k] / a[k];
        } else if (k == m - 2) {
            gamma[k] = (z[k] - gamma[k + 1] * l[k]) / a[k];
        } else {
            gamma[k] = (z[k] - gamma[k + 1] * l[k] - q[k] * gamma[k + 2]) / a[k];
        }
    }

    M_.assign(n, 0.0);
    for (std::size_t j = 0; j < m; ++j) {
        M_[j + 1] = gamma[j];
    }
    // y_hat = y - p Q gamma; row i of Q gamma is
    // M_{i-1}/h_{i-1} - (1/h_{i-1} + 1/h_i) M_i + M_{i+1}/h_i with M_0 = M_{n-1} = 0.
    y_hat_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        double qg;
        if (i == 0) {
            qg = ih[0] * M_[1];
        } else if (i == n - 1) {
            qg = ih[n - 2] * M_[n - 2];
        } else {
            qg = ih[i - 1] * M_[i - 1] - (ih[i - 1] + ih[i]) * M_[i] + ih[i] * M_[i + 1];
        }
        y_hat_[i] = y_[i] - p_ * qg;
    }
    require_finite(M_);
    require_finite(y_hat_);
}

double CubicSmoothingSpline::evaluate(double target) const {
    if (!std::isfinite(target)) {
        throw std::invalid_argument("CubicSmoothingSpline: target must be finite");
    }
    const std::size_t n = x_.size();
    if (target <= x_[0]) {
        return y_hat_[0];
    }
    if (target >= x_[n - 1]) {
        return y_hat_[n - 1];
    }
    const std::size_t i =
        static_cast<std::size_t>(std::upper_bound(x_.begin(), x_.end(), target) - x_.begin());
    const double h = x_[i] - x_[i - 1];
    const double A = (x_[i] - target) / h;
    const double B = (target - x_[i - 1]) / h;
    return A * y_hat_[i - 1] + B * y_hat_[i] +
           h * h * ((A * A * A - A) * M_[i - 1] + (B * B * B - B) * M_[i]) / 6.0;
}

}  // namespace zerin::native
