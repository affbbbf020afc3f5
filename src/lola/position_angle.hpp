// Reduction of angles in degrees to [0, 360) by the exact remainder.
// Internal to the lola folder.
#pragma once

#include <cmath>

namespace zerin::native::lola::detail {

// fmod(x, 360) (exact), plus 360 when negative, minus 360 when that sum
// rounds to 360: a value in [0, 360), or NaN for a non-finite x. For
// |x| < 360 fmod returns x itself, so the call is skipped there.
inline double reduce_degrees_fmod(double x) {
    double r = std::fabs(x) < 360.0 ? x : std::fmod(x, 360.0);
    if (r < 0.0) {
        r += 360.0;
    }
    if (r >= 360.0) {
        r -= 360.0;
    }
    return r;
}

}  // namespace zerin::native::lola::detail
