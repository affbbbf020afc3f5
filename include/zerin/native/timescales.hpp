// Time scales and Earth orientation: calendar, leap seconds, UTC to TDB,
// TT to TDB, Earth rotation angle, sidereal time, IAU 2006 obliquity and
// precession, IAU 2000A nutation, frame bias and aberration.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zerin/native/evaluators.hpp"
#include "zerin/native/geometry.hpp"

namespace zerin::native {

// ---- Calendar, leap seconds and time scales ----


// ---- Earth rotation, nutation and frames ----


}  // namespace zerin::native
