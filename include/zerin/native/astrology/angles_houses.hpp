// Chart angles and house cusps.
//
// Inputs are degrees: the ARMC A (right ascension of the meridian, i.e. the
// local sidereal angle), the obliquity of the ecliptic eps and the geographic
// latitude phi (north positive). Results are ecliptic longitudes in degrees in
// [0, 360). The vectors used by the geometric rules are expressed in the
// equatorial frame of date (x to the equinox, z to the north celestial pole):
//   zenith                      Z = (cos phi cos A, cos phi sin A, sin phi)
//   east point of the horizon   E = (-sin A, cos A, 0)
//   north pole of the ecliptic  K = (0, -sin eps, cos eps)
// and the ecliptic point at longitude l is (cos l, sin l cos eps, sin l sin eps).
#pragma once

#include <array>
#include <string>

namespace zerin::native {

// Midheaven: the ecliptic longitude culminating on the upper meridian.
double mc_from_armc(double armc, double obliquity);

// Ascendant: the ecliptic point on the eastern half of the horizon.
double asc_from_armc(double armc, double obliquity, double lat);

// Vertex: the ecliptic point on the western half of the prime vertical. At
// the equator (|sin phi| < 1e-9) the prime vertical is the celestial equator
// and the result is 0 by convention.
double vertex_from_armc(double armc, double obliquity, double lat);

// East Point (equatorial Ascendant): the ecliptic longitude of the point whose
// right ascension is ARMC + 90.
double east_point_from_armc(double armc, double obliquity);

// The angles of a chart at one instant and place.
struct LocalAngles {
    double armc = 0.0;                  // local apparent sidereal angle, degrees
    double true_obliquity = 0.0;        // mean obliquity (IAU 2006) + nutation, degrees
    double nutation_longitude = 0.0;    // IAU 2000A delta psi, degrees
    double mc = 0.0;
    double asc = 0.0;
    double vertex = 0.0;
    double east_point = 0.0;
};

// ARMC from the Greenwich apparent sidereal time at jd_ut (with IAU 2000A
// nutation and the IAU 2006 obliquity at jd_tt) plus the east longitude, and
// the four angles at latitude lat. Throws std::runtime_error when no nutation
// tables are registered and std::invalid_argument "reduce_local_angles:
// latitude must be in [-90, 90] degrees" past a pole (NaN gives NaN angles).
LocalAngles reduce_local_angles(double jd_ut, double jd_tt, double lat, double lon);

// The house-system character of a code: its first character. Throws
// std::invalid_argument "House system code cannot be empty" for "".
char house_system_code(const std::string& system);

// Cusps 1 to 12 in the system named by the first character of `system`:
// C Campanus, E Equal, K Koch, O Porphyry, P Placidus, R Regiomontanus,
// W Whole Sign. `asc` and `mc` are used by E, W (asc) and O (both); the other
// systems compute their angles from `armc`.
// Throws std::invalid_argument for an empty or unknown code, for a latitude
// past a pole ("calculate_houses_cusps: latitude must be in [-90, 90]
// degrees", checked after the empty code),
// std::domain_error when a Placidus cusp has no semi-arc solution and
// std::runtime_error when a great circle of Campanus, Regiomontanus or Koch is
// degenerate.
std::array<double, 12> calculate_houses_cusps(double armc, double obliquity, double lat, double asc,
                                              double mc, const std::string& system);

}  // namespace zerin::native
