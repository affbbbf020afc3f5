// Ephemeris kernels: Chebyshev records and ChebyshevEvaluator, the NAIF DAF
// container reader, SPK segment payloads and evaluators (types 2, 3 and 13),
// the SPK kernel handle with its segment cache, and the PCK kernel handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>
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

// One position request: a segment and the TDB epoch jd + jd2.
struct SegmentRequest {
    SegmentKey key;
    double jd = 0.0;
    double jd2 = 0.0;
};

// An SPK file kept open with a bounded LRU cache of its segment evaluators.
//
// Locking: `mutex_` guards the file, the closed flag and the cache. A cache
// miss reads the segment's payload while holding it; evaluation always runs
// after it is released, on the evaluator's own immutable data, so any number
// of threads may evaluate segments of one handle at once. Callers from Python
// release the interpreter lock before calling in, so this mutex is never held
// by a thread that waits for the interpreter lock.
class NativeSpkKernelHandle {
public:
    // Opens `path` and reads its DAF catalog. Throws std::runtime_error
    // "unable to open DAF file", the DAF container messages, or "native SPK
    // handle requires a DAF/SPK ND=2 NI=6 kernel" when the ID word is neither
    // "DAF/SPK" nor "NAIF/DAF" or the summaries are not ND = 2, NI = 6.
    NativeSpkKernelHandle(std::string path, std::uint64_t cache_limit);
    NativeSpkKernelHandle(const NativeSpkKernelHandle&) = delete;
    NativeSpkKernelHandle& operator=(const NativeSpkKernelHandle&) = delete;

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

    // Each item in order; the first failure ends the call (evaluators built
    // for earlier items stay cached).
    std::vector<PositionVelocity> batch_segment_position_and_velocity(
        const std::vector<SegmentKey>& specs, double jd, double jd2);
    std::vector<Vec3Array> batch_segment_position_requests(
        const std::vector<SegmentRequest>& requests);

    // Drops every cached evaluator and closes the file; later fetches fail.
    // Evaluators handed out earlier stay usable. A second call does nothing.
    void close();
    bool is_closed() const;
    std::size_t cache_size() const;
    // Fixed at opening: read without the mutex.
    std::uint64_t cache_limit() const { return cache_.limit(); }
    // Read once at opening and never changed: safe without the mutex.
    const DafCatalog& catalog() const { return catalog_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    RawFile file_;
    DafCatalog catalog_;
    mutable std::mutex mutex_;
    bool closed_ = false;
    SegmentEvaluatorCache cache_;
};

using NativeSpkKernelHandlePtr = std::shared_ptr<NativeSpkKernelHandle>;

// A new handle on `path` whose cache limit comes from the environment.
NativeSpkKernelHandlePtr open_spk_kernel(const std::string& path);


// ---- PCK kernel handle ----

// One summary of a binary PCK, validated at opening.
struct PckSegment {
    std::string name;
    double start_et = 0.0;  // coverage, seconds past J2000 TDB
    double end_et = 0.0;
    std::int32_t frame_class_id = 0;
    std::int32_t inertial_frame = 0;  // 1 (J2000) after validation
    std::int32_t data_type = 0;       // 2 after validation
    std::int32_t start_i = 0;
    std::int32_t end_i = 0;
};

// The matrix taking J2000 vectors to the body-fixed frame whose orientation
// is given by the PCK Euler angles (phi, delta, w) in radians:
// R = R3(w) R1(delta) R3(phi), written out element by element.
Mat3 pck_euler_rotation(const Vec3Array& angles);

// A binary PCK (type 2 segments relative to J2000) kept open. Each segment's
// Chebyshev evaluator is built on first use and kept until close(). The
// catalog and segment list never change after opening and are read without
// locking; `mutex_` guards the file, the closed flag and the cache, and is
// never held while an evaluator runs.
class NativePckKernelHandle {
public:
    // Opens and validates `path`; throws std::runtime_error "unable to open
    // DAF file", the DAF container messages, or the PCK layout messages.
    explicit NativePckKernelHandle(std::string path);
    NativePckKernelHandle(const NativePckKernelHandle&) = delete;
    NativePckKernelHandle& operator=(const NativePckKernelHandle&) = delete;

    // Smallest start and largest end over the segments of the class, as TDB
    // Julian dates (gaps included). Throws std::invalid_argument "PCK frame
    // class ID is not present in the kernel".
    std::pair<double, double> coverage(std::int32_t frame_class_id) const;

    // The three Euler angles (radians, stored order) of the latest segment in
    // the file whose class matches and whose coverage holds the epoch.
    // Throws std::invalid_argument "PCK evaluation epoch must be finite JD
    // TDB", std::out_of_range "PCK epoch is outside descriptor coverage",
    // std::runtime_error "native PCK kernel handle is closed" or "PCK type 2
    // evaluation produced non-finite Euler angles".
    Vec3Array euler_angles(double jd_tdb, std::int32_t frame_class_id);
    // pck_euler_rotation of euler_angles.
    Mat3 rotation_matrix(double jd_tdb, std::int32_t frame_class_id);

    // Drops the cached evaluators and closes the file. A second call does nothing.
    void close();
    bool is_closed() const;
    std::size_t segment_cache_size() const;
    const DafCatalog& catalog() const { return catalog_; }
    const std::vector<PckSegment>& segments() const { return segments_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    RawFile file_;
    DafCatalog catalog_;
    std::vector<PckSegment> segments_;
    mutable std::mutex mutex_;
    bool closed_ = false;
    // Keyed by (start_i, end_i, 2): every segment is of type 2.
    std::unordered_map<SegmentKey, SpkSegmentEvaluatorPtr, SegmentKeyHash> segment_cache_;
};

using NativePckKernelHandlePtr = std::shared_ptr<NativePckKernelHandle>;

NativePckKernelHandlePtr open_pck_kernel(const std::string& path);


}  // namespace zerin::native
