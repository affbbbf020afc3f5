// NAIF leap-seconds kernels (LSK) and UTC to TDB seconds past J2000.
//
// The DELTET variables and the UTC -> ET algorithm follow the NAIF "Time"
// required reading: ET - UTC = DELTA_T_A + DELTA_AT + K sin E, with
// E = M + EB sin M and M = M0 + M1 * ET, solved by a short fixed-point
// iteration. Only the DELTET lines of a text kernel are interpreted; the
// begindata / begintext markers are not.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "zerin/native/timescales.hpp"

namespace zerin::native {

namespace {

// The process-wide model: created with the defaults at module load, replaced
// wholesale by each successful load.
std::mutex g_model_mutex;
NaifLskModel g_model;

constexpr const char* kTrimChars = " \t\r\n";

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
        throw std::out_of_range("Number out of range in NAIF LSK: " + shown_text);
    }
    if (result.ec != std::errc()) {
        throw std::invalid_argument("Invalid number in NAIF LSK: " + shown_text);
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
        throw std::runtime_error("Malformed DELTET/M assignment in LSK: " + line);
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
        throw std::runtime_error("Malformed DELTET/M assignment in LSK: " + line);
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
    throw std::runtime_error("Unsupported NAIF month token in LSK: " + piece);
}

// "@YYYY-MON-D" -> Julian date of 0h UTC on that day.
double parse_date_token(const std::string& token) {
    if (token.size() < 2 || token[0] != '@') {
        throw std::runtime_error("Invalid NAIF date token in LSK: " + token);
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
        throw std::runtime_error("Unsupported NAIF date token format in LSK: " + token);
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
        throw std::runtime_error("Malformed DELTET/DELTA_AT row in LSK: " + row);
    }
    DeltaAtEntry entry;
    // D exponents are valid here as anywhere in a text kernel; read without
    // the rewrite, "3.7D1" would silently become 3.7 s.
    entry.delta_at = parse_double_d_exponent(trim(row.substr(0, comma)));
    entry.jd_utc = parse_date_token(trim(row.substr(comma + 1)));
    // The row search of the conversion walks forward through the dates; a
    // table out of order would silently select the wrong offset.
    if (!model.entries.empty() && !(entry.jd_utc > model.entries.back().jd_utc)) {
        throw std::runtime_error("DELTET/DELTA_AT rows are not in ascending date order in LSK: " + row);
    }
    model.entries.push_back(entry);
}

}  // namespace

NaifLskModel parse_naif_lsk(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        throw std::invalid_argument("load_naif_lsk: path contains an embedded null byte");
    }
    std::error_code ec;
    const bool is_directory = std::filesystem::is_directory(path, ec);
    std::ifstream in;
    if (!is_directory) {
        in.open(path);
    }
    if (!in.is_open()) {
        throw std::runtime_error("Could not open NAIF LSK: " + path);
    }
    NaifLskModel model;
    model.path = path;

    bool in_delta_at_list = false;
    std::string raw;
    while (std::getline(in, raw)) {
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
    if (in.bad() || (in.fail() && !in.eof())) {
        throw std::runtime_error("Could not read NAIF LSK: " + path);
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

double jd_utc_to_et_seconds_past_j2000(double jd_utc) {
    std::lock_guard<std::mutex> lock(g_model_mutex);
    const NaifLskModel& m = g_model;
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

    const double t = (jd_utc - 2451545.0) * 86400.0;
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

}  // namespace zerin::native
