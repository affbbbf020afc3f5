// Geocentric solar and lunar eclipses and syzygy candidates.
#include "zerin/native/search/eclipses.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <string>

#include "zerin/native/geometry/angles.hpp"
#include "zerin/native/geometry/vec3_mat3.hpp"
#include "zerin/native/search/angular_separation.hpp"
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
double eclipse_separation(const Vec3& s, const Vec3& m, bool lunar) {
    return angular_separation(lunar ? -s : s, m);
}

double eclipse_separation(IEvaluator& sun, IEvaluator& moon, bool lunar, double t) {
    return eclipse_separation(position(sun, t), position(moon, t), lunar);
}

// The values of a function at the last N epochs it was asked for; a new
// epoch takes the place of the oldest. Epochs compare with ==, as in the
// evaluators' own caches; empty slots hold NaN, which matches no epoch.
template <class Value, int N>
class RecentEpochs {
public:
    RecentEpochs() { std::fill(std::begin(epochs_), std::end(epochs_), std::nan("")); }

    const Value* find(double t) const {
        for (int k = 0; k < N; ++k) {
            if (epochs_[k] == t) return &values_[k];
        }
        return nullptr;
    }
    const Value& store(double t, const Value& value) {
        const int k = next_;
        next_ = (next_ + 1) % N;
        epochs_[k] = t;
        values_[k] = value;
        return values_[k];
    }

private:
    double epochs_[N];
    Value values_[N]{};
    int next_ = 0;
};

// Upper bound of the rate of the direction of u, in degrees per unit of time,
// from its velocity v: |u x v| / |u|^2 radians.
double direction_rate(const Vec3& u, const Vec3& v) {
    const double d = u.norm();
    return cross(u, v).norm() / (d * d) * kRadToDeg;
}

// The geocentric Sun and Moon of one search and the functions it samples.
//
// The search comes back to the same epochs again and again: the end points
// of each root refinement are grid points the scan has just sampled, the
// greatest eclipse is an epoch the minimiser has sampled, and Brent's root
// finder with the 1e-12 day tolerance always runs its 100 iterations (the
// spacing of doubles near Julian date 2.45e6 is 4.7e-10 day, so its bracket
// never closes and |f| stays far above 1e-12 degree), asking for the epoch
// it asked last once the bracket is two neighbouring doubles. So each
// function keeps its last few values, and the states their last few epochs,
// instead of going through the evaluator chains again. The evaluators are
// pure functions of the epoch, so every value is the same to the bit.
class SunMoonFunctions {
public:
    SunMoonFunctions(IEvaluator& sun, IEvaluator& moon, bool lunar, double r_sun, double r_moon,
                     double r_earth)
        : sun_(sun), moon_(moon), lunar_(lunar), r_sun_(r_sun), r_moon_(r_moon), r_earth_(r_earth) {}

    // wrap(frame longitude of S - frame longitude of M), less 180 for the
    // lunar kind: its roots are the candidates (conjunctions, or oppositions
    // for the lunar kind) and its folds the opposite syzygies.
    double candidate(double t) {
        if (const double* v = candidates_.find(t)) return *v;
        const States& p = states(t);
        const double difference = frame_longitude(p.sun) - frame_longitude(p.moon);
        return candidates_.store(t, wrap_longitude_difference(lunar_ ? difference - 180.0 : difference));
    }

    double separation(double t) {
        const States& p = states(t);
        return eclipse_separation(p.sun, p.moon, lunar_);
    }

    // The separation and the contact radius: the sum of the semi-diameters
    // (solar), or the penumbra at the Moon's distance plus the Moon's
    // semi-diameter (lunar).
    Geometry geometry(double t) {
        const States& p = states(t);
        const double ds = p.sun.norm();
        const double dm = p.moon.norm();
        if (lunar_) {
            const double rho = 1.01 * angular_radius(r_earth_, dm) + angular_radius(r_earth_, ds) +
                               angular_radius(r_sun_, ds) + angular_radius(r_moon_, dm);
            return Geometry{eclipse_separation(p.sun, p.moon, true), rho};
        }
        return Geometry{eclipse_separation(p.sun, p.moon, false),
                        angular_radius(r_sun_, ds) + angular_radius(r_moon_, dm)};
    }

    // Separation less contact radius: negative while in eclipse.
    double contact(double t) {
        if (const double* v = contacts_.find(t)) return *v;
        const Geometry g = geometry(t);
        return contacts_.store(t, g.separation - g.contact_radius);
    }

    // True when no epoch within a day of [t, t1] (a scan step, t < t1) comes
    // near an eclipse, judged from the two ends. The separation moves at a
    // rate of at most the sum of the rates of the two directions; allowing
    // twice the larger of that sum at the two ends, w, the separation is at
    // least (sigma(t) + sigma(t1) - w (t1 - t)) / 2 inside the step and
    // sigma - w within a day outside it. When that still exceeds twice the
    // larger contact radius at the ends, no candidate root in the step (which
    // is minimised within a day of itself) can give an eclipse, and the step
    // need not be refined. So it is at the folds of the candidate function,
    // the syzygies opposite those sought, where the separation is near 180
    // degrees: the geocentric Moon moves at 11.8 to 15.4 degrees a day (the
    // Sun at about 1), and its distance, and so the radius, stays within 7 %
    // of the mean. Over DE421 (1900-2053) every fold step passes with steps
    // of 1 to 7 days (by 58 degrees or more with 5 days), none with 10 days,
    // and no step of a syzygy sought comes within 19 degrees of passing.
    // Any NaN leaves the step to be refined.
    bool clear_of_eclipse(double t, double t1) {
        const Geometry g0 = geometry(t);
        const Geometry g1 = geometry(t1);
        const double w = 2.0 * std::max(rate_bound(t), rate_bound(t1));
        const double inside = (g0.separation + g1.separation - w * (t1 - t)) / 2.0;
        const double lowest = std::min({g0.separation - w, g1.separation - w, inside});
        const double radius = 2.0 * std::max(std::fabs(g0.contact_radius), std::fabs(g1.contact_radius));
        return lowest > radius;
    }

private:
    struct States {
        Vec3 sun;
        Vec3 moon;
        Vec3 sun_velocity;
        Vec3 moon_velocity;
    };

    const States& states(double t) {
        if (const States* p = states_.find(t)) return *p;
        const StateVector s = sun_.evaluate(t);
        const StateVector m = moon_.evaluate(t);
        return states_.store(t, States{position_of(s), position_of(m), velocity_of(s), velocity_of(m)});
    }

    // Largest rate of the separation at t, degrees per day.
    double rate_bound(double t) {
        const States& p = states(t);
        return direction_rate(p.sun, p.sun_velocity) + direction_rate(p.moon, p.moon_velocity);
    }

    IEvaluator& sun_;
    IEvaluator& moon_;
    bool lunar_;
    double r_sun_;
    double r_moon_;
    double r_earth_;
    RecentEpochs<States, 8> states_;
    RecentEpochs<double, 4> candidates_;
    RecentEpochs<double, 4> contacts_;
};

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
    SunMoonFunctions functions(*sun_ptr, *moon_ptr, kind.lunar, r_sun, r_moon, r_earth);
    SunMoonFunctions* const fn = &functions;  // shared by every copy of the closures below

    const ScalarFunction candidate = [fn](double t) { return fn->candidate(t); };
    const ScalarFunction separation = [fn](double t) { return fn->separation(t); };
    const ScalarFunction contact = [fn](double t) { return fn->contact(t); };

    // The candidates of steps clear of eclipse can give no event: those
    // steps are not refined.
    const StepFilter near_eclipse = [fn](double t, double t1) { return !fn->clear_of_eclipse(t, t1); };

    std::vector<Event> events;
    for (const double t0 : find_roots(candidate, jd_start, jd_end, dt, kScanTolerance, near_eclipse)) {
        double tm = t0;
        try {
            tm = brent_minimize(separation, t0 - 1.0, t0 + 1.0, kMinimumTolerance, kRefineIterations);
        } catch (const std::exception&) {
            tm = t0;
        }
        const Geometry at_mid = functions.geometry(tm);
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
