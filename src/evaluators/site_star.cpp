// Site and star evaluators.
#include "zerin/native/evaluators/site_star.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "zerin/native/geometry/angles.hpp"
#include "zerin/native/geometry/conversions.hpp"
#include "zerin/native/geometry/julian_dates.hpp"
#include "zerin/native/timescales/earth_rotation.hpp"

namespace zerin::native {

TopocentricEvaluator::TopocentricEvaluator(EvaluatorPtr inner, double latitude_deg,
                                           double longitude_deg, double elevation_m)
    : inner_(std::move(inner)),
      latitude_deg_(latitude_deg),
      longitude_deg_(longitude_deg),
      elevation_m_(elevation_m) {
    if (!inner_) {
        throw std::invalid_argument("TopocentricEvaluator requires an inner evaluator");
    }
    // Past a pole the ellipsoid formulas still give a point, on the wrong
    // meridian; NaN is left to give NaN states.
    if (std::fabs(latitude_deg) > 90.0) {
        throw std::invalid_argument("TopocentricEvaluator: latitude must be in [-90, 90] degrees");
    }
}

TopocentricEvaluator::~TopocentricEvaluator() = default;

StateVector TopocentricEvaluator::compute(double t) {
    const StateVector s = inner_->evaluate(t);

    // Site in Earth-fixed axes on the WGS-84 ellipsoid, km.
    const Vec3 fixed = geodetic_to_cartesian_wgs84(longitude_deg_, latitude_deg_, elevation_m_);
    const double xe = fixed.x;
    const double ye = fixed.y;
    const double ze = fixed.z;

    // Rotation about z by GMST (the epoch used as UT).
    const double theta = reduce_degrees_strict(greenwich_mean_sidereal_time(t)) * kDegToRad;
    const double ct = std::cos(theta);
    const double st = std::sin(theta);
    const double xs = xe * ct - ye * st;
    const double ys = xe * st + ye * ct;
    const double zs = ze;

    // Earth rotation rate, radians per day.
    constexpr double omega = 6.30038736;
    return StateVector{s[0] - xs,          s[1] - ys,          s[2] - zs,
                       s[3] + omega * ys, s[4] - omega * xs, s[5]};
}

FixedStarEvaluator::FixedStarEvaluator(double ra_deg, double dec_deg, double pmra_mas,
                                       double pmdec_mas, double parallax_mas, double rv_km_s)
    : ra_rad_(ra_deg * kDegToRad),
      dec_rad_(dec_deg * kDegToRad),
      // milliarcseconds to radians: 1 arcsecond = 4.84813681109536e-6 rad.
      pmra_rad_(pmra_mas * 4.84813681109536e-6 / 1000.0),
      pmdec_rad_(pmdec_mas * 4.84813681109536e-6 / 1000.0),
      parallax_mas_(parallax_mas),
      rv_km_s_(rv_km_s) {
    // An infinite parallax would put the star at the origin, a plausible
    // position. (A NaN or negative parallax is "no usable parallax": the
    // star is placed far away along its direction.)
    if (parallax_mas == std::numeric_limits<double>::infinity()) {
        throw std::invalid_argument("FixedStarEvaluator: parallax must be finite");
    }
    const double ca = std::cos(ra_rad_);
    const double sa = std::sin(ra_rad_);
    const double cd = std::cos(dec_rad_);
    const double sd = std::sin(dec_rad_);
    u_[0] = cd * ca;
    u_[1] = cd * sa;
    u_[2] = sd;
    e_ra_[0] = -sa;
    e_ra_[1] = ca;
    e_ra_[2] = 0.0;
    e_dec_[0] = -sd * ca;
    e_dec_[1] = -sd * sa;
    e_dec_[2] = cd;
}

StateVector FixedStarEvaluator::compute(double t) {
    const double tau = (t - kJ2000Jd) / 365.25;  // Julian years from J2000.0
    double mu[3];
    for (int i = 0; i < 3; ++i) {
        mu[i] = pmdec_rad_ * e_dec_[i] + pmra_rad_ * e_ra_[i];
    }
    StateVector out{};
    if (parallax_mas_ > 1e-9) {
        // Distance in km: parsecs times au per parsec times km per au.
        const double dist = (1000.0 / parallax_mas_) * 206264.80624709636 * 149597870.7;
        // Radial speed in km per Julian year.
        const double w = rv_km_s_ * 31557600.0;
        for (int i = 0; i < 3; ++i) {
            out[static_cast<std::size_t>(i)] = dist * u_[i] + tau * (w * u_[i] + dist * mu[i]);
        }
    } else {
        // No usable parallax: a direction placed about a million light years away.
        for (int i = 0; i < 3; ++i) {
            out[static_cast<std::size_t>(i)] = (u_[i] + tau * mu[i]) * 9.4607e18;
        }
    }
    return out;
}

}  // namespace zerin::native
