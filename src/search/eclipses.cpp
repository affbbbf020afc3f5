// Geocentric solar and lunar eclipses and syzygy candidates.
#include "zerin/native/search/eclipses.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>

#include "zerin/native/geometry/angles.hpp"
#include "zerin/native/geometry/vec3_mat3.hpp"
#include "zerin/native/search/longitude_events.hpp"
#include "zerin/native/search/roots.hpp"

namespace zerin::native {

namespace {

constexpr double kScanTolerance = 1e-12;     // days, candidate roots and contacts
constexpr double kMinimumTolerance = 1e-10;  // relative, greatest eclipse
constexpr int kRefineIterations = 100;

Vec3 position(IEvaluator& evaluator, double t) {
    return position_of(evaluator.evaluate(t));
}

// asin(min(R / d, 1)) in degrees, with the quotient held at -1 from below.
double angular_radius(double r, double d) {
    double q = std::min(r / d, 1.0);
    if (q <= -1.0) q = -1.0;
    return std::asin(q) * kRadToDeg;
}

struct EclipseKind {
    const char* type;
    bool lunar;
    double window;  // days either side of greatest eclipse for the contacts
};

// The separation and contact radius of one kind at epoch t.
struct Geometry {
    double separation;
    double contact_radius;
};

// Solar separation angle(S, M), or lunar angle(-S, M), in degrees.
double eclipse_separation(IEvaluator& sun, IEvaluator& moon, bool lunar, double t) {
    const Vec3 s = position(sun, t);
    return angular_separation(lunar ? -s : s, position(moon, t));
}

Geometry eclipse_geometry(IEvaluator& sun, IEvaluator& moon, bool lunar, double r_sun, double r_moon,
                          double r_earth, double t) {
    const Vec3 s = position(sun, t);
    const Vec3 m = position(moon, t);
    const double ds = s.norm();
    const double dm = m.norm();
    if (lunar) {
        const double rho = 1.01 * angular_radius(r_earth, dm) + angular_radius(r_earth, ds) +
                           angular_radius(r_sun, ds) + angular_radius(r_moon, dm);
        return Geometry{angular_separation(-s, m), rho};
    }
    return Geometry{angular_separation(s, m), angular_radius(r_sun, ds) + angular_radius(r_moon, dm)};
}

std::vector<Event> find_eclipses(const char* operation, const EclipseKind& kind,
                                 const EvaluatorPtr& sun_ptr, const EvaluatorPtr& moon_ptr,
                                 double jd_start, double jd_end, double r_sun, double r_moon,
                                 double r_earth, double dt) {
    if (!sun_ptr || !moon_ptr) {
        throw std::invalid_argument(std::string(kind.lunar ? "lunar" : "solar") +
                                    " eclipse search requires Sun and Moon evaluators");
    }
    require_scan_step(operation, jd_start, jd_end, dt);
    require_radius(operation, "r_sun_km", r_sun);
    require_radius(operation, "r_moon_km", r_moon);
    if (kind.lunar) require_radius(operation, "r_earth_km", r_earth);
    IEvaluator& sun = *sun_ptr;
    IEvaluator& moon = *moon_ptr;
    const bool lunar = kind.lunar;

    const ScalarFunction candidate = [&sun, &moon, lunar](double t) {
        const double difference =
            frame_longitude(position(sun, t)) - frame_longitude(position(moon, t));
        return wrap_longitude_difference(lunar ? difference - 180.0 : difference);
    };
    const ScalarFunction separation = [&sun, &moon, lunar](double t) {
        return eclipse_separation(sun, moon, lunar, t);
    };
    const ScalarFunction contact = [&](double t) {
        const Geometry g = eclipse_geometry(sun, moon, lunar, r_sun, r_moon, r_earth, t);
        return g.separation - g.contact_radius;
    };

    std::vector<Event> events;
    for (const double t0 : find_roots(candidate, jd_start, jd_end, dt, kScanTolerance)) {
        double tm = t0;
        try {
            tm = brent_minimize(separation, t0 - 1.0, t0 + 1.0, kMinimumTolerance, kRefineIterations);
        } catch (const std::exception&) {
            tm = t0;
        }
        const Geometry at_mid = eclipse_geometry(sun, moon, lunar, r_sun, r_moon, r_earth, tm);
        if (!(at_mid.contact_radius > at_mid.separation)) continue;

        Event event;
        event.type = kind.type;
        event.t_mid = tm;
        event.value = at_mid.separation;
        const ContactTimes contacts = refine_contacts(contact, tm, kind.window, kScanTolerance);
        event.t_start = contacts.start;
        event.t_end = contacts.end;
        events.push_back(event);
    }
    return events;
}

}  // namespace

std::vector<Event> find_solar_eclipses(const EvaluatorPtr& sun, const EvaluatorPtr& moon,
                                       double jd_start, double jd_end, double r_sun, double r_moon,
                                       double dt) {
    static const EclipseKind kSolar{"Solar Eclipse", false, 0.1};
    return find_eclipses("find_solar_eclipses", kSolar, sun, moon, jd_start, jd_end, r_sun, r_moon,
                         0.0, dt);
}

std::vector<Event> find_lunar_eclipses(const EvaluatorPtr& sun, const EvaluatorPtr& moon,
                                       double jd_start, double jd_end, double r_sun, double r_moon,
                                       double r_earth, double dt) {
    static const EclipseKind kLunar{"Lunar Eclipse", true, 0.2};
    return find_eclipses("find_lunar_eclipses", kLunar, sun, moon, jd_start, jd_end, r_sun, r_moon,
                         r_earth, dt);
}

std::vector<double> find_eclipse_syzygy_candidates(const EvaluatorPtr& sun_ptr,
                                                   const EvaluatorPtr& moon_ptr, double a, double b,
                                                   bool lunar, double max_separation, double step) {
    if (!sun_ptr || !moon_ptr) {
        throw std::invalid_argument("eclipse syzygy candidates require Sun and Moon evaluators");
    }
    if (!std::isfinite(a) || !std::isfinite(b)) {
        throw std::invalid_argument("eclipse syzygy candidate bounds must be finite");
    }
    if (!std::isfinite(max_separation) || max_separation <= 0.0 || max_separation > 10.0) {
        throw std::invalid_argument("eclipse syzygy candidate separation must be in (0, 10] degrees");
    }
    if (!std::isfinite(step) || step <= 0.0 || step > 5.0) {
        throw std::invalid_argument("eclipse syzygy candidate step must be in (0, 5] days");
    }
    std::vector<double> kept;
    if (a > b || 2.0 * step > b - a) return kept;

    IEvaluator& sun = *sun_ptr;
    IEvaluator& moon = *moon_ptr;
    const ScalarFunction f = [&sun, &moon, lunar](double t) {
        return eclipse_separation(sun, moon, lunar, t);
    };
    for (const double t : find_extrema(f, a, b, step, 1e-9)) {
        if (f(t) > max_separation) continue;
        if (!kept.empty() && std::fabs(t - kept.back()) < step) continue;
        kept.push_back(t);
    }
    return kept;
}

}  // namespace zerin::native
