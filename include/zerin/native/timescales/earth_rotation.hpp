// Earth rotation angle, mean and apparent sidereal time, IAU 2006 mean
// obliquity (IERS Conventions 2010 sections 5.4.2 and 5.5.7).
// Units: Julian dates as doubles, T = (JD - 2451545.0) / 36525 Julian
// centuries; angles handed to Python in degrees; nutation angles inside the
// library in radians.
#pragma once



namespace zerin::native {

// Earth rotation angle (IERS 2010 eq. 5.15) in degrees in [0, 360).
double earth_rotation_angle(double jd_ut);

// Greenwich mean sidereal time (IAU 2006), degrees in [0, 360); the same
// epoch serves as UT1 and TT.
double greenwich_mean_sidereal_time(double jd_ut);

// Greenwich apparent sidereal time in degrees in [0, 360): the mean sidereal
// time plus the equation of the equinoxes, nutation_longitude_deg * cos(eps)
// plus the leading complementary terms.
double apparent_sidereal_time(double jd_ut, double nutation_longitude_deg, double obliquity_deg);

// IAU 2006 (P03) mean obliquity of the ecliptic in degrees.
double mean_obliquity_p03(double jd_tt);

}  // namespace zerin::native
