// Occultation and transit search.
#include "zerin/native/search/occultations.hpp"

#include <algorithm>
#include <cmath>

#include "zerin/native/geometry/angles.hpp"
#include "zerin/native/geometry/vec3_mat3.hpp"
#include "zerin/native/search/angular_separation.hpp"
#include "zerin/native/search/roots.hpp"

namespace zerin::native {

namespace {

// Tolerance in days for both the refinement of separation extrema and the contact roots.
constexpr double kTolerance = 1e-12;  // days

double distance(const StateVector& target, const StateVector& observer) {
    return (position_of(target) - position_of(observer)).norm();
}

}  // namespace

double occultation_angular_radius(double r, double d) {
    const double q = r / d;
    if (!(q > 0.0)) return 0.0;
    return std::asin(std::min(q, 1.0)) * kRadToDeg;
}

std::vector<OccultationEvent> find_occultations(IEvaluator& target1, double r1, IEvaluator& target2,
                                                double r2, IEvaluator& observer, double a, double b,
                                                double dt) {
    require_scan_step("find_occultations", a, b, dt);
    require_radius("find_occultations", "r1_km", r1);
    require_radius("find_occultations", "r2_km", r2);
    const ScalarFunction s = [&target1, &target2, &observer](double t) {
        return angular_separation(target1, target2, observer, t);
    };
    // Both minima and maxima of the separation are returned, and each one faces the same overlap
    // test below.
    const std::vector<double> extrema = find_extrema(s, a, b, dt, kTolerance);
    // Contacts are sought at most 0.1 day either side of the extremum, and no further than one
    // scan step.
    const double h = std::min(dt, 0.1);

    std::vector<OccultationEvent> events;
    for (const double tm : extrema) {
        const double sigma = s(tm);
        const StateVector o = observer.evaluate(tm);
        const double rho1 = occultation_angular_radius(r1, distance(target1.evaluate(tm), o));
        const double rho2 = occultation_angular_radius(r2, distance(target2.evaluate(tm), o));
        // The discs do not overlap when the separation is at least the sum of the radii.
        if (rho1 + rho2 <= sigma) continue;

        OccultationEvent event;
        event.t_mid = tm;
        event.separation_min = sigma;
        // The smaller disc lies wholly inside the larger when the separation is below the
        // difference of the radii.
        event.is_total = std::fabs(rho1 - rho2) > sigma;
        const double contact = rho1 + rho2;
        const ScalarFunction g = [&s, contact](double t) { return s(t) - contact; };
        // A side where g keeps one sign within h leaves that contact equal to tm.
        const ContactTimes contacts = refine_contacts(g, tm, h, kTolerance);
        event.t_start = contacts.start;
        event.t_end = contacts.end;
        events.push_back(event);
    }
    return events;
}

}  // namespace zerin::native
