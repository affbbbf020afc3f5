// Ephemeris kernels: Chebyshev records and ChebyshevEvaluator, the NAIF DAF
// container reader, SPK segment payloads and evaluators (types 2, 3 and 13),
// the segment cache, and the SPK and PCK kernel handles.
#pragma once

#include "zerin/native/kernels/chebyshev.hpp"
#include "zerin/native/kernels/daf.hpp"
#include "zerin/native/kernels/daf_kernel_handle.hpp"
#include "zerin/native/kernels/pck_handle.hpp"
#include "zerin/native/kernels/segment_cache.hpp"
#include "zerin/native/kernels/spk_handle.hpp"
#include "zerin/native/kernels/spk_payload.hpp"
#include "zerin/native/kernels/spk_segment.hpp"
#include "zerin/native/kernels/type13.hpp"
