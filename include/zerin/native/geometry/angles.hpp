// Angle units and reductions shared by every folder.
//
// The factors are the double nearest to pi/180 and 180/pi; code that must
// reproduce a stated operation order multiplies by them (never divides by the
// other one), so every caller gets the same bits.
#pragma once

#include <cmath>

namespace zerin::native {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegToRad = 0.017453292519943295;  // pi / 180
constexpr double kRadToDeg = 57.29577951308232;     // 180 / pi

// x - 360 floor(x / 360): the library's reduction of an angle in degrees to
// [0, 360). For tiny negative x the rounded result can be exactly 360.0;
// callers that need a strict half-open range use reduce_degrees_strict.
inline double wrap_degrees_360(double x) { return x - 360.0 * std::floor(x / 360.0); }

// x - 2 pi floor(x / (2 pi)): an angle in radians reduced to [0, 2 pi).
inline double wrap_radians_2pi(double x) { return x - kTwoPi * std::floor(x / kTwoPi); }

// wrap_degrees_360, with a result outside [0, 360) (360.0 from rounding, NaN
// passes through unchanged) replaced by 0.
inline double reduce_degrees_strict(double x) {
    double y = wrap_degrees_360(x);
    if (y < 0.0 || y >= 360.0) y = 0.0;
    return y;
}

// A difference of two angles in degrees wrapped into (-180, 180]: the
// difference reduced to [0, 360), then anything above 180 moved down by 360.
inline double wrap_degrees_180(double x) {
    const double y = wrap_degrees_360(x);
    return y > 180.0 ? y - 360.0 : y;
}

}  // namespace zerin::native
