// Visibility: heliacal phenomena and the physical visibility kernels.
#pragma once

#include "zerin/native/visibility/heliacal.hpp"
#include "zerin/native/visibility/physical_kernels.hpp"
