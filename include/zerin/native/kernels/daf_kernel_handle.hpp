// What the SPK and PCK kernel handles share: the open DAF file and its
// catalog, the closed flag, and the cache of segment evaluators built from
// the file, with one mutex over the mutable parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "zerin/native/kernels/daf.hpp"
#include "zerin/native/kernels/segment_cache.hpp"
#include "zerin/native/kernels/spk_segment.hpp"

namespace zerin::native {

// Locking: `mutex_` guards the file, the closed flag and the cache. A cache
// miss reads the segment's payload while holding it; evaluation always runs
// after it is released, on the evaluator's own immutable data. Callers from
// Python release the interpreter lock before calling in, so this mutex is
// never held by a thread that waits for the interpreter lock. The path and
// the catalog are read once at opening and never change: they are read
// without the mutex.
class DafKernelHandle {
public:
    DafKernelHandle(const DafKernelHandle&) = delete;
    DafKernelHandle& operator=(const DafKernelHandle&) = delete;

    // Drops every cached evaluator and closes the file; later fetches fail.
    // Evaluators handed out earlier stay usable. A second call does nothing.
    void close();
    // Number of cached segment evaluators.
    std::size_t cache_size() const;
    // Fixed at opening: read without the mutex.
    std::uint64_t cache_limit() const { return cache_.limit(); }
    const DafCatalog& catalog() const { return catalog_; }
    const std::string& path() const { return path_; }

protected:
    // Opens `path` and reads its DAF catalog (std::runtime_error "unable to
    // open DAF file" or the DAF container messages). closed_message is the
    // std::runtime_error text of a fetch after close().
    DafKernelHandle(std::string path, std::uint64_t cache_limit, const char* closed_message);
    ~DafKernelHandle() = default;

    // The evaluator of the segment `key`, from the cache or built from the
    // open file with rows kept in file order (build_segment_evaluator) and
    // cached. The coverage is `coverage` when given, otherwise the catalog's
    // (find_segment_coverage). Throws closed_message after close(); the
    // failures of the coverage lookup, the payload readers and the
    // evaluator's construction leave the cache as it was.
    SpkSegmentEvaluatorPtr cached_segment(const SegmentKey& key,
                                          const SegmentCoverage* coverage = nullptr);

private:
    const std::string path_;
    RawFile file_;
    const DafCatalog catalog_;
    const char* const closed_message_;
    mutable std::mutex mutex_;
    bool closed_ = false;
    SegmentEvaluatorCache cache_;
};

}  // namespace zerin::native
