// Closed-form coordinate conversions: spherical <-> Cartesian, geodetic
// (WGS-84) -> Earth-fixed Cartesian, ecliptic <-> equatorial for a given
// obliquity. Angles in degrees; Cartesian results as Vec3.
#pragma once

#include "zerin/native/geometry/vec3_mat3.hpp"

namespace zerin::native {

// Spherical angles and distance recovered from a Cartesian vector.
struct SphericalTriple {
    double longitude_deg = 0.0;  // right ascension or longitude
    double latitude_deg = 0.0;   // declination or latitude
    double distance = 0.0;
};

// A pair of spherical angles in degrees.
struct AnglePair {
    double first_deg = 0.0;
    double second_deg = 0.0;
};

// (dist cos d cos a, dist cos d sin a, dist sin d), the common factor
// dist cos d formed first.
Vec3 radec_to_vec3(double ra_deg, double dec_deg, double dist = 1.0);
Vec3 lonlat_to_vec3(double lon_deg, double lat_deg, double dist = 1.0);

// Longitude atan2(y, x) reduced to [0, 360) (360 from rounding and negative
// results become 0), latitude asin(z / r) with the ratio clamped to [-1, 1],
// r = sqrt((x^2 + y^2) + z^2). The zero vector gives (0, 0, 0).
SphericalTriple vec3_to_radec(const Vec3& v);
SphericalTriple vec3_to_lonlat(const Vec3& v);
// As vec3_to_lonlat with the longitude left in (-180, 180].
SphericalTriple vec3_to_lonlat_signed(const Vec3& v);

// Earth-fixed Cartesian position (km) of a point at geodetic longitude and
// latitude (degrees) and height above the WGS-84 ellipsoid (metres).
Vec3 geodetic_to_cartesian_wgs84(double lon_deg, double lat_deg, double elevation_m = 0.0);

// (ra, dec) of ecliptic (lon, lat) for obliquity eps, all degrees; ra in [0, 360).
AnglePair ecliptic_to_equatorial(double lon_deg, double lat_deg, double obliquity_deg);
// (lon, lat) of equatorial (ra, dec) for obliquity eps, all degrees; lon in [0, 360).
AnglePair equatorial_to_ecliptic(double ra_deg, double dec_deg, double obliquity_deg);

}  // namespace zerin::native
