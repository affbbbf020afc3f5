// SPK kernel handle: one open SPK file, its DAF catalog, and a bounded LRU
// cache of segment evaluators keyed by (start_i, end_i, data_type).
#include "zerin/native/kernels/spk_handle.hpp"

#include <stdexcept>
#include <utility>

namespace zerin::native {

NativeSpkKernelHandle::NativeSpkKernelHandle(std::string path, std::uint64_t cache_limit)
    : DafKernelHandle(std::move(path), cache_limit, "native SPK kernel handle is closed") {
    const DafCatalog& daf = catalog();
    const bool spk_id = daf.locidw == "DAF/SPK" || daf.locidw == "NAIF/DAF";
    if (!spk_id || daf.nd != 2 || daf.ni != 6) {
        throw std::runtime_error("native SPK handle requires a DAF/SPK ND=2 NI=6 kernel");
    }
}

SpkSegmentEvaluatorPtr NativeSpkKernelHandle::segment_evaluator(std::int32_t start_i,
                                                                std::int32_t end_i,
                                                                std::int32_t data_type) {
    return segment_evaluator(SegmentKey{start_i, end_i, data_type});
}

SpkSegmentEvaluatorPtr NativeSpkKernelHandle::segment_evaluator(const SegmentKey& key) {
    // Rows stay in file order: no reversal pass over the payload on a miss.
    return cached_segment(key);
}

Vec3Array NativeSpkKernelHandle::segment_position(const SegmentKey& key, double jd, double jd2) {
    return segment_evaluator(key)->position(jd, jd2);
}

PositionVelocity NativeSpkKernelHandle::segment_position_and_velocity(const SegmentKey& key,
                                                                      double jd, double jd2) {
    return segment_evaluator(key)->position_and_velocity(jd, jd2);
}

std::vector<PositionVelocity> NativeSpkKernelHandle::batch_segment_position_and_velocity(
    const std::vector<SegmentKey>& specs, double jd, double jd2) {
    std::vector<PositionVelocity> out;
    out.reserve(specs.size());
    for (const SegmentKey& key : specs) {
        out.push_back(segment_position_and_velocity(key, jd, jd2));
    }
    return out;
}

std::vector<Vec3Array> NativeSpkKernelHandle::batch_segment_position_requests(
    const std::vector<SegmentRequest>& requests) {
    std::vector<Vec3Array> out;
    out.reserve(requests.size());
    for (const SegmentRequest& request : requests) {
        out.push_back(segment_position(request.key, request.jd, request.jd2));
    }
    return out;
}

NativeSpkKernelHandlePtr open_spk_kernel(const std::string& path) {
    return open_spk_kernel(path, segment_cache_limit_from_environment());
}

NativeSpkKernelHandlePtr open_spk_kernel(const std::string& path, std::uint64_t cache_limit) {
    return std::make_shared<NativeSpkKernelHandle>(path, cache_limit);
}

}  // namespace zerin::native
