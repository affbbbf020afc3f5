// Chebyshev series evaluation (Clenshaw recurrence with its derivative), the
// dispatch to the AVX2 kernel, record/series/bulk workloads and
// ChebyshevEvaluator.
#include "zerin/native/kernels/chebyshev.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <emmintrin.h>

#include "chebyshev_avx2.hpp"
#include "zerin/native/geometry/cancellation.hpp"
#include "zerin/native/geometry/cpu_features.hpp"
#include "zerin/native/geometry/julian_dates.hpp"

namespace zerin::native {

namespace {

// Coefficient k of a row of n, k = 0 being the highest degree.
template <bool FileOrder>
inline double coefficient(const double* row, std::size_t n, std::size_t k) {
    // With FileOrder the row is stored lowest degree first and is read from its end, so for n = 4
    // and k = 0 this reads row[3]; without it, k indexes the row directly.
    return FileOrder ? row[n - 1 - k] : row[k];
}

// Clenshaw recurrence b = 2s*b1 + c_k - b2 over every coefficient but the lowest, then a last step
// with s in place of 2s that adds the constant term. For n = 2 (c1, then c0) the loop gives b1 =
// c1, b2 = 0, and the result is s*c1 + c0.
template <bool FileOrder>
double scalar_value(const double* row, std::size_t n, double s) {
    if (n == 1) {
        // Adding 0.0 * s makes a NaN or infinite s yield NaN even for a constant row, as the
        // longer rows do.
        return coefficient<FileOrder>(row, n, 0) + 0.0 * s;
    }
    // The doubling is s + s, which is exact; the SIMD variants form t2 the same way so their bits
    // match.
    const double t2 = s + s;
    double b1 = 0.0;
    double b2 = 0.0;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const double b = (t2 * b1 + coefficient<FileOrder>(row, n, k)) - b2;
        b2 = b1;
        b1 = b;
    }
    return (s * b1 + coefficient<FileOrder>(row, n, n - 1)) - b2;
}

// The values of R rows (rows row_stride doubles apart) advanced together:
// each row goes through exactly the operations of scalar_value in the same
// order, so the results are bit-identical, while the independent recurrences
// overlap their latencies in the processor.
template <bool FileOrder, std::size_t R>
void scalar_values_block(const double* record, std::size_t row_stride, std::size_t n, double s,
                         double* values) {
    // Same constant-row case as scalar_value, applied to each of the R rows.
    if (n == 1) {
        for (std::size_t r = 0; r < R; ++r) {
            values[r] = coefficient<FileOrder>(record + r * row_stride, n, 0) + 0.0 * s;
        }
        return;
    }
    const double t2 = s + s;
    // Both recurrence states start at zero for every row, as in scalar_value.
    double b1[R] = {};
    double b2[R] = {};
    for (std::size_t k = 0; k + 1 < n; ++k) {
        for (std::size_t r = 0; r < R; ++r) {
            const double b = (t2 * b1[r] + coefficient<FileOrder>(record + r * row_stride, n, k)) - b2[r];
            b2[r] = b1[r];
            b1[r] = b;
        }
    }
    for (std::size_t r = 0; r < R; ++r) {
        values[r] = (s * b1[r] + coefficient<FileOrder>(record + r * row_stride, n, n - 1)) - b2[r];
    }
}

// The values of three-component records (rows n apart, highest degree
// first) for four requests at once, on SSE2 pairs: lane 0 of a pair is one
// request, lane 1 the next. Every lane does exactly scalar_value's
// operations, (t2 * b1 + c) - b2 and finally (s * b1 + c_last) - b2, unfused,
// so each value has the bits of the one-request loop; the six independent
// recurrences hide each other's latency. values receives 4 x 3 doubles.
void values_of_four_records(const double* const records[4], const double s[4], std::size_t n, double* values) {
    // Constant records: each request's three values are just their single coefficient, plus 0.0 *
    // s to carry a NaN s through.
    if (n == 1) {
        for (std::size_t j = 0; j < 4; ++j) {
            for (std::size_t c = 0; c < 3; ++c) values[3 * j + c] = records[j][c] + 0.0 * s[j];
        }
        return;
    }
    // _mm_set_pd takes the high lane first, so s[0] lands in lane 0 of pair 0 and s[1] in lane 1.
    const __m128d s_pair[2] = {_mm_set_pd(s[1], s[0]), _mm_set_pd(s[3], s[2])};
    const __m128d t2_pair[2] = {_mm_add_pd(s_pair[0], s_pair[0]), _mm_add_pd(s_pair[1], s_pair[1])};
    __m128d b1[6];
    __m128d b2[6];
    for (std::size_t r = 0; r < 6; ++r) {
        b1[r] = _mm_setzero_pd();
        b2[r] = _mm_setzero_pd();
    }
    // Chain r = 3 * pair + component.
    const auto coefficients = [&](std::size_t pair, std::size_t c, std::size_t k) {
        // Reads coefficients directly, highest degree first with row c starting at c * n. There is
        // no file-order variant of this routine.
        return _mm_set_pd(records[2 * pair + 1][c * n + k], records[2 * pair][c * n + k]);
    };
    for (std::size_t k = 0; k + 1 < n; ++k) {
        for (std::size_t pair = 0; pair < 2; ++pair) {
            for (std::size_t c = 0; c < 3; ++c) {
                const std::size_t r = 3 * pair + c;
                const __m128d b =
                    _mm_sub_pd(_mm_add_pd(_mm_mul_pd(t2_pair[pair], b1[r]), coefficients(pair, c, k)), b2[r]);
                b2[r] = b1[r];
                b1[r] = b;
            }
        }
    }
    for (std::size_t pair = 0; pair < 2; ++pair) {
        for (std::size_t c = 0; c < 3; ++c) {
            const std::size_t r = 3 * pair + c;
            const __m128d v =
                _mm_sub_pd(_mm_add_pd(_mm_mul_pd(s_pair[pair], b1[r]), coefficients(pair, c, n - 1)), b2[r]);
            // The low lane goes to request 2 * pair and the high lane to the next request, each at
            // component offset c.
            _mm_storel_pd(values + 3 * (2 * pair) + c, v);
            _mm_storeh_pd(values + 3 * (2 * pair + 1) + c, v);
        }
    }
}

// Value and d/ds together: d = 2*b1 + 2s*d1 - d2 runs beside the value recurrence, and the
// derivative is s*d1 + b1 - d2. For n = 2 the loop leaves d1 = 0 and b1 = c1, so the derivative is
// c1, the slope of c0 + c1*s.
template <bool FileOrder>
void scalar_value_and_derivative(const double* row, std::size_t n, double s, double& value,
                                 double& derivative) {
    if (n == 1) {
        value = coefficient<FileOrder>(row, n, 0) + 0.0 * s;
        // A constant row's derivative is exactly zero, even when s is NaN.
        derivative = 0.0;
        return;
    }
    const double t2 = s + s;
    double b1 = 0.0;
    double b2 = 0.0;
    double d1 = 0.0;
    double d2 = 0.0;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        // d must use b1 before the next line overwrites it; swapping the two updates would feed
        // the new b into the derivative.
        const double d = (b1 + b1) + (t2 * d1 - d2);
        const double b = (t2 * b1 + coefficient<FileOrder>(row, n, k)) - b2;
        b2 = b1;
        b1 = b;
        d2 = d1;
        d1 = d;
    }
    value = (s * b1 + coefficient<FileOrder>(row, n, n - 1)) - b2;
    derivative = (s * d1 + b1) - d2;
}

#ifndef ZERIN_FORCE_SCALAR
// The AVX2 kernel is used only for three components on the automatic path, and only when the CPU
// reports AVX2 at run time; ChebyshevPath::scalar always forces the loops below.
bool use_avx2(std::size_t components, ChebyshevPath path) {
    return path == ChebyshevPath::automatic && components == 3 && runtime_avx2_available();
}
#endif

template <bool FileOrder>
void evaluate_rows(const double* record, std::size_t row_stride, std::size_t n,
                   std::size_t components, double s, double* values, double* derivatives,
                   ChebyshevPath path) {
#ifndef ZERIN_FORCE_SCALAR
    // A scalar-only build (CMake option ZERIN_FORCE_SCALAR) has no AVX2 unit to call.
    if (use_avx2(components, path)) {
        // The AVX2 kernel groups its sums differently (see its header comment), so its results can
        // differ from the scalar loops in the last bits.
        avx2::chebyshev3(record, row_stride, n, s, values, derivatives, FileOrder);
        return;
    }
#endif
    // For values only, rows are taken three at a time and any remainder one at a time. Six
    // components make two blocks; four make one block and one single row.
    if (derivatives == nullptr) {
        std::size_t i = 0;
        for (; i + 3 <= components; i += 3) {
            scalar_values_block<FileOrder, 3>(record + i * row_stride, row_stride, n, s, values + i);
        }
        for (; i < components; ++i) {
            values[i] = scalar_value<FileOrder>(record + i * row_stride, n, s);
        }
        return;
    }
    for (std::size_t i = 0; i < components; ++i) {
        scalar_value_and_derivative<FileOrder>(record + i * row_stride, n, s, values[i], derivatives[i]);
    }
}

}  // namespace

// These entry points expect highest-degree-first rows; the _file_order variants read rows stored
// lowest degree first.
void chebyshev_values(const double* record, std::size_t row_stride, std::size_t n,
                      std::size_t components, double s, double* values, ChebyshevPath path) {
    evaluate_rows<false>(record, row_stride, n, components, s, values, nullptr, path);
}

void chebyshev_values_and_derivatives(const double* record, std::size_t row_stride,
                                      std::size_t n, std::size_t components, double s,
                                      double* values, double* derivatives, ChebyshevPath path) {
    evaluate_rows<false>(record, row_stride, n, components, s, values, derivatives, path);
}

void chebyshev_values_file_order(const double* record, std::size_t row_stride, std::size_t n,
                                 std::size_t components, double s, double* values,
                                 ChebyshevPath path) {
    evaluate_rows<true>(record, row_stride, n, components, s, values, nullptr, path);
}

void chebyshev_values_and_derivatives_file_order(const double* record, std::size_t row_stride,
                                                 std::size_t n, std::size_t components,
                                                 double s, double* values, double* derivatives,
                                                 ChebyshevPath path) {
    evaluate_rows<true>(record, row_stride, n, components, s, values, derivatives, path);
}

// Throws std::invalid_argument naming class_name for bad timing, dimension or coefficient data; it
// returns normally only when every check passes.
void validate_chebyshev_payload(const char* class_name, double init, double intlen,
                                std::uint64_t record_count, std::uint64_t component_count,
                                std::uint64_t coefficient_count,
                                const std::vector<double>& coefficients) {
    const auto fail = [class_name](const char* suffix) {
        throw std::invalid_argument(std::string(class_name) + suffix);
    };
    // The negated comparison also rejects a NaN interval.
    if (!std::isfinite(init) || !std::isfinite(intlen) || !(intlen > 0.0)) {
        fail(": init and interval must be finite with interval > 0");
    }
    // Caps the components at the six values the result can hold, since compute writes
    // component_count values into one StateVector.
    if (component_count > 6) {
        fail(": component count exceeds the six-value result vessel");
    }
    std::uint64_t per_record = 0;
    std::uint64_t total = 0;
    // Zero dimensions, and products that overflow 64 bits, are rejected before the size check, so
    // an overflowing total can never match coefficients.size() by wrap-around.
    if (record_count == 0 || component_count == 0 || coefficient_count == 0 ||
        __builtin_mul_overflow(component_count, coefficient_count, &per_record) ||
        __builtin_mul_overflow(record_count, per_record, &total)) {
        fail(": invalid payload dimensions");
    }
    if (total != static_cast<std::uint64_t>(coefficients.size())) {
        fail(": coefficient payload size does not match dimensions");
    }
    for (const double c : coefficients) {
        if (!std::isfinite(c)) {
            fail(": coefficients must be finite");
        }
    }
}

// Records are contiguous: component rows n doubles apart, highest degree first. Derivatives come
// back as d/ds multiplied by derivative_scale.
void evaluate_chebyshev_record(const double* record, std::size_t components, std::size_t n,
                               double s, double derivative_scale, double* values,
                               double* derivatives) {
    if (derivatives == nullptr) {
        // Values take the scalar path so a single request has the same bits as the bulk value
        // kernels, which reproduce the scalar recurrence exactly.
        chebyshev_values(record, n, n, components, s, values, ChebyshevPath::scalar);
        return;
    }
    // With derivatives the automatic path may pick AVX2, matching the bulk pair kernel, which
    // gives each request the bits chebyshev3 gives it alone.
    chebyshev_values_and_derivatives(record, n, n, components, s, values, derivatives,
                                     ChebyshevPath::automatic);
    for (std::size_t i = 0; i < components; ++i) {
        derivatives[i] = derivatives[i] * derivative_scale;
    }
}

void evaluate_chebyshev_series_record(const ChebyshevSeriesView& series,
                                      std::int32_t record_index, double s,
                                      double derivative_scale, double* values,
                                      double* derivatives) {
    // Negative indices are rejected before the unsigned cast, which would otherwise turn them into
    // huge offsets.
    if (record_index < 0 || static_cast<std::size_t>(record_index) >= series.record_count) {
        throw std::runtime_error("Series evaluator record index is out of range");
    }
    const std::size_t record_size = series.component_count * series.coefficient_count;
    evaluate_chebyshev_record(series.coefficients +
                                  static_cast<std::size_t>(record_index) * record_size,
                              series.component_count, series.coefficient_count, s,
                              derivative_scale, values, derivatives);
}

// Outputs are zero-filled, count * component_count long; rates stays empty unless need_rates.
ChebyshevBulkResult evaluate_chebyshev_bulk(const ChebyshevSeriesView& series,
                                            const std::vector<std::int32_t>& record_indices,
                                            const std::vector<double>& s_values,
                                            const std::vector<double>& derivative_scales,
                                            bool need_rates) {
    const std::size_t count = record_indices.size();
    if (s_values.size() != count || derivative_scales.size() != count) {
        throw std::runtime_error("Bulk evaluator workload arrays must have matching length");
    }
    const std::size_t m = series.component_count;
    ChebyshevBulkResult result;
    result.values.assign(count * m, 0.0);
    if (need_rates) {
        result.rates.assign(count * m, 0.0);
    }
    evaluate_chebyshev_bulk(series, record_indices.data(), s_values.data(), derivative_scales.data(),
                            count, result.values.data(), need_rates ? result.rates.data() : nullptr);
    return result;
}

// k advances through stages in order. Values of three-component records go eight at a time on AVX2
// (n >= 2), then four at a time on SSE2. Values with rates go two at a time on AVX2. A per-request
// loop takes whatever is left. With count = 13, no rates and AVX2, requests 0-7, 8-11 and 12 take
// those three stages.
void evaluate_chebyshev_bulk(const ChebyshevSeriesView& series, const std::int32_t* record_indices,
                             const double* s_values, const double* derivative_scales,
                             std::size_t count, double* values, double* rates) {
    const std::size_t m = series.component_count;
    const std::size_t n = series.coefficient_count;
    const std::size_t record_size = m * n;
    // Validates each request's index as it is reached; a throw leaves earlier requests' outputs
    // already written.
    const auto record_of = [&](std::size_t k) {
        const std::int32_t index = record_indices[k];
        if (index < 0 || static_cast<std::size_t>(index) >= series.record_count) {
            throw std::runtime_error("Bulk evaluator record index is out of range");
        }
        return series.coefficients + static_cast<std::size_t>(index) * record_size;
    };
    std::size_t k = 0;
    if (rates == nullptr && m == 3) {
        // Values of three-component records (ephemeris positions), four
        // requests at a time (values_of_four_records).
#ifndef ZERIN_FORCE_SCALAR
        if (n >= 2 && runtime_avx2_available()) {
            // Eight at a time on the AVX2 kernel, with the same bits.
            for (; k + 8 <= count; k += 8) {
                // Every stage starts at a multiple of its step, and each step divides 256, so the
                // cancellation point is reached once per 256 requests.
                if ((k & 255) == 0) cancellation_point();
                const double* records[8];
                double s[8];
                for (std::size_t j = 0; j < 8; ++j) {
                    records[j] = record_of(k + j);
                    s[j] = s_values[k + j];
                }
                avx2::chebyshev3_values_eight(records, n, s, values + k * 3);
            }
        }
#endif
        constexpr std::size_t kGroup = 4;
        for (; k + kGroup <= count; k += kGroup) {
            if ((k & 255) == 0) cancellation_point();
            const double* records[kGroup];
            double s[kGroup];
            for (std::size_t j = 0; j < kGroup; ++j) {
                records[j] = record_of(k + j);
                s[j] = s_values[k + j];
            }
            values_of_four_records(records, s, n, values + k * 3);
        }
    }
#ifndef ZERIN_FORCE_SCALAR
    if (rates != nullptr && m == 3 && runtime_avx2_available()) {
        // Values and rates two requests at a time on the AVX2 kernel (each
        // with the bits of the one-request call), then scaled as there.
        for (; k + 2 <= count; k += 2) {
            if ((k & 255) == 0) cancellation_point();
            const double* records[2] = {record_of(k), record_of(k + 1)};
            const double s[2] = {s_values[k], s_values[k + 1]};
            avx2::chebyshev3_pair(records, n, s, values + k * 3, rates + k * 3);
            // i / 3 sends rates 0-2 to request k's scale and rates 3-5 to request k + 1's.
            for (std::size_t i = 0; i < 6; ++i) rates[k * 3 + i] = rates[k * 3 + i] * derivative_scales[k + i / 3];
        }
    }
#endif
    // The tail loop also serves every request when component_count is not 3, or when no wider
    // stage applied.
    for (; k < count; ++k) {
        if ((k & 255) == 0) {
            cancellation_point();  // a request over long rows may take microseconds
        }
        const double* record = record_of(k);
        evaluate_chebyshev_record(record, m, n, s_values[k], derivative_scales[k], values + k * m,
                                  rates != nullptr ? rates + k * m : nullptr);
    }
}

// Validation runs on the moved-in members, so a rejected payload throws before the evaluator can
// be used.
ChebyshevEvaluator::ChebyshevEvaluator(double init, double intlen, std::uint64_t record_count,
                                       std::uint64_t component_count,
                                       std::uint64_t coefficient_count,
                                       std::vector<double> coefficients)
    : init_(init),
      intlen_(intlen),
      record_count_(record_count),
      component_count_(component_count),
      coefficient_count_(coefficient_count),
      coefficients_(std::move(coefficients)) {
    validate_chebyshev_payload("ChebyshevEvaluator", init_, intlen_, record_count_,
                               component_count_, coefficient_count_, coefficients_);
}

// t is a Julian date. x is the offset in seconds from the payload's start, and it must lie within
// record_count * intlen.
StateVector ChebyshevEvaluator::compute(double t) {
    // Seconds past J2000 (TDB), then seconds into the payload.
    const double x = jd_to_seconds_past_j2000(t) - init_;
    if (x < 0.0 || x > static_cast<double>(record_count_) * intlen_) {
        throw std::invalid_argument("ChebyshevEvaluator epoch is outside payload coverage");
    }
    // The end of the payload belongs to the last record, at s = 1. Any
    // quotient at or past record_count (not only an exact one, which a
    // rounded x / intlen could overshoot) selects the last record, so the
    // index never leaves the payload.
    const double i_real = std::floor(x / intlen_);
    // Starts at the last record, used when the quotient reaches or passes record_count.
    std::uint64_t i = record_count_ - 1;
    if (i_real < static_cast<double>(record_count_)) {
        // Example: 10 records of 86400 s at x = 100000 gives i_real = 1, i = 1 and q ≈ 0.157. At x
        // = 864000 the quotient is 10, so i = 9 and q = 1.
        i = std::min(static_cast<std::uint64_t>(i_real), record_count_ - 1);
    }
    const double q = (x - static_cast<double>(i) * intlen_) / intlen_;
    // Maps q in [0, 1] onto the Chebyshev domain [-1, 1]; q = 1 gives s = 1.
    const double s = (q + q) - 1.0;

    StateVector state{};
    const std::size_t m = static_cast<std::size_t>(component_count_);
    const std::size_t n = static_cast<std::size_t>(coefficient_count_);
    // Values only, rows n doubles apart. state{} value-initializes, so entries past
    // component_count keep that value.
    chebyshev_values(coefficients_.data() + static_cast<std::size_t>(i) * m * n, n, n, m, s,
                     state.data(), ChebyshevPath::automatic);
    return state;
}

}  // namespace zerin::native
