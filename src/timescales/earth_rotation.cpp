// Earth rotation angle, mean and apparent sidereal time, IAU 2006 mean
// obliquity. IERS Conventions (2010) sections 5.4.2 and 5.5.7; the
// complementary terms of the equation of the equinoxes are the leading terms
// of IERS 2010 table 5.2e.
#include "zerin/native/timescales/earth_rotation.hpp"

#include <cmath>

#include "earth_orientation_units.hpp"

namespace zerin::native {

namespace {

using namespace earth_units;

}  // namespace

double earth_rotation_angle(double jd_ut) {
    // Turns since J2000.0 UT1: 0.7790572732640 + 1.00273781191135448 * Du.
    const double x = (jd_ut - kJ2000Jd) * 1.0027378119113546 + 0.779057273264;
    return (x - std::floor(x)) * 360.0;
}

double greenwich_mean_sidereal_time(double jd_ut) {
    // IERS 2010 eq. 5.32, the polynomial part in arcseconds.
    const double t = julian_centuries(jd_ut);
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double t4 = t3 * t;
    const double t5 = t4 * t;
    const double p = 0.014506 + 4612.156534 * t + 1.3915817 * t2 - 4.4e-7 * t3 - 2.9956e-5 * t4 -
                     3.68e-8 * t5;
    return wrap_degrees_360(earth_rotation_angle(jd_ut) + p / 3600.0);
}

double apparent_sidereal_time(double jd_ut, double nutation_longitude_deg, double obliquity_deg) {
    const double t = julian_centuries(jd_ut);
    const double om =
        wrap_radians_2pi((450160.398036 + (-6962890.5431 + (7.4722 + 0.007702 * t) * t) * t) * kArcsecToRad);
    const double f = wrap_radians_2pi((335779.526232 + 1739527262.8478 * t) * kArcsecToRad);
    const double d = wrap_radians_2pi((1072260.703692 + 1602961601.209 * t) * kArcsecToRad);
    const double a = 2.0 * f - 2.0 * d;
    // Complementary terms in arcseconds.
    const double ct = 0.00264096 * std::sin(om) + 6.352e-5 * std::sin(2.0 * om) +
                      1.175e-5 * std::sin(3.0 * om + a) + 1.121e-5 * std::sin(a + om) -
                      4.55e-6 * std::sin(2.0 * om + a) + 2.02e-6 * std::sin(2.0 * f + 3.0 * om) +
                      1.98e-6 * std::sin(2.0 * f + om) - 1.72e-6 * std::sin(3.0 * om) -
                      8.7e-7 * t * std::sin(om);
    const double s = ct / 3600.0 + nutation_longitude_deg * std::cos(obliquity_deg * kDegToRad) +
                     greenwich_mean_sidereal_time(jd_ut);
    return wrap_degrees_360(s);
}

double mean_obliquity_p03(double jd_tt) {
    // IERS 2010 eq. 5.40, arcseconds, Horner form.
    const double t = julian_centuries(jd_tt);
    const double eps =
        84381.406 +
        (-46.836769 + (-0.0001831 + (0.0020034 + (-5.76e-7 + (-4.34e-8) * t) * t) * t) * t) * t;
    return eps / 3600.0;
}

}  // namespace zerin::native
