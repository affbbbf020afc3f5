// SPK kernel handle: one open SPK file, its DAF catalog, and a bounded LRU
// cache of segment evaluators keyed by (start_i, end_i, data_type).
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "zerin/native/kernels.hpp"

namespace zerin::native {

std::size_t SegmentKeyHash::operator()(const SegmentKey& key) const noexcept {
    // Pack the addresses into one word, fold in the type, then the splitmix64
    // finaliser so that neighbouring segments spread over the buckets.
    std::uint64_t h = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.start_i)) << 32) |
                      static_cast<std::uint32_t>(key.end_i);
    h ^= static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.data_type)) *
         0x9E3779B97F4A7C15ULL;
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBULL;
    h ^= h >> 31;
    return static_cast<std::size_t>(h);
}

std::uint64_t parse_segment_cache_limit(const char* text) {
    if (text == nullptr || *text == '\0') {
        return kDefaultSegmentCacheLimit;
    }
    char* end = nullptr;
    // strtoull wraps a leading minus sign modulo 2^64 and saturates at
    // ULLONG_MAX on overflow; both are taken as they come.
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0') {
        return kDefaultSegmentCacheLimit;
    }
    return static_cast<std::uint64_t>(value);
}

std::uint64_t segment_cache_limit_from_environment() {
    return parse_segment_cache_limit(std::getenv("ZERIN_NATIVE_SEGMENT_CACHE_MAX"));
}

// ---------------------------------------------------------------------------
// SegmentEvaluatorCache

SpkSegmentEvaluatorPtr SegmentEvaluatorCache::find(const SegmentKey& key) {
    const auto found = entries_.find(key);
    if (found == entries_.end()) {
        return nullptr;
    }
    if (found->second.position != lru_.begin()) {
        lru_.splice(lru_.begin(), lru_, found->second.position);
    }
    return found->second.evaluator;
}

void SegmentEvaluatorCache::insert(const SegmentKey& key, SpkSegmentEvaluatorPtr evaluator) {
    if (limit_ == 0) {
        return;
    }
    const auto found = entries_.find(key);
    if (found != entries_.end()) {
        found->second.evaluator = std::move(evaluator);
        lru_.splice(lru_.begin(), lru_, found->second.position);
        return;
    }
    lru_.push_front(key);
    try {
        entries_.emplace(key, Entry{std::move(evaluator), lru_.begin()});
    } catch (...) {
        lru_.pop_front();
        throw;
    }
    // The new key is at the front and the limit is at least 1, so the back
    // is always an older entry.
    while (entries_.size() > limit_) {
        entries_.erase(lru_.back());
        lru_.pop_back();
    }
}

std::vector<SpkSegmentEvaluatorPtr> SegmentEvaluatorCache::take_all() {
    std::vector<SpkSegmentEvaluatorPtr> out;
    out.reserve(entries_.size());
    for (const SegmentKey& key : lru_) {
        out.push_back(std::move(entries_.at(key).evaluator));
    }
    entries_.clear();
    lru_.clear();
    return out;
}

// ---------------------------------------------------------------------------
// NativeSpkKernelHandle

NativeSpkKernelHandle::NativeSpkKernelHandle(std::string path, std::uint64_t cache_limit)
    : path_(std::move(path)), file_(path_), catalog_(read_daf(file_)), cache_(cache_limit) {
    const bool spk_id = catalog_.locidw == "DAF/SPK" || catalog_.locidw == "NAIF/DAF";
    if (!spk_id || catalog_.nd != 2 || catalog_.ni != 6) {
        throw std::runtime_error("native SPK handle requires a DAF/SPK ND=2 NI=6 kernel");
    }
}

SpkSegmentEvaluatorPtr NativeSpkKernelHandle::segment_evaluator(std::int32_t start_i,
                                                                std::int32_t end_i,
                                                                std::int32_t data_type) {
    return segment_evaluator(SegmentKey{start_i, end_i, data_type});
}

SpkSegmentEvaluatorPtr NativeSpkKernelHandle::segment_evaluator(const SegmentKey& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) {
        throw std::runtime_error("native SPK kernel handle is closed");
    }
    if (SpkSegmentEvaluatorPtr cached = cache_.find(key)) {
        return cached;
    }
    // Rows stay in file order: no reversal pass over the payload on a miss.
    SpkSegmentEvaluatorPtr built =
        build_spk_segment_evaluator(file_, catalog_, key.start_i, key.end_i,
                                    catalog_.little_endian, key.data_type, true);
    cache_.insert(key, built);
    return built;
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

void NativeSpkKernelHandle::close() {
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

bool NativeSpkKernelHandle::is_closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

std::size_t NativeSpkKernelHandle::cache_size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cache_.size();
}

NativeSpkKernelHandlePtr open_spk_kernel(const std::string& path) {
    return open_spk_kernel(path, segment_cache_limit_from_environment());
}

NativeSpkKernelHandlePtr open_spk_kernel(const std::string& path, std::uint64_t cache_limit) {
    return std::make_shared<NativeSpkKernelHandle>(path, cache_limit);
}

}  // namespace zerin::native
