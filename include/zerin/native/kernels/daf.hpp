// The NAIF DAF container: raw positioned file reads, byte order, records,
// words and the summary catalog.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace zerin::native {

// A file opened read-only as raw bytes, closed by the destructor (or close()).
// Reads are positioned (no shared file offset), so concurrent reads of one
// RawFile are safe.
class RawFile {
public:
    // Throws std::invalid_argument "DAF file path contains an embedded null
    // byte" for such a path, and std::runtime_error "unable to open DAF
    // file" when the path cannot be opened for reading or names something
    // other than a regular file (opened non-blocking, so a FIFO never waits).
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

// The fields of a segment descriptor in the SPK and binary PCK layout
// (ND = 2): the coverage (the two doubles, seconds past J2000 TDB) and the
// integers in stored order, one per field given. The summary must hold two
// doubles and at least as many integers as fields (std::out_of_range
// otherwise).
void unpack_descriptor(const DafSummary& summary, double& start_et, double& end_et,
                       std::initializer_list<std::int32_t*> ints);

// Parses the file record and walks the summary chain (at most 1,000,000
// summary records). Throws std::runtime_error with the container messages
// ("file is not a recognized DAF kernel", "unsupported DAF format marker",
// "invalid DAF summary record control values", ...).
DafCatalog read_daf(const RawFile& file);
// Opens the path, parses it as above and closes it on every path.
DafCatalog read_daf(const std::string& path);

}  // namespace zerin::native
