// NAIF Double precision Array File (DAF) container: the file record, the
// doubly linked chain of summary and name records, and positioned reads of
// data words. Layout as in the NAIF "DAF Required Reading": 1024-byte records
// numbered from 1, 8-byte words numbered from 1, summaries of ND doubles and NI
// 32-bit integers packed into ND + ceil(NI / 2) words.
#include "zerin/native/kernels/daf.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace zerin::native {

namespace {

constexpr bool kHostLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Hard bound on the summary records of one chain; a corrupt or cyclic chain
// stops here without a set of visited records.
constexpr std::uint64_t kMaxSummaryRecords = 1000000;

// Bytes of the summary area of a summary record (after NEXT, PREV, NSUM).
constexpr std::uint64_t kSummaryAreaBytes = 1000;

template <typename T>
T load_ordered(const unsigned char* bytes, bool little_endian) {
    unsigned char buf[sizeof(T)];
    std::memcpy(buf, bytes, sizeof(T));
    if (little_endian != kHostLittleEndian) {
        for (std::size_t i = 0; i < sizeof(T) / 2; ++i) {
            std::swap(buf[i], buf[sizeof(T) - 1 - i]);
        }
    }
    T value;
    std::memcpy(&value, buf, sizeof(T));
    return value;
}

std::string trim_trailing_blanks(std::string s) {
    while (!s.empty() && s.back() == ' ') {
        s.pop_back();
    }
    return s;
}

std::string trim_blanks(const unsigned char* bytes, std::size_t n) {
    std::size_t first = 0;
    std::size_t last = n;
    while (first < last && bytes[first] == ' ') {
        ++first;
    }
    while (last > first && bytes[last - 1] == ' ') {
        --last;
    }
    return std::string(reinterpret_cast<const char*>(bytes) + first, last - first);
}

// NEXT and NSUM are stored as doubles; they must be whole, finite and within
// their bound (-0.0 compares equal to 0 and passes).
bool is_whole_in_range(double v, double upper) {
    return std::isfinite(v) && v >= 0.0 && v <= upper && std::floor(v) == v;
}

}  // namespace

// ---- RawFile ----

RawFile::RawFile(const std::string& path) {
    // open() would stop at the NUL and read a different file.
    if (path.find('\0') != std::string::npos) {
        throw std::invalid_argument("DAF file path contains an embedded null byte");
    }
    // O_NONBLOCK keeps a FIFO from blocking the open; only regular files pass.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throw std::runtime_error("unable to open DAF file");
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        throw std::runtime_error("unable to open DAF file");
    }
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(st.st_size);
}

RawFile::~RawFile() { close(); }

RawFile::RawFile(RawFile&& other) noexcept : fd_(other.fd_), size_(other.size_) {
    other.fd_ = -1;
    other.size_ = 0;
}

RawFile& RawFile::operator=(RawFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        size_ = other.size_;
        other.fd_ = -1;
        other.size_ = 0;
    }
    return *this;
}

void RawFile::close() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool RawFile::contains(std::int64_t offset, std::uint64_t count) const {
    if (offset < 0) {
        return false;
    }
    const auto off = static_cast<std::uint64_t>(offset);
    return off <= size_ && count <= size_ - off;
}

void RawFile::read_exact(std::int64_t offset, void* dst, std::size_t count,
                         const char* seek_message, const char* read_message) const {
    if (fd_ < 0 || offset < 0 ||
        static_cast<std::uint64_t>(offset) >
            static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        throw std::runtime_error(seek_message);
    }
    auto* out = static_cast<unsigned char*>(dst);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t chunk = std::min<std::size_t>(count - done, std::size_t{1} << 30);
        const ssize_t got = ::pread(fd_, out + done, chunk, static_cast<off_t>(offset) +
                                                                static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            throw std::runtime_error(read_message);
        }
        done += static_cast<std::size_t>(got);
    }
}

// ---- byte order ----

double daf_double(const unsigned char* bytes, bool little_endian) {
    return load_ordered<double>(bytes, little_endian);
}

std::uint32_t daf_uint32(const unsigned char* bytes, bool little_endian) {
    return load_ordered<std::uint32_t>(bytes, little_endian);
}

std::int32_t daf_int32(const unsigned char* bytes, bool little_endian) {
    return load_ordered<std::int32_t>(bytes, little_endian);
}

// ---- records and words ----

DafRecord read_daf_record(const RawFile& file, std::uint64_t k) {
    DafRecord record;
    const std::uint64_t max_record =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / kDafRecordBytes;
    if (k == 0 || k > max_record) {
        throw std::runtime_error("failed to seek DAF record");
    }
    file.read_exact(static_cast<std::int64_t>((k - 1) * kDafRecordBytes), record.data(),
                    record.size(), "failed to seek DAF record", "failed to read full DAF record");
    return record;
}

std::vector<double> read_daf_words(const RawFile& file, std::int64_t word, std::uint64_t count,
                                   bool little_endian, const char* seek_message,
                                   const char* read_message) {
    if (word < 1 || word > std::numeric_limits<std::int64_t>::max() / 8) {
        throw std::runtime_error(seek_message);
    }
    const std::int64_t offset = (word - 1) * 8;
    // Check the range against the file before allocating: a corrupt count
    // never drives a large allocation.
    if (count > file.size() / 8 || !file.contains(offset, count * 8)) {
        throw std::runtime_error(read_message);
    }
    std::vector<double> words(static_cast<std::size_t>(count));
    file.read_exact(offset, words.data(), words.size() * 8, seek_message, read_message);
    if (little_endian != kHostLittleEndian) {
        for (double& w : words) {
            w = load_ordered<double>(reinterpret_cast<const unsigned char*>(&w), little_endian);
        }
    }
    return words;
}

// ---- catalog ----

DafCatalog read_daf(const RawFile& file) {
    DafCatalog catalog;
    const DafRecord file_record = read_daf_record(file, 1);

    catalog.locidw =
        trim_trailing_blanks(std::string(reinterpret_cast<const char*>(file_record.data()), 8));
    if (catalog.locidw.empty()) {
        throw std::runtime_error("file is not a recognized DAF kernel");
    }
    const unsigned char* nd_bytes = file_record.data() + 8;
    if (catalog.locidw == "NAIF/DAF") {
        // Old-style files carry no reliable format marker; every SPK of that
        // era has ND = 2, which fixes the byte order.
        if (daf_uint32(nd_bytes, true) == 2) {
            catalog.little_endian = true;
        } else if (daf_uint32(nd_bytes, false) == 2) {
            catalog.little_endian = false;
        } else {
            throw std::runtime_error("unable to determine endianness for NAIF/DAF file");
        }
    } else {
        if (catalog.locidw.compare(0, 4, "DAF/") != 0) {
            throw std::runtime_error("file is not a recognized DAF kernel");
        }
        const std::string marker(reinterpret_cast<const char*>(file_record.data()) + 88, 8);
        if (marker == "LTL-IEEE") {
            catalog.little_endian = true;
        } else if (marker == "BIG-IEEE") {
            catalog.little_endian = false;
        } else {
            throw std::runtime_error("unsupported DAF format marker");
        }
    }
    catalog.locfmt = catalog.little_endian ? "LTL-IEEE" : "BIG-IEEE";

    const bool le = catalog.little_endian;
    catalog.nd = daf_uint32(file_record.data() + 8, le);
    catalog.ni = daf_uint32(file_record.data() + 12, le);
    catalog.fward = daf_uint32(file_record.data() + 76, le);
    catalog.bward = daf_uint32(file_record.data() + 80, le);
    catalog.free = daf_uint32(file_record.data() + 84, le);

    if (catalog.nd == 0 || catalog.ni == 0) {
        throw std::runtime_error("DAF summary format must contain double and integer components");
    }
    const std::uint64_t nd = catalog.nd;
    const std::uint64_t ni = catalog.ni;
    const std::uint64_t summary_bytes = 8 * (nd + (ni + 1) / 2);
    if (summary_bytes > kSummaryAreaBytes) {
        throw std::runtime_error("DAF summary format does not fit in a summary record");
    }
    const double max_nsum = static_cast<double>(kSummaryAreaBytes / summary_bytes);
    const bool spk_shaped = nd == 2 && ni == 6;

    // A chain that visits more summary records than the file holds records
    // must revisit one, and every later step repeats: it is cyclic. Stopping
    // there keeps a small corrupt file from replaying its summaries a million
    // times into memory.
    const std::uint64_t file_records = file.size() / kDafRecordBytes;

    std::uint64_t n = catalog.fward;
    for (std::uint64_t visited = 0; n != 0; ++visited) {
        if (visited >= kMaxSummaryRecords || visited >= file_records) {
            throw std::runtime_error("DAF summary record chain is cyclic or unbounded");
        }
        const DafRecord summaries = read_daf_record(file, n);
        const DafRecord names = read_daf_record(file, n + 1);
        const double next = daf_double(summaries.data(), le);
        const double nsum = daf_double(summaries.data() + 16, le);
        if (!is_whole_in_range(next, 4294967295.0) || !is_whole_in_range(nsum, max_nsum)) {
            throw std::runtime_error("invalid DAF summary record control values");
        }
        const auto count = static_cast<std::size_t>(nsum);
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char* base = summaries.data() + 24 + i * summary_bytes;
            DafSummary s;
            s.name = trim_blanks(names.data() + i * summary_bytes, summary_bytes);
            s.doubles.resize(nd);
            for (std::size_t k = 0; k < nd; ++k) {
                s.doubles[k] = daf_double(base + 8 * k, le);
            }
            s.ints.resize(ni);
            for (std::size_t k = 0; k < ni; ++k) {
                s.ints[k] = daf_int32(base + 8 * nd + 4 * k, le);
            }
            if (spk_shaped) {
                unpack_descriptor(s, s.start_et, s.end_et,
                                  {&s.target, &s.center, &s.frame, &s.data_type, &s.start_i, &s.end_i});
            }
            catalog.summaries.push_back(std::move(s));
        }
        n = static_cast<std::uint64_t>(next);
    }
    return catalog;
}

void unpack_descriptor(const DafSummary& summary, double& start_et, double& end_et,
                       std::initializer_list<std::int32_t*> ints) {
    start_et = summary.doubles.at(0);
    end_et = summary.doubles.at(1);
    std::size_t k = 0;
    for (std::int32_t* field : ints) {
        *field = summary.ints.at(k++);
    }
}

DafCatalog read_daf(const std::string& path) {
    const RawFile file(path);
    return read_daf(file);
}

}  // namespace zerin::native
