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
    const double n = 6378.137 / std::sqrt(1.0 - 0.0066943799901413165 * sin_lat * sin_lat);
    const double rho = (h + n) * std::cos(lat);
    return Vec3{rho * std::cos(lon), rho * std::sin(lon), (n * 0.9933056200098587 + h) * sin_lat};
}

AnglePair ecliptic_to_equatorial(double lon_deg, double lat_deg, double obliquity_deg) {
    const double lon = lon_deg * kDegToRad;
    const double lat = lat_deg * kDegToRad;
    const double eps = obliquity_deg * kDegToRad;
    const double sin_lon = std::sin(lon);
    const double cos_eps = std::cos(eps);
    const double sin_eps = std::sin(eps);
    const double sin_dec =
        std::clamp(std::sin(lat) * cos_eps + std::cos(lat) * sin_eps * sin_lon, -1.0, 1.0);
    const double dec = std::asin(sin_dec);
    const double ra = std::atan2(sin_lon * cos_eps - std::tan(lat) * sin_eps, std::cos(lon));
    return AnglePair{reduce_degrees_strict(ra * kRadToDeg), dec * kRadToDeg};
}

AnglePair equatorial_to_ecliptic(double ra_deg, double dec_deg, double obliquity_deg) {
    const double ra = ra_deg * kDegToRad;
    const double dec = dec_deg * kDegToRad;
    const double eps = obliquity_deg * kDegToRad;
    const double sin_ra = std::sin(ra);
    const double cos_eps = std::cos(eps);
    const double sin_eps = std::sin(eps);
    const double sin_lat =
        std::clamp(std::sin(dec) * cos_eps - std::cos(dec) * sin_eps * sin_ra, -1.0, 1.0);
    const double lat = std::asin(sin_lat);
    const double lon = std::atan2(std::tan(dec) * sin_eps + sin_ra * cos_eps, std::cos(ra));
    return AnglePair{reduce_degrees_strict(lon * kRadToDeg), lat * kRadToDeg};
}

}  // namespace zerin::native
