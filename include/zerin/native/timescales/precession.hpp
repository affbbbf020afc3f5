// Precession-bias matrix (IAU 2006 near J2000, Vondrak, Capitaine and
// Wallace 2011 far from it), nutation matrix, true ecliptic longitude of date.
// Units: Julian dates as doubles, T = (JD - 2451545.0) / 36525 Julian
// centuries; angles handed to Python in degrees; nutation angles inside the
// library in radians.
#pragma once

#include "zerin/native/geometry/vec3_mat3.hpp"

namespace zerin::native {

// PB: ICRS to the mean equator and equinox of date. IAU 2006
// Fukushima-Williams angles for |T| <= 50 centuries, otherwise the long-term
// precession of Vondrak et al. (2011) times B.
Mat3 precession_bias_matrix(double jd_tt);

// N = R1(-(eps_a + deps)) R3(-dpsi) R1(eps_a): mean to true equator and
// equinox of date. All angles in radians.
Mat3 nutation_matrix(double eps_a, double dpsi, double deps);

// Ecliptic longitude of date (true equinox, true obliquity) of an ICRS vector,
// degrees in (-180, 180]. Nutation in radians; no light time or aberration.
double true_ecliptic_longitude_of_date(const Vec3& p, double jd_tt, double dpsi, double deps);

}  // namespace zerin::native
