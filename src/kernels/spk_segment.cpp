// SpkSegmentEvaluator: one SPK segment (type 2, 3 or 13) held in memory.
//
// Chebyshev segments (types 2 and 3) cut the coverage into records of equal
// length INTLEN starting at INIT (seconds past J2000 TDB). The epoch arrives
// as two Julian-date parts; each part is converted to seconds and split into
// whole records and a remainder on its own before the two are combined, so a
// day part near 2.45e6 does not swamp the fraction.
#include "zerin/native/kernels/spk_segment.hpp"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "zerin/native/geometry/julian_dates.hpp"
#include "zerin/native/kernels/chebyshev.hpp"
#include "zerin/native/kernels/spk_payload.hpp"
#include "zerin/native/kernels/type13.hpp"

namespace zerin::native {

namespace {

// d/ds of a record spanning L seconds times 2/L gives km/s; times 86400 km/day.
constexpr double kTwoDaysSeconds = 172800.0;
// Upper bound on how many records one chebyshev_records call may copy out.
constexpr std::int64_t kMaxRecordSelection = 256;

// NaN fails isfinite, and equal endpoints are accepted.
bool valid_coverage(double start_jd, double end_jd) {
    return std::isfinite(start_jd) && std::isfinite(end_jd) && start_jd <= end_jd;
}

}  // namespace

// Linear search over the summaries. If several summaries share the same addresses and type, the
// first one gives the coverage. If none matches, the function throws instead of returning an empty
// span.
SegmentCoverage find_segment_coverage(const DafCatalog& catalog, std::int32_t start_i,
                                      std::int32_t end_i, std::int32_t data_type) {
    for (const DafSummary& s : catalog.summaries) {
        if (s.start_i == start_i && s.end_i == end_i && s.data_type == data_type) {
            SegmentCoverage c;
            c.start_jd = seconds_past_j2000_to_jd(s.start_et);
            c.end_jd = seconds_past_j2000_to_jd(s.end_et);
            if (!std::isfinite(c.start_jd) || !std::isfinite(c.end_jd) || c.start_jd > c.end_jd) {
                throw std::invalid_argument("SPK descriptor coverage is invalid");
            }
            return c;
        }
    }
    throw std::invalid_argument("SPK segment payload has no matching descriptor coverage");
}

// Chebyshev constructor. It checks coverage and type, then the payload, then that the row count
// fits the type, so an evaluator is never built half-valid.
SpkSegmentEvaluator::SpkSegmentEvaluator(std::int32_t data_type, bool rows_in_file_order,
                                         std::uint64_t record_count,
                                         std::uint64_t component_count,
                                         std::uint64_t coefficient_count, double start_jd,
                                         double end_jd, double init, double intlen,
                                         std::vector<double> coefficients)
    : data_type_(data_type),
      rows_in_file_order_(rows_in_file_order),
      start_jd_(start_jd),
      end_jd_(end_jd),
      init_(init),
      intlen_(intlen),
      record_count_(record_count),
      component_count_(component_count),
      coefficient_count_(coefficient_count),
      coefficients_(std::move(coefficients)) {
    if (!valid_coverage(start_jd, end_jd) || (data_type != 2 && data_type != 3)) {
        throw std::invalid_argument("SpkSegmentEvaluator: invalid descriptor metadata");
    }
    validate_chebyshev_payload("SpkSegmentEvaluator", init, intlen, record_count,
                               component_count, coefficient_count, coefficients_);
    // Evaluation reads three rows per record for type 2 and six for type 3.
    if (component_count != (data_type == 2 ? 3u : 6u)) {
        throw std::invalid_argument("SpkSegmentEvaluator: invalid descriptor metadata");
    }
    // Example: INTLEN 345600 s (four days) gives 172800 / 345600 = 0.5. A derivative of 2 km per
    // unit of s then becomes 1 km/day.
    velocity_scale_ = kTwoDaysSeconds / intlen;
}

// Type 13 constructor. It keeps the epochs in seconds and the states as the payload reader
// arranged them: component-major, six rows of N.
SpkSegmentEvaluator::SpkSegmentEvaluator(std::vector<double> epoch_seconds, std::vector<double> states,
                                         std::uint64_t window_size, double start_jd,
                                         double end_jd)
    : data_type_(13),
      start_jd_(start_jd),
      end_jd_(end_jd),
      epoch_seconds_(std::move(epoch_seconds)),
      states_(std::move(states)),
      window_size_(window_size) {
    if (!valid_coverage(start_jd, end_jd)) {
        throw std::invalid_argument("SpkSegmentEvaluator: invalid type-13 descriptor coverage");
    }
    validate_type13_payload("SpkSegmentEvaluator", epoch_seconds_, states_, window_size_);
}

// The two parts are summed only for this test, and both bounds are inclusive. A NaN sum fails
// isfinite and throws.
void SpkSegmentEvaluator::check_coverage(double jd, double jd2) const {
    const double w = jd + jd2;
    if (!std::isfinite(w) || w < start_jd_ || w > end_jd_) {
        throw std::invalid_argument("SPK evaluator epoch is outside descriptor coverage");
    }
}

// Splits each epoch part into whole records and a remainder separately, then carries the summed
// remainder into the index. Example: a = 1.5L and b = 0.75L give qa = 1, ra = 0.5L, qb = 0, rb =
// 0.75L, r = 1.25L and qr = 1. The result is index 2, r = 0.25L and s = -0.5.
const double* SpkSegmentEvaluator::select_record(double jd, double jd2, double& s) const {
    const double L = intlen_;
    const double a = jd_to_seconds_past_j2000(jd) - init_;
    const double b = jd2 * kSecondsPerDay;
    const double qa = std::floor(a / L);
    const double qb = std::floor(b / L);
    const double ra = a - L * qa;
    const double rb = b - L * qb;
    double r = rb + ra;
    const double qr = std::floor(r / L);
    // Whole-valued sum of floors; compared as a double so that no value out
    // of the integer range is ever converted.
    const double index_value = (qb + qa) + qr;
    const double count = static_cast<double>(record_count_);
    // Negative indices and NaN fail these comparisons and throw. An index equal to record_count
    // passes here and is folded back below.
    if (!(index_value >= 0.0) || !(index_value <= count)) {
        throw std::invalid_argument("SPK evaluator record index is outside descriptor payload");
    }
    auto index = static_cast<std::uint64_t>(index_value);
    r = r - qr * L;
    // An epoch exactly at the end of the last record lands one past it. For example, with three
    // records and a = 3L, index 3 becomes 2 with r = L, so s = 1.
    if (index == record_count_) {
        r = r + L;
        index = record_count_ - 1;
    }
    const double q = r / L;
    s = (q + q) - 1.0;
    // Records are stored back to back, each holding component_count rows of coefficient_count
    // values.
    return coefficients_.data() + index * component_count_ * coefficient_count_;
}

// Picks the routine that matches how rows were stored at load time. derivatives may be null when
// only values are needed.
void SpkSegmentEvaluator::evaluate_rows(const double* record, double s, double* values,
                                        double* derivatives) const {
    const std::size_t n = static_cast<std::size_t>(coefficient_count_);
    const std::size_t comps = static_cast<std::size_t>(component_count_);
    if (rows_in_file_order_) {
        chebyshev_values_and_derivatives_file_order(record, n, n, comps, s, values, derivatives);
    } else {
        chebyshev_values_and_derivatives(record, n, n, comps, s, values, derivatives);
    }
}

PositionVelocity SpkSegmentEvaluator::position_and_velocity(double jd, double jd2) const {
    check_coverage(jd, jd2);
    PositionVelocity pv;
    if (data_type_ == 13) {
        // Type 13 interpolates at the summed epoch, centred on the nearest state, and needs no
        // record selection.
        const StateVector st = interpolate_type13_seconds(
            epoch_seconds_.data(), states_.data(), epoch_seconds_.size(),
            static_cast<std::size_t>(window_size_), jd + jd2, Type13Centre::nearest);
        for (std::size_t i = 0; i < 3; ++i) {
            pv.position[i] = st[i];
            pv.velocity[i] = st[i + 3];
        }
        return pv;
    }
    double s = 0.0;
    const double* record = select_record(jd, jd2, s);
    if (data_type_ == 2) {
        double derivatives[3];
        evaluate_rows(record, s, pv.position.data(), derivatives);
        for (std::size_t i = 0; i < 3; ++i) {
            pv.velocity[i] = derivatives[i] * velocity_scale_;
        }
    } else {
        // Type 3 carries its own velocity series in km/s.
        double values[6];
        evaluate_rows(record, s, values, nullptr);
        for (std::size_t i = 0; i < 3; ++i) {
            pv.position[i] = values[i];
            // Type 3 velocities are in km/s; multiplying by 86400 gives km/day, so 1 km/s becomes
            // 86400 km/day.
            pv.velocity[i] = values[i + 3] * kSecondsPerDay;
        }
    }
    return pv;
}

// For Chebyshev types, derivatives are skipped. values holds six entries to fit type 3's six rows,
// and only the first three are returned.
Vec3Array SpkSegmentEvaluator::position(double jd, double jd2) const {
    if (data_type_ == 13) {
        return position_and_velocity(jd, jd2).position;
    }
    check_coverage(jd, jd2);
    double s = 0.0;
    const double* record = select_record(jd, jd2, s);
    double values[6];
    evaluate_rows(record, s, values, nullptr);
    return Vec3Array{values[0], values[1], values[2]};
}

// t is taken as a single Julian date, with no second part.
StateVector SpkSegmentEvaluator::compute(double t) {
    const PositionVelocity pv = position_and_velocity(t, 0.0);
    return StateVector{pv.position[0], pv.position[1], pv.position[2],
                       pv.velocity[0], pv.velocity[1], pv.velocity[2]};
}

// Type 13 segments have no Chebyshev metadata, so the function throws for them.
ChebyshevMetadata SpkSegmentEvaluator::chebyshev_metadata() const {
    if (data_type_ != 2 && data_type_ != 3) {
        throw std::invalid_argument("Chebyshev metadata requires an SPK type 2 or 3 segment");
    }
    return ChebyshevMetadata{init_, intlen_, record_count_, component_count_, coefficient_count_};
}

// Returns count whole records, always in file coefficient order, and un-reverses rows that were
// stored reversed. Example: with 10 records, first = 8 and count = 3 throws, because only 2
// records remain. The unsigned subtraction runs only after first < record_count has passed, so it
// cannot wrap.
std::vector<double> SpkSegmentEvaluator::chebyshev_records(std::int64_t first,
                                                           std::int64_t count) const {
    if ((data_type_ != 2 && data_type_ != 3) || first < 0 || count < 1 ||
        count > kMaxRecordSelection || static_cast<std::uint64_t>(first) >= record_count_ ||
        record_count_ - static_cast<std::uint64_t>(first) < static_cast<std::uint64_t>(count)) {
        throw std::invalid_argument("invalid bounded Chebyshev record selection");
    }
    const std::size_t n = static_cast<std::size_t>(coefficient_count_);
    const std::size_t rows = static_cast<std::size_t>(count) * component_count_;
    std::vector<double> out(rows * n);
    const double* src = coefficients_.data() + static_cast<std::size_t>(first) * component_count_ * n;
    for (std::size_t r = 0; r < rows; ++r) {
        const double* row = src + r * n;
        double* dst = out.data() + r * n;
        for (std::size_t k = 0; k < n; ++k) {
            dst[k] = rows_in_file_order_ ? row[k] : row[n - 1 - k];
        }
    }
    return out;
}

SpkSegmentEvaluatorPtr build_segment_evaluator(const RawFile& file, const SegmentCoverage& coverage,
                                               std::int32_t start_i, std::int32_t end_i,
                                               bool little_endian, std::int32_t data_type,
                                               bool rows_in_file_order) {
    if (data_type == 13) {
        Type13Payload p = read_type13_payload(file, start_i, end_i, little_endian);
        return std::make_shared<SpkSegmentEvaluator>(
            std::move(p.epoch_seconds), std::move(p.states), static_cast<std::uint64_t>(p.window_size),
            coverage.start_jd, coverage.end_jd);
    }
    ChebyshevPayload p =
        read_chebyshev_payload(file, start_i, end_i, little_endian, data_type, !rows_in_file_order);
    return std::make_shared<SpkSegmentEvaluator>(
        data_type, rows_in_file_order, static_cast<std::uint64_t>(p.record_count),
        static_cast<std::uint64_t>(p.component_count),
        static_cast<std::uint64_t>(p.coefficient_count), coverage.start_jd, coverage.end_jd,
        p.init, p.intlen, std::move(p.coefficients));
}

// Opens the file and reads its catalog on every call, with no cache. Rows are stored reversed. The
// byte order comes from the caller, not from the catalog.
SpkSegmentEvaluatorPtr load_spk_segment_evaluator(const std::string& path, std::int32_t start_i,
                                                  std::int32_t end_i, bool little_endian,
                                                  std::int32_t data_type) {
    const RawFile file(path);
    const DafCatalog catalog = read_daf(file);
    return build_segment_evaluator(file, find_segment_coverage(catalog, start_i, end_i, data_type),
                                   start_i, end_i, little_endian, data_type, false);
}

}  // namespace zerin::native
