// Scalar root finding, minimisation, grid scans, light time and angular
// separation.
#include "zerin/native/search/roots.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "zerin/native/geometry/angles.hpp"
#include "zerin/native/geometry/cancellation.hpp"

namespace zerin::native {

namespace {

// 2 - golden ratio: the golden-section fraction of Brent's minimiser.
constexpr double kGoldenSection = 0.3819660112501051;

// Light time of one astronomical unit in days: 149597870.7 km / 299792.458 km/s.
constexpr double kLightTimePerAu = 0.005775518331436996;

// Iteration cap for every brent_root and brent_minimize call made by the scans and
// refine_contacts.
constexpr int kRefineIterations = 100;

// Strictly between lo and hi, in whichever order the two bounds lie.
bool strictly_between(double s, double p, double q) {
    // The order of the two bounds does not matter. For example, s = 2 lies strictly between p = 3
    // and q = 1.
    return (p < s && s < q) || (q < s && s < p);
}

// An infinite end leaves no bracket to narrow: the bisection points are
// infinite or NaN and the iteration would end on a meaningless abscissa.
void require_finite_bounds(const char* operation, double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b)) {
        throw std::invalid_argument(std::string(operation) + ": interval bounds must be finite");
    }
}

// A NaN tolerance fails every comparison: brent_minimize would never leave
// its first point and the root finders would stop only on max_iter.
void require_tolerance(const char* operation, double tol) {
    if (std::isnan(tol)) {
        throw std::invalid_argument(std::string(operation) + ": tol must not be NaN");
    }
}

// A NaN function value passes no sign or size test, so the iteration would
// end on whichever abscissa it happens to hold and report it as the answer.
void require_value(const char* operation, const char* where, double value) {
    if (std::isnan(value)) {
        throw std::invalid_argument(std::string(operation) + ": function value at " + where +
                                    " is NaN");
    }
}

}  // namespace

// Gives the product, but when it underflows to zero although neither factor is zero, it returns ±1
// with the correct sign. For example, 1e-200 × -1e-200 gives -1. It is zero only when a factor is
// zero, and NaN passes through.
double product_sign(double x, double y) {
    const double p = x * y;
    if (p == 0.0 && x != 0.0 && y != 0.0) {
        return std::signbit(p) ? -1.0 : 1.0;
    }
    return p;
}

// Brent's method. b holds the best estimate, with |fb| ≤ |fa|. a is the contrapoint, whose value
// has the opposite sign. c and d are the previous two values of b.
double brent_root(ScalarFunction f, double a, double b, double tol, int max_iter) {
    require_finite_bounds("brent_root", a, b);
    require_tolerance("brent_root", tol);
    double fa = f(a);
    double fb = f(b);
    require_value("brent_root", "an interval end", fa);
    require_value("brent_root", "an interval end", fb);
    // A zero at either end counts as bracketed, because the product is then zero.
    if (product_sign(fa, fb) > 0.0) {
        throw std::runtime_error("brent_root: root not bracketed");
    }
    if (std::fabs(fa) < std::fabs(fb)) {
        std::swap(a, b);
        std::swap(fa, fb);
    }
    // With no iterations allowed, the end with the smaller |f| is returned.
    if (max_iter <= 0) return b;
    if (std::fabs(fb) < tol) return b;

    double c = a;
    double fc = fa;
    bool bisected = true;
    double d = 0.0;
    for (int i = 1;; ++i) {
        // The same tol is compared with the bracket width here and with |fb| below, so it bounds
        // both abscissa and value.
        if (std::fabs(b - a) < tol) return b;
        cancellation_point();

        double s;
        if (fa != fc && fb != fc) {
            // Inverse quadratic interpolation through (a, fa), (b, fb), (c, fc).
            s = a * fb * fc / ((fa - fb) * (fa - fc)) + b * fa * fc / ((fb - fa) * (fb - fc)) +
                c * fa * fb / ((fc - fa) * (fc - fb));
        } else {
            s = b - fb * (b - a) / (fb - fa);  // secant
        }

        // Bisection is used when the interpolated point falls outside ((3a+b)/4, b). It is also
        // used when the step fails to halve relative to the step before, which is measured against
        // |b-c| after a bisection and against |c-d| otherwise.
        const bool bisect = !strictly_between(s, (3.0 * a + b) / 4.0, b) ||
                            (bisected && std::fabs(s - b) >= std::fabs(b - c) / 2.0) ||
                            (!bisected && std::fabs(s - b) >= std::fabs(c - d) / 2.0) ||
                            (bisected && std::fabs(b - c) < tol) ||
                            (!bisected && std::fabs(c - d) < tol);
        if (bisect) {
            s = (a + b) / 2.0;
        }
        bisected = bisect;

        const double fs = f(s);
        // The old b and c move to c and d before b may change, so the halving test of the next
        // pass compares against them.
        d = c;
        c = b;
        fc = fb;
        // s replaces whichever end keeps the sign change between a and b.
        if (product_sign(fa, fs) < 0.0) {
            b = s;
            fb = fs;
        } else {
            a = s;
            fa = fs;
        }
        if (std::fabs(fa) < std::fabs(fb)) {
            std::swap(a, b);
            std::swap(fa, fb);
        }
        // max_iter counts the evaluations after the two ends. When it is reached, the current best
        // estimate is returned even if the bracket is still wide.
        if (i >= max_iter) return b;
        if (std::fabs(fb) < tol) return b;
    }
}

// Brent's minimiser. x holds the lowest value so far, w the second lowest and v the previous w. e
// is the step before last, d the current step, and [a, b] always contains the minimum.
double brent_minimize(ScalarFunction f, double a, double b, double tol, int max_iter) {
    if (!(a <= b)) {
        throw std::invalid_argument("brent_minimize: interval must satisfy a <= b");
    }
    require_finite_bounds("brent_minimize", a, b);
    require_tolerance("brent_minimize", tol);
    // The first trial point is the golden-section point from a. For [0, 1] it is about 0.382.
    double x = a + kGoldenSection * (b - a);
    double w = x;
    double v = x;
    double fx = f(x);
    require_value("brent_minimize", "the starting point", fx);
    double fw = fx;
    double fv = fx;
    double e = 0.0;
    double d = 0.0;
    if (max_iter <= 0) return x;

    for (int iter = 0; iter < max_iter; ++iter) {
        cancellation_point();
        const double xm = (a + b) / 2.0;
        // The tolerance is relative to |x|, plus an absolute tol/10 so that x near zero still
        // converges.
        const double tol1 = tol * std::fabs(x) + tol / 10.0;
        const double tol2 = 2.0 * tol1;
        // Converged once the interval fits within 2·tol2 of width around x.
        if (tol2 - (b - a) / 2.0 >= std::fabs(x - xm)) return x;

        bool parabola_rejected = false;
        if (std::fabs(e) > tol1) {
            const double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double p = (x - v) * q - (x - w) * r;
            q = 2.0 * (q - r);
            if (q > 0.0) p = -p;
            q = std::fabs(q);
            const double etemp = e;
            e = d;
            // The parabola is rejected if its step is not under half the step before last, or if
            // it lands outside (a, b).
            if (std::fabs(p) >= std::fabs(q * etemp / 2.0) || p <= q * (a - x) ||
                p >= q * (b - x)) {
                parabola_rejected = true;
            } else {
                d = p / q;
                // The trial point is kept at least tol2 inside each end. Otherwise the step
                // becomes tol1 toward the midpoint.
                if ((x + d) - a < tol2 || b - (x + d) < tol2) {
                    d = (xm - x >= 0.0) ? tol1 : -tol1;
                }
            }
        }
        // The step-size test reads e after the parabola branch has set it to
        // the step before last, so a parabolic step that follows a step
        // shorter than tol1 is replaced by a golden-section step.
        if (std::fabs(e) <= tol1 || parabola_rejected) {
            // The golden-section step goes into the larger of the two parts around x.
            e = (x >= xm ? a : b) - x;
            d = kGoldenSection * e;
        }

        const double u = x + d;
        const double fu = f(u);
        // When the new point is no worse, it becomes x and the interval is cut at the old x.
        // Otherwise u becomes the new end, and w or v take u if it ranks second or third.
        if (fu <= fx) {
            if (u >= x) {
                a = x;
            } else {
                b = x;
            }
            v = w;
            w = x;
            x = u;
            fv = fw;
            fw = fx;
            fx = fu;
        } else {
            if (u < x) {
                a = u;
            } else {
                b = u;
            }
            if (fu <= fw || w == x) {
                v = w;
                w = u;
                fv = fw;
                fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
    }
    return x;
}

// Newton steps are kept inside [lo, hi], with bisection as the fallback. lo tracks the sign of f
// at a, and hi takes the other side.
double newton_safe(ScalarFunction f, ScalarFunction df, double a, double b, double tol,
                   int max_iter) {
    require_finite_bounds("newton_safe", a, b);
    require_tolerance("newton_safe", tol);
    const double fa = f(a);
    const double fb = f(b);
    require_value("newton_safe", "an interval end", fa);
    require_value("newton_safe", "an interval end", fb);
    const double xm = (a + b) / 2.0;
    const double fm = f(xm);
    // The ends and midpoint are checked against tol before the bracket test. An interval without a
    // sign change still returns if any of the three values is below tol.
    if (std::fabs(fa) < tol) return a;
    if (std::fabs(fb) < tol) return b;
    if (std::fabs(fm) < tol) return xm;
    if (product_sign(fa, fb) > 0.0) {
        throw std::runtime_error("newton_safe: root not bracketed");
    }
    if (max_iter <= 0) return xm;

    double lo = a;
    double flo = fa;
    double hi = b;
    double x = xm;
    double next = xm;
    for (int iter = 0; iter < max_iter; ++iter) {
        cancellation_point();
        const double fx = f(x);
        const double dfx = df(x);
        // Bisection is used when the derivative is below tol, when the Newton point would leave
        // [lo, hi] (both products have the same sign), or when the step would not halve the
        // bracket.
        const bool bisect =
            std::fabs(dfx) < tol ||
            product_sign((x - hi) * dfx - fx, (x - lo) * dfx - fx) > 0.0 ||
            std::fabs(2.0 * fx) > std::fabs(dfx * (hi - lo));
        if (bisect) {
            next = lo + (hi - lo) / 2.0;
            // A midpoint equal to lo means lo and hi are neighbouring doubles, so there is nothing
            // left to split.
            if (next == lo) return next;
        } else {
            next = x - fx / dfx;
        }
        if (std::fabs(hi - lo) < tol) return next;
        const double fnext = f(next);
        // A zero or opposite-signed value moves hi. Only lo's value is kept for the sign test.
        if ((fnext < 0.0 && flo < 0.0) || (fnext > 0.0 && flo > 0.0)) {
            lo = next;
            flo = fnext;
        } else {
            hi = next;
        }
        x = next;
    }
    return next;
}

void require_scan_step(const char* operation, double a, double b, double dt) {
    require_finite_bounds(operation, a, b);
    const std::string name(operation);
    if (!(dt > 0.0)) {
        throw std::invalid_argument(name + ": dt must be positive");
    }
    // Every t in [a, b] advances when dt exceeds half the spacing of doubles
    // at the larger bound (round to nearest then always moves up).
    const double m = std::max(std::fabs(a), std::fabs(b));
    const double spacing = std::nextafter(m, std::numeric_limits<double>::infinity()) - m;
    if (!(dt > spacing / 2.0)) {
        throw std::invalid_argument(
            name + ": dt is too small to advance the epoch over the interval [a, b]");
    }
}

void require_radius(const std::string& operation, const char* name, double radius) {
    // Zero is allowed; NaN, infinities and negative radii are rejected.
    if (!(std::isfinite(radius) && radius >= 0.0)) {
        throw std::invalid_argument(operation + ": " + name + " must be finite and non-negative");
    }
}

// Scans [a, b] in steps of dt, with the last step cut short at b. A NaN at either end gives a NaN
// product, which fails <= 0, so that step is skipped. A zero landing exactly on a grid point is
// bracketed by both steps that share it.
std::vector<double> find_roots(ScalarFunction f, double a, double b, double dt, double tol,
                               const StepFilter& refine) {
    require_scan_step("find_roots", a, b, dt);
    // Checked before the scan, which may be long, rather than at the first
    // bracket it refines (and not at all when there is none).
    require_tolerance("find_roots", tol);
    std::vector<double> roots;
    double f0 = f(a);
    double t = a;
    while (b > t) {
        cancellation_point();
        const double t1 = std::min(b, t + dt);
        const double f1 = f(t1);
        // The filter is called only for steps that already bracket a sign change.
        if (product_sign(f0, f1) <= 0.0 && (!refine || refine(t, t1))) {
            roots.push_back(brent_root(f, t, t1, tol, kRefineIterations));
        }
        t = t1;
        f0 = f1;
    }
    return roots;
}

// Slides a window of three grid points. A middle value strictly below both neighbours brackets a
// minimum, and one strictly above both brackets a maximum; either is refined on [tl, tr]. Equal
// neighbouring values detect nothing, and the scan stops at the last tr ≤ b.
std::vector<double> find_extrema(ScalarFunction f, double a, double b, double dt, double tol) {
    require_scan_step("find_extrema", a, b, dt);
    require_tolerance("find_extrema", tol);
    std::vector<double> extrema;
    if (a + 2.0 * dt > b) return extrema;
    double tl = a;
    double fl = f(a);
    double tm = a + dt;
    double fm = f(tm);
    double tr = a + 2.0 * dt;
    // Maxima are found as minima of -f with the same minimiser.
    const ScalarFunction negated = [f](double x) { return -f(x); };
    while (b >= tr) {
        cancellation_point();
        const double fr = f(tr);
        if (fl > fm && fr > fm) {
            extrema.push_back(brent_minimize(f, tl, tr, tol, kRefineIterations));
        }
        if (fm > fl && fm > fr) {
            extrema.push_back(brent_minimize(negated, tl, tr, tol, kRefineIterations));
        }
        tl = tm;
        fl = fm;
        tm = tr;
        fm = fr;
        tr = tr + dt;
    }
    return extrema;
}

// Looks up to h either side of tm for the sign change of g. A side without one keeps tm. Any
// exception, including a NaN value rejected by brent_root, collapses both contacts to tm.
ContactTimes refine_contacts(const ScalarFunction& g, double tm, double h, double tol) {
    try {
        ContactTimes contacts{tm, tm};
        const double g_mid = g(tm);
        if (product_sign(g(tm - h), g_mid) < 0.0) {
            contacts.start = brent_root(g, tm - h, tm, tol, kRefineIterations);
        }
        if (product_sign(g_mid, g(tm + h)) < 0.0) {
            contacts.end = brent_root(g, tm, tm + h, tol, kRefineIterations);
        }
        return contacts;
    } catch (const std::exception&) {
        return ContactTimes{tm, tm};
    }
}

// Fixed-point iteration of tau = distance × kLightTimePerAu, so target and observer positions must
// be in au. A distance of 1 au gives about 0.005776 day. When max_iter is exhausted, the last
// iterate is returned, and a max_iter of zero or less returns initial_tau.
double solve_light_time(VectorFunction target, const Vec3& observer_pos, double t_obs,
                        double initial_tau, double tol, int max_iter) {
    double tau = initial_tau;
    if (max_iter <= 0) return tau;
    double next = tau;
    for (int iter = 0; iter < max_iter; ++iter) {
        next = kLightTimePerAu * (target(t_obs - tau) - observer_pos).norm();
        if (std::fabs(next - tau) < tol) return next;
        tau = next;
    }
    return next;
}

}  // namespace zerin::native
