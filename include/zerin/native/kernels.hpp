// Ephemeris kernels: Chebyshev records and ChebyshevEvaluator, the NAIF DAF
// container reader, SPK segment payloads and evaluators (types 2, 3 and 13),
// the SPK kernel handle with its segment cache, and the PCK kernel handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zerin/native/evaluators.hpp"
#include "zerin/native/geometry.hpp"

namespace zerin::native {

// ---- Chebyshev records and ChebyshevEvaluator ----


// ---- DAF container ----


// ---- SPK segments (types 2, 3, 13) ----


// ---- SPK kernel handle and segment cache ----


// ---- PCK kernel handle ----


}  // namespace zerin::native
