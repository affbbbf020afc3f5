// Units shared by the Earth-orientation sources (private to this folder).
#pragma once

// Degree/radian factors, 2 pi, J2000 and Julian centuries come from the
// shared geometry headers.
#include "zerin/native/geometry/angles.hpp"
#include "zerin/native/geometry/julian_dates.hpp"

namespace zerin::native::earth_units {

constexpr double kArcsecToRad = 4.84813681109536e-6;
constexpr double kMicroarcsecToRad = 4.84813681109536e-12;

}  // namespace zerin::native::earth_units
