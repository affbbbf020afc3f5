// Scalar root finding, minimisation and light time: the numerics under every
// event search.
//
// Brent's bracketing root finder (Brent 1973, "Algorithms for Minimization
// without Derivatives", ch. 4) in the common form with a bisection flag,
// Brent's parabolic/golden-section minimiser (ibid., ch. 5), a Newton
// iteration kept inside its bracket, grid scanners that turn sampled
// functions into lists of roots or extrema, and the light-time fixed point.
//
// Every scan step and every refinement iteration is a cancellation point
// (zerin/native/geometry/cancellation.hpp): a search run with a cancellation
// check installed stops there with OperationCancelled, which no error
// handling below absorbs (it is not a std::exception).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "zerin/native/geometry/vec3_mat3.hpp"

namespace zerin::native {

// A function of one double (an epoch or an abscissa) returning one double.
// Copyable; behind it stands a native closure over evaluators or a Python
// callable. The searches take it by value.
using ScalarFunction = std::function<double(double)>;

// A function of an epoch returning a position (for the light time).
using VectorFunction = std::function<Vec3(double)>;

// The sign of the exact product x * y as the rounded product shows it, except
// that two non-zero factors never give 0: where x * y underflows, +1 or -1
// stands in for it. NaN stays NaN (also for 0 * infinity). Sign tests of the
// searches use this, so that tiny function values still bracket correctly.
double product_sign(double x, double y);

// Brent's method on [a, b] (finite ends, else std::invalid_argument; also
// std::invalid_argument "brent_root: tol must not be NaN" and "brent_root:
// function value at an interval end is NaN"). Fails
// with std::runtime_error "brent_root: root not bracketed" when f(a) and f(b)
// are non-zero with the same sign. `tol` bounds both the bracket width and
// |f|. At most `max_iter` evaluations inside the loop; when they are spent
// the best estimate is returned.
double brent_root(ScalarFunction f, double a, double b, double tol, int max_iter);

// Brent's minimisation on [a, b] (a <= b), started at the golden-section point
// without a bracketing triple; returns the abscissa of the best value found.
// Throws std::invalid_argument unless a <= b, both finite, tol is not NaN
// and f at the starting point is not NaN ("brent_minimize: function value at
// the starting point is NaN").
double brent_minimize(ScalarFunction f, double a, double b, double tol, int max_iter);

// Newton's method with bisection fallback inside [a, b] (finite ends, tol not
// NaN and f not NaN at either end, else std::invalid_argument). Fails with std::runtime_error
// "newton_safe: root not bracketed" when neither end nor the midpoint is a
// root within tol and f(a), f(b) have the same sign.
double newton_safe(ScalarFunction f, ScalarFunction df, double a, double b, double tol,
                   int max_iter);

// Throws std::invalid_argument, with messages prefixed by `operation`, unless
// a and b are finite and dt > 0 is large enough that t + dt > t for every t
// in [a, b]: the grid scanners advance by accumulated steps and would
// otherwise never reach b.
void require_scan_step(const char* operation, double a, double b, double dt);

// Whether a scan step [t, t1] with a sign change is to be refined.
using StepFilter = std::function<bool(double, double)>;

// Throws std::invalid_argument "<operation>: <name> must be finite and
// non-negative" unless the body radius (km) is. A NaN radius would make every
// contact test false and the search would report no event at all; radius 0
// is a point source.
void require_radius(const std::string& operation, const char* name, double radius);

// Sign changes of f on the accumulated grid a, a + dt, ... cut at b (a zero
// sample counts as a sign change, so a root on a grid point is listed
// twice), each refined by brent_root(f, t, t1, tol, 100). Increasing order.
// With `refine`, a sign change on [t, t1] is refined (and listed) only when
// refine(t, t1) is true, asked right after f(t1) is sampled.
std::vector<double> find_roots(ScalarFunction f, double a, double b, double dt, double tol,
                               const StepFilter& refine = {});

// Local minima and maxima of f found by a three-point scan with step dt
// (strict comparisons; a last partial step shorter than dt is not examined),
// each refined by brent_minimize on its bracket (on -f for a maximum).
std::vector<double> find_extrema(ScalarFunction f, double a, double b, double dt, double tol);

// First and last contact around an epoch tm of a contact function g
// (negative while two disks overlap, zero at contact), searched within h of
// tm: the start is brent_root(g, tm - h, tm, tol, 100) when g(tm - h) and
// g(tm) differ in sign, otherwise tm; the end likewise on [tm, tm + h].
// g is evaluated at tm, then tm - h, then tm + h. Any error during the
// refinement gives (tm, tm).
struct ContactTimes {
    double start;
    double end;
};
ContactTimes refine_contacts(const ScalarFunction& g, double tm, double h, double tol);

// Light time in days by fixed-point iteration of
// tau = |target(t_obs - tau) - observer_pos| / c with positions in
// astronomical units (one au of light time = 0.005775518331436996 day).
double solve_light_time(VectorFunction target, const Vec3& observer_pos, double t_obs,
                        double initial_tau, double tol, int max_iter);

}  // namespace zerin::native
