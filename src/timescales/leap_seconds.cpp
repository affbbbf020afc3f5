// NAIF leap-seconds kernels (LSK) and UTC to TDB seconds past J2000.
//
// The DELTET variables and the UTC -> ET algorithm follow the NAIF "Time"
// required reading: ET - UTC = DELTA_T_A + DELTA_AT + K sin E, with
// E = M + EB sin M and M = M0 + M1 * ET, solved by a short fixed-point
// iteration. Only the DELTET lines of a text kernel are interpreted; the
// begindata / begintext markers are not.
#include "zerin/native/timescales/leap_seconds.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "zerin/native/geometry/cancellation.hpp"
#include "zerin/native/geometry/julian_dates.hpp"
#include "zerin/native/timescales/calendar.hpp"

namespace zerin::native {

namespace {

// The process-wide model: created with the defaults at module load, replaced
// wholesale by each successful load.
std::mutex g_model_mutex;
NaifLskModel g_model;

constexpr const char* kTrimChars = " \t\r\n";

// Longest line accepted: LSK lines are short (the NAIF files keep them under
// 80 columns); a longer one means the path names something else.
constexpr std::size_t kMaxLineBytes = 65536;

// Kernel text quoted in a message, valid UTF-8 as Python's strict decoder
// reads it: every byte that does not belong to a well-formed UTF-8 sequence,
// and every NUL, is written as \xNN (two lower-case hex digits, as the
// "backslashreplace" error handler of Python writes it).
std::string shown(const std::string& text) {
    static const char* const kHex = "0123456789abcdef";
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const auto continuation = [&](std::size_t at, unsigned char lo, unsigned char hi) {
        return at < n && b[at] >= lo && b[at] <= hi;
    };
    std::string out;
    out.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = b[i];
        std::size_t length = 0;
        if (c >= 0x01 && c <= 0x7F) {
            length = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = continuation(i + 1, 0x80, 0xBF) ? 2 : 0;
        } else if (c >= 0xE0 && c <= 0xEF) {
            // No overlong forms (E0 A0..BF) and no surrogates (ED 80..9F).
            const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
            const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
            length = continuation(i + 1, lo, hi) && continuation(i + 2, 0x80, 0xBF) ? 3 : 0;
        } else if (c >= 0xF0 && c <= 0xF4) {
            // No overlong forms (F0 90..BF) and nothing above U+10FFFF (F4 80..8F).
            const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
            const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
            length = continuation(i + 1, lo, hi) && continuation(i + 2, 0x80, 0xBF) &&
                             continuation(i + 3, 0x80, 0xBF)
                         ? 4
                         : 0;
        }
        if (length == 0) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

// The lines of an open file, split at '\n' (the '\n' removed; a last line
// without one is kept). Reads in blocks through the descriptor, which it
// owns and closes.
class LineReader {
public:
    LineReader(int fd, const std::string& path) : fd_(fd), path_(path) {}
    ~LineReader() { ::close(fd_); }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line into `line`; false at the end of the file. Throws
    // std::runtime_error "Could not read NAIF LSK: " + path on a read error
    // and "NAIF LSK line exceeds 65536 bytes: " + path for a longer line.
    bool next(std::string& line) {
        line.clear();
        for (;;) {
            const auto newline = std::find(block_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                           block_.begin() + static_cast<std::ptrdiff_t>(end_), '\n');
            const auto take = static_cast<std::size_t>(newline - block_.begin()) - pos_;
            if (line.size() + take > kMaxLineBytes) {
                throw std::runtime_error("NAIF LSK line exceeds 65536 bytes: " + path_);
            }
            line.append(block_.data() + pos_, take);
            pos_ += take;
            if (pos_ < end_) {
                ++pos_;  // the '\n'
                return true;
            }
            if (at_end_) {
                return !line.empty();
            }
            fill();
        }
    }

private:
    void fill() {
        pos_ = 0;
        end_ = 0;
        for (;;) {
            const ssize_t got = ::read(fd_, block_.data(), block_.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                throw std::runtime_error("Could not read NAIF LSK: " + path_);
            }
            end_ = static_cast<std::size_t>(got);
            at_end_ = got == 0;
            return;
        }
    }

    int fd_;
    const std::string& path_;
    std::vector<char> block_ = std::vector<char>(65536);
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool at_end_ = false;
};

// Opens the path for reading if it names a regular file. O_NONBLOCK keeps a
// FIFO from blocking the open; devices, directories and FIFOs are refused
// before anything is read.
int open_regular_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throw std::runtime_error("Could not open NAIF LSK: " + path);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error("Could not open NAIF LSK: " + path);
    }
    return fd;
}

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(kTrimChars);
    if (first == std::string::npos) {
        return std::string();
    }
    const auto last = s.find_last_not_of(kTrimChars);
    return s.substr(first, last - first + 1);
}

bool starts_with(const std::string& s, const char* prefix) {
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Longest numeric prefix of text (an optional leading "+" allowed), read
// independently of the C locale so that a decimal-comma locale set by the
// host application cannot change the result. Failures name shown_text.
template <typename T>
T parse_number_prefix(const std::string& text, const std::string& shown_text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+' && (last - first) > 1 && first[1] != '-') {
        ++first;
    }
    T value{};
    const auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range) {
        throw std::out_of_range("Number out of range in NAIF LSK: " + shown(shown_text));
    }
    if (result.ec != std::errc()) {
        throw std::invalid_argument("Invalid number in NAIF LSK: " + shown(shown_text));
    }
    return value;
}

int parse_int(const std::string& text) { return parse_number_prefix<int>(text, text); }

// Kernel numbers may carry Fortran exponents (1.657D-3).
double parse_double_d_exponent(const std::string& text) {
    std::string rewritten = text;
    std::replace(rewritten.begin(), rewritten.end(), 'D', 'E');
    std::replace(rewritten.begin(), rewritten.end(), 'd', 'E');
    return parse_number_prefix<double>(rewritten, text);
}

// The value of "NAME = value": the text after the first "=", or the whole
// line when there is none.
double parse_scalar(const std::string& line) {
    const auto eq = line.find('=');
    const std::string value = eq == std::string::npos ? line : line.substr(eq + 1);
    return parse_double_d_exponent(trim(value));
}

// "DELTET/M = ( M0 M1 )": the first two white-space separated tokens between
// the first "(" and the first ")" after it.
void parse_mean_anomaly(const std::string& line, NaifLskModel& model) {
    const auto open = line.find('(');
    if (open == std::string::npos) {
        throw std::runtime_error("Malformed DELTET/M assignment in LSK: " + shown(line));
    }
    const auto close = line.find(')', open + 1);
    const std::string inner =
        close == std::string::npos ? line.substr(open + 1) : line.substr(open + 1, close - open - 1);
    std::vector<std::string> tokens;
    std::size_t pos = 0;
    while (tokens.size() < 2) {
        const auto start = inner.find_first_not_of(" \t\r\n\f\v", pos);
        if (start == std::string::npos) {
            break;
        }
        const auto end = inner.find_first_of(" \t\r\n\f\v", start);
        tokens.push_back(inner.substr(start, end == std::string::npos ? std::string::npos : end - start));
        pos = end == std::string::npos ? inner.size() : end;
    }
    if (tokens.size() < 2) {
        throw std::runtime_error("Malformed DELTET/M assignment in LSK: " + shown(line));
    }
    model.m0 = parse_double_d_exponent(tokens[0]);
    model.m1 = parse_double_d_exponent(tokens[1]);
}

int month_from_token(const std::string& piece) {
    static const char* const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    for (int i = 0; i < 12; ++i) {
        if (piece == kMonths[i]) {
            return i + 1;
        }
    }
    throw std::runtime_error("Unsupported NAIF month token in LSK: " + shown(piece));
}

// "@YYYY-MON-D" -> Julian date of 0h UTC on that day.
double parse_date_token(const std::string& token) {
    if (token.size() < 2 || token[0] != '@') {
        throw std::runtime_error("Invalid NAIF date token in LSK: " + shown(token));
    }
    std::vector<std::string> pieces;
    std::size_t start = 1;
    for (;;) {
        const auto dash = token.find('-', start);
        pieces.push_back(trim(token.substr(start, dash == std::string::npos ? std::string::npos : dash - start)));
        if (dash == std::string::npos) {
            break;
        }
        start = dash + 1;
    }
    if (pieces.size() != 3) {
        throw std::runtime_error("Unsupported NAIF date token format in LSK: " + shown(token));
    }
    const int year = parse_int(pieces[0]);
    const int month = month_from_token(pieces[1]);
    const int day = parse_int(pieces[2]);
    return julian_day(year, month, day, 0.0);
}

// "delta_at, @date" -> one entry; an empty row adds nothing.
void parse_delta_at_row(const std::string& text, NaifLskModel& model) {
    const std::string row = trim(text);
    if (row.empty()) {
        return;
    }
    const auto comma = row.find(',');
    if (comma == std::string::npos) {
        throw std::runtime_error("Malformed DELTET/DELTA_AT row in LSK: " + shown(row));
    }
    DeltaAtEntry entry;
    // D exponents are valid here as anywhere in a text kernel; read without
    // the rewrite, "3.7D1" would silently become 3.7 s.
    entry.delta_at = parse_double_d_exponent(trim(row.substr(0, comma)));
    entry.jd_utc = parse_date_token(trim(row.substr(comma + 1)));
    // The row search of the conversion walks forward through the dates; a
    // table out of order would silently select the wrong offset.
    if (!model.entries.empty() && !(entry.jd_utc > model.entries.back().jd_utc)) {
        throw std::runtime_error("DELTET/DELTA_AT rows are not in ascending date order in LSK: " + shown(row));
    }
    model.entries.push_back(entry);
}

}  // namespace

NaifLskModel parse_naif_lsk(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        throw std::invalid_argument("load_naif_lsk: path contains an embedded null byte");
    }
    LineReader in(open_regular_file(path), path);
    NaifLskModel model;
    model.path = path;

    bool in_delta_at_list = false;
    std::string raw;
    while (in.next(raw)) {
        const std::string line = trim(raw);
        if (line.empty()) {
            continue;
        }
        if (in_delta_at_list) {
            const auto close = line.find(')');
            if (close != std::string::npos) {
                parse_delta_at_row(line.substr(0, close), model);
                in_delta_at_list = false;
            } else {
                parse_delta_at_row(line, model);
            }
            continue;
        }
        if (starts_with(line, "DELTET/DELTA_T_A")) {
            model.delta_t_a = parse_scalar(line);
        } else if (starts_with(line, "DELTET/K")) {
            model.k = parse_scalar(line);
        } else if (starts_with(line, "DELTET/EB")) {
            model.eb = parse_scalar(line);
        } else if (starts_with(line, "DELTET/M")) {
            parse_mean_anomaly(line, model);
        } else if (starts_with(line, "DELTET/DELTA_AT")) {
            in_delta_at_list = true;
            const auto open = line.find('(');
            if (open != std::string::npos) {
                std::string rest = line.substr(open + 1);
                const auto close = rest.find(')');
                if (close != std::string::npos) {
                    rest.erase(close);
                    in_delta_at_list = false;
                }
                parse_delta_at_row(rest, model);
            }
        }
    }
    if (model.entries.empty()) {
        throw std::runtime_error("NAIF LSK did not provide any DELTET/DELTA_AT entries: " + path);
    }
    model.loaded = true;
    return model;
}

void load_naif_lsk(const std::string& path) {
    NaifLskModel fresh = parse_naif_lsk(path);
    std::lock_guard<std::mutex> lock(g_model_mutex);
    g_model = std::move(fresh);
}

namespace {

// One conversion under the model's mutex (held by the caller).
double et_seconds_locked(const NaifLskModel& m, double jd_utc) {
    if (!m.loaded) {
        throw std::runtime_error("Native NAIF LSK is not loaded");
    }
    if (jd_utc < m.entries.front().jd_utc) {
        throw std::runtime_error("Native NAIF LSK time admission does not support pre-1972 UTC epochs");
    }
    std::size_t row = 0;
    while (row + 1 < m.entries.size() && jd_utc >= m.entries[row + 1].jd_utc) {
        ++row;
    }
    const double delta_at = m.entries[row].delta_at;

    const double t = jd_to_seconds_past_j2000(jd_utc);
    const double base = delta_at + m.delta_t_a;
    double et = (t + m.delta_t_a) + delta_at;
    // Six passes settle ET far below a nanosecond: the map's derivative is
    // K * M1 ~ 3e-10. M is deliberately not reduced modulo 2 pi.
    for (int i = 0; i < 6; ++i) {
        const double mean_anomaly = et * m.m1 + m.m0;
        const double eccentric_anomaly = mean_anomaly + m.eb * std::sin(mean_anomaly);
        et = (m.k * std::sin(eccentric_anomaly) + base) + t;
    }
    return et;
}

}  // namespace

double jd_utc_to_et_seconds_past_j2000(double jd_utc) {
    std::lock_guard<std::mutex> lock(g_model_mutex);
    return et_seconds_locked(g_model, jd_utc);
}

void jd_utc_to_et_seconds_past_j2000(const double* jd_utc, std::size_t n, double* et_out) {
    std::lock_guard<std::mutex> lock(g_model_mutex);
    for (std::size_t i = 0; i < n; ++i) {
        cancellation_point_every(i);
        et_out[i] = et_seconds_locked(g_model, jd_utc[i]);
    }
}

}  // namespace zerin::native
