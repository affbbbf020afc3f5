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

// A Chebyshev record is `components` rows of n coefficients, rows
// `row_stride` doubles apart. In the record layout every row holds the
// highest degree first: row[0] multiplies T(n-1) and row[n-1] multiplies T0.
// The *_file_order kernels take rows as SPK files store them (T0 first) and
// read them from the last coefficient to the first with the same arithmetic,
// so both layouts give bit-identical results.
//
// Scalar arithmetic (Clenshaw, t2 = s + s, b1 = b2 = d1 = d2 = 0; for each
// coefficient c from the highest degree down to T1):
//   d = (b1 + b1) + (t2*d1 - d2);  b = (t2*b1 + c) - b2
//   value = (s*b1 + c0) - b2;      derivative d/ds = (s*d1 + b1) - d2
// and for n == 1: value = c0 + 0*s, derivative 0.
// The vectorised kernel (three components in one AVX2 register) groups the
// same recurrence differently and may differ in the last bits:
//   b = (t2*b1 - b2) + c;  value = (s*b1 - b2) + c0;  derivative = b1 + (s*d1 - d2)

enum class ChebyshevPath {
    // Always the scalar recurrence.
    scalar,
    // The vectorised kernel when components == 3 and runtime_avx2_available(),
    // otherwise the scalar recurrence.
    automatic,
};

// values[i] = value of row i at s, for i < components.
void chebyshev_values(const double* record, std::size_t row_stride, std::size_t n,
                      std::size_t components, double s, double* values,
                      ChebyshevPath path = ChebyshevPath::automatic);
// Values and unscaled d/ds of every row; `derivatives` may be null (values only).
void chebyshev_values_and_derivatives(const double* record, std::size_t row_stride,
                                      std::size_t n, std::size_t components, double s,
                                      double* values, double* derivatives,
                                      ChebyshevPath path = ChebyshevPath::automatic);
// The same operations on rows stored T0 first.
void chebyshev_values_file_order(const double* record, std::size_t row_stride, std::size_t n,
                                 std::size_t components, double s, double* values,
                                 ChebyshevPath path = ChebyshevPath::automatic);
void chebyshev_values_and_derivatives_file_order(const double* record, std::size_t row_stride,
                                                 std::size_t n, std::size_t components,
                                                 double s, double* values, double* derivatives,
                                                 ChebyshevPath path = ChebyshevPath::automatic);

// Payload checks shared by every evaluator over a Chebyshev payload, in this
// order, each throwing std::invalid_argument with class_name followed by:
//   ": init and interval must be finite with interval > 0"
//   ": component count exceeds the six-value result vessel"   (component_count > 6)
//   ": invalid payload dimensions"          (a zero count, or the product overflows 64 bits)
//   ": coefficient payload size does not match dimensions"
//   ": coefficients must be finite"
void validate_chebyshev_payload(const char* class_name, double init, double intlen,
                                std::uint64_t record_count, std::uint64_t component_count,
                                std::uint64_t coefficient_count,
                                const std::vector<double>& coefficients);

// A series of records of one shape in the record layout (highest degree
// first), record after record, row after row.
struct ChebyshevSeriesView {
    const double* coefficients = nullptr;
    std::size_t record_count = 0;
    std::size_t component_count = 0;
    std::size_t coefficient_count = 0;
};

// One record at s. Without `derivatives` the scalar values-only recurrence
// runs; with it, the automatic path, each derivative multiplied by
// derivative_scale afterwards.
void evaluate_chebyshev_record(const double* record, std::size_t components, std::size_t n,
                               double s, double derivative_scale, double* values,
                               double* derivatives);

// Record `record_index` of the series, as evaluate_chebyshev_record. Throws
// std::runtime_error "Series evaluator record index is out of range".
void evaluate_chebyshev_series_record(const ChebyshevSeriesView& series,
                                      std::int32_t record_index, double s,
                                      double derivative_scale, double* values,
                                      double* derivatives);

// Results of a bulk workload: request after request, component_count values
// each; `rates` is filled only when rates were asked for.
struct ChebyshevBulkResult {
    std::vector<double> values;
    std::vector<double> rates;
};

// Request k evaluates record record_indices[k] at s_values[k], its derivatives
// (with need_rates) scaled by derivative_scales[k]. Throws std::runtime_error
// "Bulk evaluator workload arrays must have matching length" and, at the
// first bad request, "Bulk evaluator record index is out of range".
ChebyshevBulkResult evaluate_chebyshev_bulk(const ChebyshevSeriesView& series,
                                            const std::vector<std::int32_t>& record_indices,
                                            const std::vector<double>& s_values,
                                            const std::vector<double>& derivative_scales,
                                            bool need_rates);

// Evaluator over a whole Chebyshev payload held in memory. Epochs are TDB
// Julian dates; `init` and `intlen` are seconds past J2000. The state holds
// the values of the component rows (no derivative is taken); components past
// component_count are 0.
class ChebyshevEvaluator final : public IEvaluator {
public:
    // Copies and validates the payload (validate_chebyshev_payload with the
    // class name "ChebyshevEvaluator").
    ChebyshevEvaluator(double init, double intlen, std::uint64_t record_count,
                       std::uint64_t component_count, std::uint64_t coefficient_count,
                       std::vector<double> coefficients);

    double init() const { return init_; }
    double intlen() const { return intlen_; }
    std::uint64_t record_count() const { return record_count_; }
    std::uint64_t component_count() const { return component_count_; }
    std::uint64_t coefficient_count() const { return coefficient_count_; }

protected:
    // Throws std::invalid_argument "ChebyshevEvaluator epoch is outside
    // payload coverage" outside [init, init + record_count*intlen] seconds.
    StateVector compute(double t) override;

private:
    double init_;
    double intlen_;
    std::uint64_t record_count_;
    std::uint64_t component_count_;
    std::uint64_t coefficient_count_;
    std::vector<double> coefficients_;
};


// ---- DAF container ----

// A file opened read-only as raw bytes, closed by the destructor (or close()).
// Reads are positioned (no shared file offset), so concurrent reads of one
// RawFile are safe.
class RawFile {
public:
    // Throws std::runtime_error "unable to open DAF file" when the path cannot
    // be opened for reading or names something other than a regular file.
    explicit RawFile(const std::string& path);
    ~RawFile();
    RawFile(RawFile&& other) noexcept;
    RawFile& operator=(RawFile&& other) noexcept;
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    bool is_open() const { return fd_ >= 0; }
    void close() noexcept;
    // Size in bytes when the file was opened.
    std::uint64_t size() const { return size_; }

    // True when [offset, offset + count) lies inside the file as opened.
    bool contains(std::int64_t offset, std::uint64_t count) const;

    // Reads exactly `count` bytes starting at byte `offset` into dst. A negative
    // or unrepresentable offset, or a closed file, throws std::runtime_error
    // seek_message; fewer bytes than asked throws read_message.
    void read_exact(std::int64_t offset, void* dst, std::size_t count,
                    const char* seek_message, const char* read_message) const;

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Byte-order conversion of values stored in a DAF file.
double daf_double(const unsigned char* bytes, bool little_endian);
std::uint32_t daf_uint32(const unsigned char* bytes, bool little_endian);
std::int32_t daf_int32(const unsigned char* bytes, bool little_endian);

// DAF files are 1024-byte records numbered from 1 and 8-byte words numbered
// from 1: record k starts at byte (k - 1) * 1024, word a at byte (a - 1) * 8.
constexpr std::size_t kDafRecordBytes = 1024;
using DafRecord = std::array<unsigned char, kDafRecordBytes>;

// Record k of the file. Throws std::runtime_error "failed to seek DAF record"
// (k == 0) or "failed to read full DAF record" (short read).
DafRecord read_daf_record(const RawFile& file, std::uint64_t k);

// `count` doubles starting at word address `word`, converted to host order.
// The range is checked against the file size before anything is allocated:
// a word address below 1 throws seek_message, a range past the end of the
// file throws read_message (both std::runtime_error).
std::vector<double> read_daf_words(const RawFile& file, std::int64_t word, std::uint64_t count,
                                   bool little_endian, const char* seek_message,
                                   const char* read_message);

struct DafSummary {
    std::string name;                 // blanks trimmed at both ends
    std::vector<double> doubles;      // ND values
    std::vector<std::int32_t> ints;   // NI values
    // SPK-shaped summaries (ND = 2, NI = 6) only; 0 otherwise.
    double start_et = 0.0;  // coverage, seconds past J2000 TDB
    double end_et = 0.0;
    std::int32_t target = 0;
    std::int32_t center = 0;
    std::int32_t frame = 0;
    std::int32_t data_type = 0;
    std::int32_t start_i = 0;  // first and last word address of the array
    std::int32_t end_i = 0;
};

struct DafCatalog {
    std::string locidw;  // ID word without trailing blanks
    std::string locfmt;  // "LTL-IEEE" or "BIG-IEEE"
    std::uint32_t nd = 0;
    std::uint32_t ni = 0;
    std::uint32_t fward = 0;
    std::uint32_t bward = 0;
    std::uint32_t free = 0;
    bool little_endian = true;
    std::vector<DafSummary> summaries;  // chain order, then record order
};

// Parses the file record and walks the summary chain (at most 1,000,000
// summary records). Throws std::runtime_error with the container messages
// ("file is not a recognized DAF kernel", "unsupported DAF format marker",
// "invalid DAF summary record control values", ...).
DafCatalog read_daf(const RawFile& file);
// Opens the path, parses it as above and closes it on every path.
DafCatalog read_daf(const std::string& path);


// ---- SPK segments (types 2, 3, 13) ----

// Types 2 and 3: N records of RSIZE doubles (MID, RADIUS, then the
// coefficients of each component, T0 first), followed by INIT, INTLEN, RSIZE
// and N at words end_i - 3 .. end_i.
struct ChebyshevPayload {
    double init = 0.0;    // seconds past J2000
    double intlen = 0.0;  // seconds
    std::int32_t rsize = 0;
    std::int32_t record_count = 0;
    std::int32_t component_count = 0;    // 3 for type 2, 6 for type 3
    std::int32_t coefficient_count = 0;  // (RSIZE - 2) / component_count
    // record after record, row after row; rows T0 first, or highest degree
    // first when read with reverse_rows.
    std::vector<double> coefficients;
};

// Type 13: N states (km, km/s), N epochs, the epoch directory, the window
// word and N.
struct Type13Payload {
    std::int32_t state_count = 0;
    std::int32_t window_size = 0;
    std::vector<double> states;     // 6 x N, row by row: value j of state i at j*N + i
    std::vector<double> epochs_jd;  // seconds / 86400.0 + 2451545.0
};

// Reads a type 2 or 3 segment from an open file. Throws std::runtime_error
// with the payload messages ("only SPK type 2 and type 3 payloads are
// supported", "invalid SPK record sizing in segment payload", ...).
ChebyshevPayload read_chebyshev_payload(const RawFile& file, std::int32_t start_i,
                                        std::int32_t end_i, bool little_endian,
                                        std::int32_t data_type, bool reverse_rows);

// Reads a type-13 segment; the path form opens and closes the file itself.
Type13Payload read_type13_payload(const RawFile& file, std::int32_t start_i, std::int32_t end_i,
                                  bool little_endian);
Type13Payload read_type13_payload(const std::string& path, std::int32_t start_i,
                                  std::int32_t end_i, bool little_endian);

struct SegmentCoverage {
    double start_jd = 0.0;
    double end_jd = 0.0;
};

// Coverage (TDB Julian dates) of the first summary naming this segment.
// Throws std::invalid_argument "SPK segment payload has no matching
// descriptor coverage" or "SPK descriptor coverage is invalid".
SegmentCoverage find_segment_coverage(const DafCatalog& catalog, std::int32_t start_i,
                                      std::int32_t end_i, std::int32_t data_type);

// Type-13 payload checks, in order, each std::invalid_argument with `name`
// followed by ": window must be in [1, epoch_count]", ": states must contain
// six rows per epoch", ": epochs must be finite and strictly increasing",
// ": states must be finite".
void validate_type13_payload(const std::string& name, const std::vector<double>& epochs_jd,
                             const std::vector<double>& states, std::uint64_t window_size);

// Hermite interpolation over `window_size` consecutive states (each node
// doubled, position and velocity both matched) at the TDB Julian date t.
// states: 6 x state_count row by row (km, km/s). Result: km and km/day.
// Throws std::invalid_argument when t is not finite or the window is not in
// [1, state_count].
StateVector interpolate_type13(const double* epochs_jd, const double* states,
                               std::size_t state_count, std::size_t window_size, double t);

// One interpolation over caller data: states given as state_rows rows of
// state_cols values must be 6 x epoch_count (std::invalid_argument "Type13
// states must have shape (6, epoch_count)"), then the type-13 checks with the
// name "spk_type13_record"; a negative window fails the window check.
StateVector spk_type13_record(const std::vector<double>& epochs_jd,
                              const std::vector<double>& states, std::size_t state_rows,
                              std::size_t state_cols, std::int64_t window_size, double jd);

using Vec3Array = std::array<double, 3>;

struct PositionVelocity {
    Vec3Array position{};
    Vec3Array velocity{};  // km/day
};

struct ChebyshevMetadata {
    double init = 0.0;
    double intlen = 0.0;
    std::uint64_t record_count = 0;
    std::uint64_t component_count = 0;
    std::uint64_t coefficient_count = 0;
};

// Evaluator over one SPK segment held in memory. Epochs are TDB Julian dates;
// positions in km, velocities in km/day. Immutable after construction.
class SpkSegmentEvaluator final : public IEvaluator {
public:
    // Types 2 and 3. rows_in_file_order: rows stored T0 first (as in the file)
    // rather than highest degree first.
    SpkSegmentEvaluator(std::int32_t data_type, bool rows_in_file_order,
                        std::uint64_t record_count, std::uint64_t component_count,
                        std::uint64_t coefficient_count, double start_jd, double end_jd,
                        double init, double intlen, std::vector<double> coefficients);
    // Type 13.
    SpkSegmentEvaluator(std::vector<double> epochs_jd, std::vector<double> states,
                        std::uint64_t window_size, double start_jd, double end_jd);

    // The epoch is jd + jd2; Chebyshev segments convert the two parts apart.
    PositionVelocity position_and_velocity(double jd, double jd2) const;
    // Values only: no derivative recurrence.
    Vec3Array position(double jd, double jd2) const;

    std::int32_t data_type() const { return data_type_; }
    bool rows_in_file_order() const { return rows_in_file_order_; }
    double start_jd() const { return start_jd_; }
    double end_jd() const { return end_jd_; }

    // Types 2 and 3 only: std::invalid_argument "Chebyshev metadata requires
    // an SPK type 2 or 3 segment".
    ChebyshevMetadata chebyshev_metadata() const;
    // `count` records from `first`, each component row T0 first, flat
    // (count x component_count x coefficient_count). 1 <= count <= 256;
    // otherwise std::invalid_argument "invalid bounded Chebyshev record selection".
    std::vector<double> chebyshev_records(std::int64_t first, std::int64_t count) const;

protected:
    StateVector compute(double t) override;

private:
    // "SPK evaluator epoch is outside descriptor coverage" unless jd + jd2 is
    // finite and inside [start_jd, end_jd].
    void check_coverage(double jd, double jd2) const;
    // The record holding jd + jd2 and the normalised time s in [-1, 1];
    // "SPK evaluator record index is outside descriptor payload" past the
    // records.
    const double* select_record(double jd, double jd2, double& s) const;
    // Values (and d/ds when derivatives is not null) of every row of a record.
    void evaluate_rows(const double* record, double s, double* values, double* derivatives) const;

    std::int32_t data_type_;
    bool rows_in_file_order_ = false;
    double start_jd_;
    double end_jd_;
    double init_ = 0.0;
    double intlen_ = 0.0;
    std::uint64_t record_count_ = 0;
    std::uint64_t component_count_ = 0;
    std::uint64_t coefficient_count_ = 0;
    double velocity_scale_ = 0.0;  // 172800 / intlen: d/ds to km/day
    std::vector<double> coefficients_;
    std::vector<double> epochs_jd_;
    std::vector<double> states_;
    std::uint64_t window_size_ = 0;
};

using SpkSegmentEvaluatorPtr = std::shared_ptr<SpkSegmentEvaluator>;

// The evaluator of the segment (start_i, end_i, data_type) of an open SPK
// file whose catalog is given: coverage from the catalog, payload from the
// file (type 13 through read_type13_payload, types 2 and 3 through
// read_chebyshev_payload). rows_in_file_order chooses the Chebyshev storage.
SpkSegmentEvaluatorPtr build_spk_segment_evaluator(const RawFile& file, const DafCatalog& catalog,
                                                   std::int32_t start_i, std::int32_t end_i,
                                                   bool little_endian, std::int32_t data_type,
                                                   bool rows_in_file_order);

// Opens the file, reads its catalog and builds the evaluator of one segment
// with rows highest degree first; the file is closed on every path.
SpkSegmentEvaluatorPtr load_spk_segment_evaluator(const std::string& path, std::int32_t start_i,
                                                  std::int32_t end_i, bool little_endian,
                                                  std::int32_t data_type);

// Type-13 data supplied by the caller; compute is interpolate_type13.
class Type13Evaluator final : public IEvaluator {
public:
    // Validates with the name "Type13Evaluator".
    Type13Evaluator(std::vector<double> epochs_jd, std::vector<double> states,
                    std::uint64_t window_size);

protected:
    StateVector compute(double t) override;

private:
    std::vector<double> epochs_jd_;
    std::vector<double> states_;
    std::uint64_t window_size_;
};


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
// A new handle on `path` with the given cache limit.
NativeSpkKernelHandlePtr open_spk_kernel(const std::string& path, std::uint64_t cache_limit);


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
