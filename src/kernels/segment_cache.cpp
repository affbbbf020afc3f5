// Segment keys, the segment cache limit from the environment, and the
// bounded LRU cache of segment evaluators.
#include "zerin/native/kernels/segment_cache.hpp"

#include <cstdlib>
#include <utility>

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

}  // namespace zerin::native
