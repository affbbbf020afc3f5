// Geometry: vectors and matrices, shared angle and Julian-date numerics, and
// the processor feature record.
#pragma once

#include "zerin/native/geometry/angles.hpp"
#include "zerin/native/geometry/cancellation.hpp"
#include "zerin/native/geometry/conversions.hpp"
#include "zerin/native/geometry/cpu_features.hpp"
#include "zerin/native/geometry/julian_dates.hpp"
#include "zerin/native/geometry/numerics.hpp"
#include "zerin/native/geometry/vec3_mat3.hpp"
