// Chebyshev series: the Clenshaw kernels (scalar and AVX2 dispatch),
// record, series and bulk workloads, and ChebyshevEvaluator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zerin/native/evaluators/evaluator.hpp"

namespace zerin::native {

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

// The same workload of `count` requests written to the caller's arrays:
// values[k * component_count + i] is the value of row i for request k, and
// rates likewise when rates is not null (values only otherwise). At the first
// bad request it throws "Bulk evaluator record index is out of range" with
// the outputs partly written. A cancellation point every 256 requests.
void evaluate_chebyshev_bulk(const ChebyshevSeriesView& series, const std::int32_t* record_indices,
                             const double* s_values, const double* derivative_scales,
                             std::size_t count, double* values, double* rates);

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

}  // namespace zerin::native
