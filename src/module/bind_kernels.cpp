// Python bindings of the kernels folder.
// A registration step whose names are not built yet registers nothing.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bindings.hpp"
#include "convert.hpp"
#include "zerin/native/kernels.hpp"

namespace zerin::native::binding {

// ---- chebyshev_evaluator ----
void bind_chebyshev_evaluator(py::module_& m) {
    shared_class<ChebyshevEvaluator, IEvaluator>(
        m, "ChebyshevEvaluator",
        "Evaluator over an in-memory Chebyshev payload (epochs: TDB Julian dates).")
        .def(py::init<double, double, std::uint64_t, std::uint64_t, std::uint64_t,
                      std::vector<double>>(),
             py::arg("init"), py::arg("intlen"), py::arg("record_count"),
             py::arg("component_count"), py::arg("coefficient_count"), py::arg("coefficients"));
}

// ---- spk_segment_evaluator ----
void bind_spk_segment_evaluator(py::module_& /*m*/) {}

// ---- spk_kernel_handle ----
void bind_spk_kernel_handle(py::module_& /*m*/) {}

// ---- pck_kernel_handle ----
void bind_pck_kernel_handle(py::module_& /*m*/) {}

// ---- type13_evaluator ----
void bind_type13_evaluator(py::module_& /*m*/) {}

// ---- chebyshev_functions ----
namespace {

ChebyshevSeriesView series_view(const Matrix3& series) {
    return ChebyshevSeriesView{series.values.data(), series.records, series.rows, series.cols};
}

py::tuple values_and_rates(const std::vector<double>& values,
                           const std::vector<double>& derivatives) {
    return py::make_tuple(to_list(values.begin(), values.end()),
                          to_list(derivatives.begin(), derivatives.end()));
}

// Request after request, `width` values each, as a list of lists.
py::list nested_list(const std::vector<double>& flat, std::size_t width) {
    const std::size_t count = width == 0 ? 0 : flat.size() / width;
    py::list out(count);
    for (std::size_t k = 0; k < count; ++k) {
        const auto first = flat.begin() + static_cast<std::ptrdiff_t>(k * width);
        out[k] = to_list(first, first + static_cast<std::ptrdiff_t>(width));
    }
    return out;
}

}  // namespace

void bind_chebyshev_functions(py::module_& m) {
    m.def(
        "spk_chebyshev_record",
        [](const py::sequence& coeff_record, double s) {
            const Matrix2 record = read_rows(coeff_record, "Evaluator coefficients");
            std::vector<double> values(record.rows);
            evaluate_chebyshev_record(record.values.data(), record.rows, record.cols, s, 1.0,
                                      values.data(), nullptr);
            return to_list(values.begin(), values.end());
        },
        py::arg("coeff_record"), py::arg("s"),
        "Values of every row of one record (rows highest degree first) at s.");
    m.def(
        "spk_chebyshev_record_with_derivative",
        [](const py::sequence& coeff_record, double s, double derivative_scale) {
            const Matrix2 record = read_rows(coeff_record, "Evaluator coefficients");
            std::vector<double> values(record.rows);
            std::vector<double> derivatives(record.rows);
            evaluate_chebyshev_record(record.values.data(), record.rows, record.cols, s,
                                      derivative_scale, values.data(), derivatives.data());
            return values_and_rates(values, derivatives);
        },
        py::arg("coeff_record"), py::arg("s"), py::arg("derivative_scale"),
        "(values, derivatives) of one record at s; derivatives are d/ds times derivative_scale.");
    m.def(
        "spk_chebyshev_series_record",
        [](const py::sequence& coefficients, std::int32_t record_index, double s) {
            const Matrix3 series = read_records(coefficients, "Series evaluator coefficients");
            std::vector<double> values(series.rows);
            evaluate_chebyshev_series_record(series_view(series), record_index, s, 1.0,
                                             values.data(), nullptr);
            return to_list(values.begin(), values.end());
        },
        py::arg("coefficients"), py::arg("record_index"), py::arg("s"),
        "Values of record record_index of a series at s.");
    m.def(
        "spk_chebyshev_series_record_with_derivative",
        [](const py::sequence& coefficients, std::int32_t record_index, double s,
           double derivative_scale) {
            const Matrix3 series = read_records(coefficients, "Series evaluator coefficients");
            std::vector<double> values(series.rows);
            std::vector<double> derivatives(series.rows);
            evaluate_chebyshev_series_record(series_view(series), record_index, s,
                                             derivative_scale, values.data(), derivatives.data());
            return values_and_rates(values, derivatives);
        },
        py::arg("coefficients"), py::arg("record_index"), py::arg("s"),
        py::arg("derivative_scale"),
        "(values, derivatives) of record record_index of a series at s.");
    m.def(
        "spk_chebyshev_series_bulk_evaluate",
        [](const py::sequence& coeff_series, const py::sequence& record_indices,
           const py::sequence& s_values, const py::sequence& derivative_scales,
           bool need_rates) {
            const Matrix3 series = read_records(coeff_series, "Bulk evaluator coefficients");
            const std::vector<std::int32_t> indices =
                read_int32s(record_indices, "Bulk evaluator record indices");
            const std::vector<double> s = read_doubles(s_values, "Bulk evaluator s values");
            const std::vector<double> scales =
                read_doubles(derivative_scales, "Bulk evaluator derivative scales");
            ChebyshevBulkResult result;
            {
                release_gil nogil;
                result = evaluate_chebyshev_bulk(series_view(series), indices, s, scales,
                                                 need_rates);
            }
            py::object rates = py::none();
            if (need_rates) {
                rates = nested_list(result.rates, series.rows);
            }
            return py::make_tuple(nested_list(result.values, series.rows), rates);
        },
        py::arg("coeff_series"), py::arg("record_indices"), py::arg("s_values"),
        py::arg("derivative_scales"), py::arg("need_rates"),
        "Evaluate many (record index, s, derivative scale) requests over one series.");
}

// ---- type13_record_function ----
void bind_type13_record_function(py::module_& /*m*/) {}

// ---- daf_catalog ----
void bind_daf_catalog(py::module_& /*m*/) {}

// ---- open_spk_kernel ----
void bind_open_spk_kernel(py::module_& /*m*/) {}

// ---- open_pck_kernel ----
void bind_open_pck_kernel(py::module_& /*m*/) {}

// ---- spk_payload_functions ----
void bind_spk_payload_functions(py::module_& /*m*/) {}

}  // namespace zerin::native::binding
