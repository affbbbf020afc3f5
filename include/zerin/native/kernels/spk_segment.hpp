// SpkSegmentEvaluator: one SPK segment (type 2, 3 or 13) held in memory,
// and the builders that read it from a DAF file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zerin/native/evaluators/evaluator.hpp"
#include "zerin/native/geometry/vec3_mat3.hpp"
#include "zerin/native/kernels/daf.hpp"

namespace zerin::native {

struct SegmentCoverage {
    double start_jd = 0.0;
    double end_jd = 0.0;
};

// Coverage (TDB Julian dates) of the first summary naming this segment.
// Throws std::invalid_argument "SPK segment payload has no matching
// descriptor coverage" or "SPK descriptor coverage is invalid".
SegmentCoverage find_segment_coverage(const DafCatalog& catalog, std::int32_t start_i,
                                      std::int32_t end_i, std::int32_t data_type);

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
    // Type 13, as read from a file: node epochs in seconds past J2000 TDB as
    // stored, interpolate_type13_seconds with an odd window centred on the
    // nearest state (Type13Centre::nearest), as CSPICE reads it.
    SpkSegmentEvaluator(std::vector<double> epoch_seconds, std::vector<double> states,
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
    std::vector<double> epoch_seconds_;  // type 13: seconds past J2000 TDB
    std::vector<double> states_;
    std::uint64_t window_size_ = 0;
};

using SpkSegmentEvaluatorPtr = std::shared_ptr<SpkSegmentEvaluator>;

// The evaluator of the segment (start_i, end_i, data_type) of an open SPK or
// binary PCK file with the given coverage (TDB Julian dates): type 13
// through read_type13_payload, types 2 and 3 through read_chebyshev_payload.
// rows_in_file_order chooses the Chebyshev storage.
SpkSegmentEvaluatorPtr build_segment_evaluator(const RawFile& file, const SegmentCoverage& coverage,
                                               std::int32_t start_i, std::int32_t end_i,
                                               bool little_endian, std::int32_t data_type,
                                               bool rows_in_file_order);

// Opens the file, reads its catalog and builds the evaluator of one segment
// with its coverage from the catalog (find_segment_coverage) and rows
// highest degree first; the file is closed on every path.
SpkSegmentEvaluatorPtr load_spk_segment_evaluator(const std::string& path, std::int32_t start_i,
                                                  std::int32_t end_i, bool little_endian,
                                                  std::int32_t data_type);

}  // namespace zerin::native
