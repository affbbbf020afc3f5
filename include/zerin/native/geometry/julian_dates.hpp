// Julian dates and seconds past J2000 (TDB unless a name says otherwise).
//
// Inside SPK and PCK payloads times are seconds past J2000.0; the conversion
// is (jd - 2451545.0) * 86400.0 in that order, and back s / 86400.0 + 2451545.0
// (NAIF SPK Required Reading: ephemeris time as seconds past J2000).
#pragma once

namespace zerin::native {

constexpr double kJ2000Jd = 2451545.0;          // Julian date of J2000.0
constexpr double kSecondsPerDay = 86400.0;
constexpr double kDaysPerJulianCentury = 36525.0;

inline double jd_to_seconds_past_j2000(double jd) { return (jd - kJ2000Jd) * kSecondsPerDay; }

inline double seconds_past_j2000_to_jd(double seconds) { return seconds / kSecondsPerDay + kJ2000Jd; }

// T = (JD - 2451545.0) / 36525 Julian centuries, in the scale of jd.
inline double julian_centuries(double jd) { return (jd - kJ2000Jd) / kDaysPerJulianCentury; }

}  // namespace zerin::native
