// Units shared by the Earth-orientation sources (private to this folder).
#pragma once

namespace zerin::native::earth_units {

constexpr double kJ2000 = 2451545.0;
constexpr double kDaysPerCentury = 36525.0;
constexpr double kArcsecToRad = 4.84813681109536e-6;
constexpr double kMicroarcsecToRad = 4.84813681109536e-12;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kTwoPi = 6.283185307179586;

// Julian centuries since J2000.0 in the scale of jd.
inline double julian_centuries(double jd) { return (jd - kJ2000) / kDaysPerCentury; }

}  // namespace zerin::native::earth_units
