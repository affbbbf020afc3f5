// The SPK kernel handle: one open SPK file and its segment evaluator cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zerin/native/geometry/vec3_mat3.hpp"
#include "zerin/native/kernels/daf_kernel_handle.hpp"
#include "zerin/native/kernels/segment_cache.hpp"
#include "zerin/native/kernels/spk_segment.hpp"

namespace zerin::native {

// One position request: a segment and the TDB epoch jd + jd2.
struct SegmentRequest {
    SegmentKey key;
    double jd = 0.0;
    double jd2 = 0.0;
};

// Position requests laid out as columns (read in place from the caller's
// arrays): request i names the segment (keys[3i], keys[3i + 1], keys[3i + 2])
// = (start_i, end_i, data_type) at the TDB epoch jd[i] + jd2[i], or jd[i] +
// 0.0 when jd2 is null. Keys of type std::int64_t must fit 32 bits (the
// caller checks).
template <typename Int>
struct SegmentRequestTable {
    const Int* keys = nullptr;
    const double* jd = nullptr;
    const double* jd2 = nullptr;
    std::size_t count = 0;
};

// An SPK file kept open with a bounded LRU cache of its segment evaluators
// (locking as described at DafKernelHandle): any number of threads may
// evaluate segments of one handle at once.
class NativeSpkKernelHandle final : public DafKernelHandle {
public:
    // Opens `path` and reads its DAF catalog. Throws std::runtime_error
    // "unable to open DAF file", the DAF container messages, or "native SPK
    // handle requires a DAF/SPK ND=2 NI=6 kernel" when the ID word is neither
    // "DAF/SPK" nor "NAIF/DAF" or the summaries are not ND = 2, NI = 6.
    NativeSpkKernelHandle(std::string path, std::uint64_t cache_limit);

    // The evaluator of the segment (start_i, end_i, data_type), from the cache
    // or built from the open file (rows kept in file order) and cached.
    // Throws std::runtime_error "native SPK kernel handle is closed" after
    // close(); otherwise the failures of find_segment_coverage, the payload
    // readers and the evaluator's construction, which leave the cache as it was.
    SpkSegmentEvaluatorPtr segment_evaluator(std::int32_t start_i, std::int32_t end_i,
                                             std::int32_t data_type);
    SpkSegmentEvaluatorPtr segment_evaluator(const SegmentKey& key);

    // segment_evaluator, then the evaluator's position or position and
    // velocity at jd + jd2 (km, km/day) outside the mutex.
    Vec3Array segment_position(const SegmentKey& key, double jd, double jd2);
    PositionVelocity segment_position_and_velocity(const SegmentKey& key, double jd, double jd2);

    // Each item in order, as segment_position_and_velocity or
    // segment_position; the first failure ends the call (evaluators built for
    // earlier items stay cached; what was written to the output is then
    // unspecified). The evaluator of a run of equal segments is fetched once.
    // Cancellation points at each fetch and every 4096 items.
    // states: specs.size() rows of six doubles (position km, velocity km/day).
    void batch_segment_position_and_velocity(const std::vector<SegmentKey>& specs, double jd,
                                             double jd2, double* states);
    // positions: one row of three doubles (km) per request.
    void batch_segment_position_requests(const std::vector<SegmentRequest>& requests,
                                         double* positions);
    void batch_segment_position_requests(const SegmentRequestTable<std::int32_t>& requests,
                                         double* positions);
    void batch_segment_position_requests(const SegmentRequestTable<std::int64_t>& requests,
                                         double* positions);
};

using NativeSpkKernelHandlePtr = std::shared_ptr<NativeSpkKernelHandle>;

// A new handle on `path` whose cache limit comes from the environment.
NativeSpkKernelHandlePtr open_spk_kernel(const std::string& path);
// A new handle on `path` with the given cache limit.
NativeSpkKernelHandlePtr open_spk_kernel(const std::string& path, std::uint64_t cache_limit);

}  // namespace zerin::native
