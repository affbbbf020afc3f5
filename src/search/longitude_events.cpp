// Longitude and declination measures and the longitude-event searches.
#include "zerin/native/search/longitude_events.hpp"

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "zerin/native/geometry/angles.hpp"
#include "zerin/native/geometry/cancellation.hpp"
#include "zerin/native/search/roots.hpp"
#include "zerin/native/timescales/nutation.hpp"
#include "zerin/native/timescales/precession.hpp"

namespace zerin::native {

namespace {

// Passed to brent_root for every longitude search. brent_root compares it with both the bracket
// width in days and |f| in degrees.
constexpr double kSearchTolerance = 1e-12;  // days

// Both differences come from the same two evaluate calls, so find_stations gets position and
// velocity without evaluating twice.
struct Relative {
    Vec3 position;
    Vec3 velocity;
};

// body(t) - observer(t): position and velocity differences.
Relative relative_state(IEvaluator& body, IEvaluator& observer, double t) {
    const StateVector b = body.evaluate(t);
    const StateVector o = observer.evaluate(t);
    return Relative{position_of(b) - position_of(o), velocity_of(b) - velocity_of(o)};
}

Vec3 relative_position(IEvaluator& body, IEvaluator& observer, double t) {
    return relative_state(body, observer, t).position;
}

// A NaN or infinite offset would turn every value of the scanned function into NaN, because fmod
// of an infinity is NaN. No step would then bracket a root.
void require_finite_offset(const char* operation, const char* name, double value) {
    if (!std::isfinite(value)) {
        throw std::invalid_argument(std::string(operation) + ": " + name + " must be finite");
    }
}

// True ecliptic longitude of date in (-180, 180] with IAU 2000A nutation from
// the calling thread's nutation cache.
double ecliptic_longitude_of_date(const Vec3& d, double t) {
    const NutationAngles n = nutation_2000a(t);
    // The nutation angles are passed in explicitly, so ecliptic_longitude_batch can supply angles
    // computed for all its epochs at once.
    return true_ecliptic_longitude_of_date(d, t, n.dpsi, n.deps);
}

// The scan of every longitude search: dt is checked under the search's own
// name before find_roots sees it.
std::vector<double> scan(const char* operation, const ScalarFunction& f, double a, double b,
                         double dt) {
    require_scan_step(operation, a, b, dt);
    // No step filter is given, so every grid step whose end values have opposite signs, or a zero,
    // is refined by brent_root.
    return find_roots(f, a, b, dt, kSearchTolerance);
}

}  // namespace

// Maps any angle difference into (-180, 180]. For example, 190 gives fmod 190 and then -170, while
// -540 gives fmod -180, which is moved up to +180. 540 gives fmod 180 and stays 180.
double wrap_longitude_difference(double x) {
    // fmod is exact, and so is each +-360 below (Sterbenz), which is why the
    // result equals the step-by-step loop for every |x| < 2^56.
    double r = std::fmod(x, 360.0);
    if (r > 180.0) {
        r -= 360.0;
    } else if (r <= -180.0) {
        r += 360.0;
    }
    // A zero reached by steps of 360 is +0 (only x = -0 itself stays -0).
    if (r == 0.0 && x != 0.0) r = 0.0;
    return r;
}

double frame_longitude(const Vec3& d) {
    // The zero vector has no direction; it gets longitude 0 rather than whatever atan2(0, 0)
    // returns.
    if ((d.x * d.x + d.y * d.y) + d.z * d.z == 0.0) return 0.0;
    return reduce_degrees_strict(std::atan2(d.y, d.x) * kRadToDeg);
}

double frame_longitude_rate(const Vec3& d, const Vec3& v) {
    const double rho2 = d.x * d.x + d.y * d.y;
    // Near the z axis the denominator tends to zero and the rate would blow up, so a projected
    // length below 1e-25 (squared position units) gives 0.
    if (rho2 + d.z * d.z == 0.0 || rho2 < 1e-25) return 0.0;
    return (d.x * v.y - d.y * v.x) / rho2 * kRadToDeg;
}

// Offset from the nearest multiple of 30 degrees, in (-15, 15]. Its zeros are the sign boundaries.
// For example, 47 gives 17 and then -13, -20 gives +10, and 15 stays 15.
double sign_offset(double longitude) {
    double h = std::fmod(longitude, 30.0);
    if (h > 15.0) h = h - 30.0;
    if (h <= -15.0) h = h + 30.0;
    return h;
}

double declination(const Vec3& d) {
    // asin of z over the vector length gives the angle from the frame's x-y plane, in [-90, 90]
    // degrees.
    return std::asin(d.z / d.norm()) * 180.0 / 3.141592653589793;
}

double longitude_difference(IEvaluator& body1, IEvaluator& body2, IEvaluator& observer,
                            double t) {
    // Each longitude is taken relative to the observer, so the observer is evaluated once per
    // body.
    const double l1 = frame_longitude(relative_position(body1, observer, t));
    const double l2 = frame_longitude(relative_position(body2, observer, t));
    return wrap_longitude_difference(l1 - l2);
}

std::vector<double> longitude_difference_batch(IEvaluator& body1, IEvaluator& body2,
                                               IEvaluator& observer,
                                               const std::vector<double>& epochs) {
    std::vector<double> out;
    out.reserve(epochs.size());
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        // Polled once per epoch, before the evaluators run for that epoch.
        cancellation_point();
        out.push_back(longitude_difference(body1, body2, observer, epochs[i]));
    }
    return out;
}

std::vector<double> ecliptic_longitude_batch(IEvaluator& body, IEvaluator& observer,
                                             const std::vector<double>& epochs) {
    // Local to this call, so its angles come from this batch's own get_many rather than the
    // per-thread cache used by ecliptic_longitude_of_date.
    NutationEpochCache nutation;
    std::vector<double> out;
    out.reserve(epochs.size());
    // An empty epoch list returns before any evaluator or nutation call.
    if (epochs.empty()) return out;
    // The nutation of every epoch at once (computed together, the same pairs
    // as one get() per epoch); after the first position, where the loop
    // epoch by epoch would first ask for it.
    std::vector<Vec3> positions;
    positions.reserve(epochs.size());
    positions.push_back(relative_position(body, observer, epochs[0]));
    std::vector<NutationAngles> angles(epochs.size());
    nutation.get_many(epochs.data(), epochs.size(), angles.data());
    for (std::size_t i = 1; i < epochs.size(); ++i) {
        cancellation_point();
        positions.push_back(relative_position(body, observer, epochs[i]));
    }
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        // This loop runs no evaluator, so it polls through cancellation_point_every with the index
        // instead of once per epoch.
        cancellation_point_every(i);
        const double t = epochs[i];
        const Vec3& d = positions[i];
        const NutationAngles& n = angles[i];
        double lambda = true_ecliptic_longitude_of_date(d, t, n.dpsi, n.deps);
        // Shifts the longitude into [0, 360); for example, -0.5 becomes 359.5.
        if (lambda < 0.0) lambda = lambda + 360.0;
        // A longitude a few 1e-14 degree below 0 rounds up to 360.0 above.
        if (lambda >= 360.0) lambda = 0.0;
        out.push_back(lambda);
    }
    return out;
}

std::vector<double> declination_batch(IEvaluator& body, IEvaluator& observer,
                                      const std::vector<double>& epochs) {
    std::vector<double> out;
    out.reserve(epochs.size());
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        cancellation_point();
        // The declination is taken in the evaluators' own frame, with no nutation applied, unlike
        // the ecliptic batch.
        out.push_back(declination(relative_position(body, observer, epochs[i])));
    }
    return out;
}

std::vector<double> find_conjunctions(IEvaluator& body1, IEvaluator& body2, IEvaluator& observer,
                                      double a, double b, double dt) {
    // The roots are the epochs when both bodies share a frame longitude as seen from the observer.
    const ScalarFunction f = [&body1, &body2, &observer](double t) {
        return longitude_difference(body1, body2, observer, t);
    };
    return scan("find_conjunctions", f, a, b, dt);
}

std::vector<double> find_aspects(IEvaluator& body1, IEvaluator& body2, IEvaluator& observer,
                                 double aspect, double a, double b, double dt) {
    require_finite_offset("find_aspects", "aspect", aspect);
    const ScalarFunction f = [&body1, &body2, &observer, aspect](double t) {
        // The aspect is subtracted and the result wrapped again. For example, with a difference of
        // 100 and an aspect of 90, f is 10, and it crosses zero when the difference reaches 90.
        return wrap_longitude_difference(longitude_difference(body1, body2, observer, t) - aspect);
    };
    return scan("find_aspects", f, a, b, dt);
}

std::vector<double> find_aspects_to_longitude(IEvaluator& body, IEvaluator& observer,
                                              double longitude, double aspect, double a,
                                              double b, double dt) {
    require_finite_offset("find_aspects_to_longitude", "longitude", longitude);
    require_finite_offset("find_aspects_to_longitude", "aspect", aspect);
    const ScalarFunction f = [&body, &observer, longitude, aspect](double t) {
        // The fixed longitude is compared against the true ecliptic longitude of date, not the
        // frame longitude. For example, with lambda 10, longitude 350 and aspect 0, the value is
        // wrap(-340) = 20.
        const double lambda = ecliptic_longitude_of_date(relative_position(body, observer, t), t);
        return wrap_longitude_difference(lambda - longitude - aspect);
    };
    return scan("find_aspects_to_longitude", f, a, b, dt);
}

std::vector<double> find_stations(IEvaluator& body, IEvaluator& observer, double a, double b,
                                  double dt) {
    const ScalarFunction f = [&body, &observer](double t) {
        const Relative r = relative_state(body, observer, t);
        // The roots are where the apparent longitude rate changes sign, that is, where the motion
        // seen from the observer reverses.
        return frame_longitude_rate(r.position, r.velocity);
    };
    return scan("find_stations", f, a, b, dt);
}

std::vector<double> find_ingresses(IEvaluator& body, IEvaluator& observer, double a, double b,
                                   double dt) {
    const ScalarFunction f = [&body, &observer](double t) {
        // The roots are where the frame longitude crosses a multiple of 30 degrees.
        return sign_offset(frame_longitude(relative_position(body, observer, t)));
    };
    return scan("find_ingresses", f, a, b, dt);
}

}  // namespace zerin::native
