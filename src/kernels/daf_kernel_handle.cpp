// The part of the SPK and PCK kernel handles that is the same for both: the
// open file, its catalog, the closed flag and the segment evaluator cache.
#include "zerin/native/kernels/daf_kernel_handle.hpp"

#include <stdexcept>
#include <utility>
#include <vector>

namespace zerin::native {

DafKernelHandle::DafKernelHandle(std::string path, std::uint64_t cache_limit,
                                 const char* closed_message)
    : path_(std::move(path)),
      file_(path_),
      catalog_(read_daf(file_)),
      closed_message_(closed_message),
      cache_(cache_limit) {}

SpkSegmentEvaluatorPtr DafKernelHandle::cached_segment(const SegmentKey& key,
                                                       const SegmentCoverage* coverage) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) {
        throw std::runtime_error(closed_message_);
    }
    if (SpkSegmentEvaluatorPtr cached = cache_.find(key)) {
        return cached;
    }
    const SegmentCoverage span = coverage != nullptr
                                     ? *coverage
                                     : find_segment_coverage(catalog_, key.start_i, key.end_i,
                                                             key.data_type);
    SpkSegmentEvaluatorPtr built = build_segment_evaluator(
        file_, span, key.start_i, key.end_i, catalog_.little_endian, key.data_type, true);
    cache_.insert(key, built);
    return built;
}

void DafKernelHandle::close() {
    std::vector<SpkSegmentEvaluatorPtr> released;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) {
            return;
        }
        released = cache_.take_all();
        file_.close();
        closed_ = true;
    }
    // The evaluators (and their payloads, unless a caller still shares them)
    // are freed here, after the mutex is released.
}

std::size_t DafKernelHandle::cache_size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cache_.size();
}

}  // namespace zerin::native
