// SPK segment payloads as laid out in the NAIF "SPK Required Reading":
// types 2 and 3 (Chebyshev records of fixed length, directory of four words
// at the end) and type 13 (unequally spaced states with Hermite
// interpolation).
#include "zerin/native/kernels/spk_payload.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "zerin/native/geometry/julian_dates.hpp"

namespace zerin::native {

namespace {

// A sizing word stored as a double, truncated toward zero to a 32-bit
// integer. NaN, infinities and values outside the int32 range are reported
// as not representable instead of converting with undefined behaviour.
bool truncate_to_int32(double v, std::int32_t& out) {
    if (!std::isfinite(v)) {
        return false;
    }
    const double t = std::trunc(v);
    if (t < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        t > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return false;
    }
    out = static_cast<std::int32_t>(t);
    return true;
}


}  // namespace

ChebyshevPayload read_chebyshev_payload(const RawFile& file, std::int32_t start_i,
                                        std::int32_t end_i, bool little_endian,
                                        std::int32_t data_type, bool reverse_rows) {
    ChebyshevPayload p;
    if (data_type == 2) {
        p.component_count = 3;
    } else if (data_type == 3) {
        p.component_count = 6;
    } else {
        throw std::runtime_error("only SPK type 2 and type 3 payloads are supported");
    }

    // INIT, INTLEN, RSIZE, N at words end_i - 3 .. end_i.
    const std::vector<double> meta =
        read_daf_words(file, static_cast<std::int64_t>(end_i) - 3, 4, little_endian,
                       "failed to seek SPK segment metadata", "failed to read SPK segment metadata");
    p.init = meta[0];
    p.intlen = meta[1];
    if (!truncate_to_int32(meta[2], p.rsize) || !truncate_to_int32(meta[3], p.record_count) ||
        p.rsize < 3 || p.record_count < 1) {
        throw std::runtime_error("invalid SPK record sizing in segment payload");
    }
    if (p.component_count > p.rsize - 2) {
        throw std::runtime_error("invalid SPK coefficient count in segment payload");
    }
    // The records occupy words start_i .. end_i - 4; records running into the
    // directory (or past it) would be read as coefficients.
    const std::int64_t words = static_cast<std::int64_t>(p.record_count) * p.rsize;
    if (words > static_cast<std::int64_t>(end_i) - 3 - static_cast<std::int64_t>(start_i)) {
        throw std::runtime_error("invalid SPK record sizing in segment payload");
    }
    p.coefficient_count = (p.rsize - 2) / p.component_count;

    const std::vector<double> raw =
        read_daf_words(file, start_i, static_cast<std::uint64_t>(words), little_endian,
                       "failed to seek SPK coefficient payload",
                       "failed to read SPK coefficient payload");

    const std::size_t records = static_cast<std::size_t>(p.record_count);
    const std::size_t rsize = static_cast<std::size_t>(p.rsize);
    const std::size_t comps = static_cast<std::size_t>(p.component_count);
    const std::size_t n = static_cast<std::size_t>(p.coefficient_count);
    p.coefficients.resize(records * comps * n);
    double* out = p.coefficients.data();
    for (std::size_t r = 0; r < records; ++r) {
        // Skip MID and RADIUS: records are located from INIT and INTLEN.
        const double* rec = raw.data() + r * rsize + 2;
        for (std::size_t c = 0; c < comps; ++c) {
            const double* row = rec + c * n;
            if (reverse_rows) {
                for (std::size_t k = 0; k < n; ++k) {
                    *out++ = row[n - 1 - k];
                }
            } else {
                for (std::size_t k = 0; k < n; ++k) {
                    *out++ = row[k];
                }
            }
        }
    }
    return p;
}

Type13Payload read_type13_payload(const RawFile& file, std::int32_t start_i, std::int32_t end_i,
                                  bool little_endian) {
    // Trailer: window word at end_i - 1, N at end_i. The window word holds
    // the window size minus one (NAIF SPK Required Reading, type 13: a file
    // written for polynomial degree 2W - 1 stores W - 1), so a stored 0 is a
    // window of one state.
    const std::vector<double> trailer =
        read_daf_words(file, static_cast<std::int64_t>(end_i) - 1, 2, little_endian,
                       "failed to seek SPK type 13 trailer", "failed to read SPK type 13 trailer");
    Type13Payload p;
    std::int32_t window_word = 0;
    if (!truncate_to_int32(trailer[0], window_word) ||
        !truncate_to_int32(trailer[1], p.state_count) || window_word < 0 ||
        window_word == std::numeric_limits<std::int32_t>::max() || p.state_count <= 0) {
        throw std::runtime_error("invalid SPK type 13 payload sizing");
    }
    p.window_size = window_word + 1;
    // States (6N), epochs (N), epoch directory (one word per 100 epochs past
    // the first hundred), window word, N.
    const std::int64_t n = p.state_count;
    const std::int64_t expected = 7 * n + (n - 1) / 100 + 1;
    if (static_cast<std::int64_t>(end_i) - static_cast<std::int64_t>(start_i) != expected) {
        throw std::runtime_error("SPK type 13 payload length does not match descriptor bounds");
    }
    const std::vector<double> raw =
        read_daf_words(file, start_i, static_cast<std::uint64_t>(7 * n), little_endian,
                       "failed to seek SPK type 13 payload", "failed to read SPK type 13 payload");

    const std::size_t count = static_cast<std::size_t>(n);
    p.states.resize(6 * count);
    p.epochs_jd.resize(count);
    p.epoch_seconds.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j < 6; ++j) {
            p.states[j * count + i] = raw[6 * i + j];
        }
        p.epoch_seconds[i] = raw[6 * count + i];
        p.epochs_jd[i] = seconds_past_j2000_to_jd(p.epoch_seconds[i]);
    }
    return p;
}

Type13Payload read_type13_payload(const std::string& path, std::int32_t start_i,
                                  std::int32_t end_i, bool little_endian) {
    const RawFile file(path);
    return read_type13_payload(file, start_i, end_i, little_endian);
}

}  // namespace zerin::native
