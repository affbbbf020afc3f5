// Coordinate conversions between spherical, Cartesian, geodetic, ecliptic and
// equatorial forms. Degrees in and out; the unit factors are the doubles
// nearest pi/180 and 180/pi.
#include "zerin/native/geometry/conversions.hpp"

#include <algorithm>
#include <cmath>

#include "zerin/native/geometry/angles.hpp"

namespace zerin::native {

namespace {

Vec3 spherical_to_cartesian(double lon_deg, double lat_deg, double dist) {
    const double lon = lon_deg * kDegToRad;
    const double lat = lat_deg * kDegToRad;
    const double rho = dist * std::cos(lat);
    return Vec3{rho * std::cos(lon), rho * std::sin(lon), dist * std::sin(lat)};
}

// Longitude left unreduced, in (-180, 180].
SphericalTriple cartesian_to_spherical_signed(const Vec3& v) {
    const double s = (v.x * v.x + v.y * v.y) + v.z * v.z;
    if (s == 0.0) {
        return SphericalTriple{};
    }
    const double r = std::sqrt(s);
    const double ratio = std::clamp(v.z / r, -1.0, 1.0);
    return SphericalTriple{std::atan2(v.y, v.x) * kRadToDeg, std::asin(ratio) * kRadToDeg, r};
}

SphericalTriple cartesian_to_spherical(const Vec3& v) {
    SphericalTriple out = cartesian_to_spherical_signed(v);
    out.longitude_deg = reduce_degrees_strict(out.longitude_deg);
    return out;
}

// Spherical angles (a, b) turned about the x axis by the obliquity: sign +1
// takes ecliptic (lon, lat) to equatorial (ra, dec), sign -1 the reverse.
//   sin b' = sin b cos e + sign (cos b sin e sin a), clamped to [-1, 1]
//   a'     = atan2(sin a cos e - sign (tan b sin e), cos a), reduced to [0, 360)
// Multiplying by +-1 is exact, so each direction rounds as its textbook form.
AnglePair rotate_about_x_axis(double a_deg, double b_deg, double obliquity_deg, double sign) {
    const double a = a_deg * kDegToRad;
    const double b = b_deg * kDegToRad;
    const double eps = obliquity_deg * kDegToRad;
    const double sin_a = std::sin(a);
    const double cos_eps = std::cos(eps);
    const double sin_eps = std::sin(eps);
    const double sin_b_out =
        std::clamp(std::sin(b) * cos_eps + sign * (std::cos(b) * sin_eps * sin_a), -1.0, 1.0);
    const double a_out = std::atan2(sin_a * cos_eps - sign * (std::tan(b) * sin_eps), std::cos(a));
    return AnglePair{reduce_degrees_strict(a_out * kRadToDeg), std::asin(sin_b_out) * kRadToDeg};
}

}  // namespace

Vec3 radec_to_vec3(double ra_deg, double dec_deg, double dist) {
    return spherical_to_cartesian(ra_deg, dec_deg, dist);
}

Vec3 lonlat_to_vec3(double lon_deg, double lat_deg, double dist) {
    return spherical_to_cartesian(lon_deg, lat_deg, dist);
}

SphericalTriple vec3_to_radec(const Vec3& v) { return cartesian_to_spherical(v); }

SphericalTriple vec3_to_lonlat(const Vec3& v) { return cartesian_to_spherical(v); }

SphericalTriple vec3_to_lonlat_signed(const Vec3& v) { return cartesian_to_spherical_signed(v); }

Vec3 geodetic_to_cartesian_wgs84(double lon_deg, double lat_deg, double elevation_m) {
    // WGS-84: a = 6378.137 km, e^2 = 0.0066943799901413165 (NIMA TR8350.2).
    const double lon = lon_deg * kDegToRad;
    const double lat = lat_deg * kDegToRad;
    const double h = elevation_m / 1000.0;
    const double sin_lat = std::sin(lat);
    const double n = 6378.137 / std::sqrt(1.0 - 0.0066943799901413165 * (sin_lat * sin_lat));
    const double rho = (h + n) * std::cos(lat);
    return Vec3{rho * std::cos(lon), rho * std::sin(lon), (n * 0.9933056200098587 + h) * sin_lat};
}

AnglePair ecliptic_to_equatorial(double lon_deg, double lat_deg, double obliquity_deg) {
    return rotate_about_x_axis(lon_deg, lat_deg, obliquity_deg, 1.0);
}

AnglePair equatorial_to_ecliptic(double ra_deg, double dec_deg, double obliquity_deg) {
    return rotate_about_x_axis(ra_deg, dec_deg, obliquity_deg, -1.0);
}

}  // namespace zerin::native
