// Segment keys and the bounded LRU cache of segment evaluators kept by the
// kernel handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

#include "zerin/native/kernels/spk_segment.hpp"

namespace zerin::native {

// Names one SPK segment by the first and last DAF word address of its array
// and its SPK data type, as its summary gives them.
struct SegmentKey {
    std::int32_t start_i = 0;
    std::int32_t end_i = 0;
    std::int32_t data_type = 0;

    friend bool operator==(const SegmentKey& a, const SegmentKey& b) {
        return a.start_i == b.start_i && a.end_i == b.end_i && a.data_type == b.data_type;
    }
    friend bool operator!=(const SegmentKey& a, const SegmentKey& b) { return !(a == b); }
};

struct SegmentKeyHash {
    std::size_t operator()(const SegmentKey& key) const noexcept;
};

constexpr std::uint64_t kDefaultSegmentCacheLimit = 16;

// The segment cache limit named by the text of ZERIN_NATIVE_SEGMENT_CACHE_MAX.
// Null or empty: 16. Otherwise strtoull in base 10: no digit consumed, or any
// character left after the number, gives 16; else the converted value, with
// strtoull's own rules (leading white space and a sign accepted, "-n" wraps
// modulo 2^64, values beyond 64 bits saturate at UINT64_MAX). 0 turns the
// cache off.
std::uint64_t parse_segment_cache_limit(const char* text);
// parse_segment_cache_limit(getenv("ZERIN_NATIVE_SEGMENT_CACHE_MAX")).
std::uint64_t segment_cache_limit_from_environment();

// At most `limit` segment evaluators, most recently used first. Not
// synchronised: the owner serialises every call. A hit costs one hash lookup
// and one list splice; nothing is ever sized from the limit, so a limit near
// UINT64_MAX is as cheap as 16.
class SegmentEvaluatorCache {
public:
    explicit SegmentEvaluatorCache(std::uint64_t limit) : limit_(limit) {}

    // The cached evaluator, now the most recently used, or null on a miss.
    SpkSegmentEvaluatorPtr find(const SegmentKey& key);
    // Stores the evaluator as the most recently used one, then evicts from
    // the least recently used end until at most `limit` entries remain; the
    // new entry itself is never evicted. With limit 0 nothing is stored.
    // On a failure (memory) the cache is unchanged.
    void insert(const SegmentKey& key, SpkSegmentEvaluatorPtr evaluator);
    // Moves every evaluator out (most recently used first), leaving the cache empty.
    std::vector<SpkSegmentEvaluatorPtr> take_all();

    std::size_t size() const { return entries_.size(); }
    std::uint64_t limit() const { return limit_; }

private:
    struct Entry {
        SpkSegmentEvaluatorPtr evaluator;
        std::list<SegmentKey>::iterator position;
    };

    const std::uint64_t limit_;
    std::list<SegmentKey> lru_;
    std::unordered_map<SegmentKey, Entry, SegmentKeyHash> entries_;
};

}  // namespace zerin::native
