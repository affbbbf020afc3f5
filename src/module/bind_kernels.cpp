// Python bindings of the kernels folder.
// A registration step whose names are not built yet registers nothing.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bindings.hpp"
#include "convert.hpp"
#include "kernel_dicts.hpp"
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
void bind_spk_segment_evaluator(py::module_& m) {
    shared_class<SpkSegmentEvaluator, IEvaluator>(
        m, "SpkSegmentEvaluator",
        "Evaluator over one SPK segment (types 2, 3, 13); epochs are TDB Julian dates, "
        "positions km, velocities km/day.")
        .def("chebyshev_metadata",
             [](const SpkSegmentEvaluator& self) {
                 const ChebyshevMetadata md = self.chebyshev_metadata();
                 return py::make_tuple(md.init, md.intlen, md.record_count, md.component_count,
                                       md.coefficient_count);
             },
             "(init, intlen, record_count, component_count, coefficient_count) of a type 2 or 3 "
             "segment.")
        .def("chebyshev_records",
             [](const SpkSegmentEvaluator& self, std::int64_t first, std::int64_t count) {
                 const std::vector<double> flat = self.chebyshev_records(first, count);
                 const ChebyshevMetadata md = self.chebyshev_metadata();
                 const auto comps = static_cast<std::size_t>(md.component_count);
                 const auto n = static_cast<std::size_t>(md.coefficient_count);
                 py::tuple records(static_cast<std::size_t>(count));
                 for (std::size_t r = 0; r < records.size(); ++r) {
                     records[r] = record_to_tuple(flat.data() + r * comps * n, comps, n);
                 }
                 return records;
             },
             py::arg("first"), py::arg("count") = 1,
             "`count` records from `first`, each a tuple of component tuples, T0 first.")
        .def("position",
             [](const SpkSegmentEvaluator& self, double jd, double jd2) {
                 Vec3Array p;
                 {
                     release_gil nogil;
                     p = self.position(jd, jd2);
                 }
                 return to_list(p.begin(), p.end());
             },
             py::arg("jd"), py::arg("jd2") = 0.0, "Position (km) at the TDB epoch jd + jd2.")
        .def("position_and_velocity",
             [](const SpkSegmentEvaluator& self, double jd, double jd2) {
                 PositionVelocity pv;
                 {
                     release_gil nogil;
                     pv = self.position_and_velocity(jd, jd2);
                 }
                 return py::make_tuple(to_list(pv.position.begin(), pv.position.end()),
                                       to_list(pv.velocity.begin(), pv.velocity.end()));
             },
             py::arg("jd"), py::arg("jd2") = 0.0,
             "(position km, velocity km/day) at the TDB epoch jd + jd2.");
}

// ---- spk_kernel_handle ----
void bind_spk_kernel_handle(py::module_& /*m*/) {}

// ---- pck_kernel_handle ----
void bind_pck_kernel_handle(py::module_& /*m*/) {}

// ---- type13_evaluator ----
void bind_type13_evaluator(py::module_& m) {
    shared_class<Type13Evaluator, IEvaluator>(
        m, "Type13Evaluator",
        "Hermite interpolation over unequally spaced states (epochs: TDB Julian dates; states "
        "6 x N row by row, km and km/s; velocity returned in km/day).")
        .def(py::init<std::vector<double>, std::vector<double>, std::uint64_t>(),
             py::arg("epochs"), py::arg("states"), py::arg("window_size"));
    m.attr("LagrangeEvaluator") = m.attr("Type13Evaluator");
}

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
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(k),
                        to_list(first, first + static_cast<std::ptrdiff_t>(width)).release().ptr());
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
void bind_type13_record_function(py::module_& m) {
    m.def(
        "spk_type13_record",
        [](py::object epochs, py::object states, std::int64_t window_size, double jd) {
            const std::vector<double> e = read_doubles(epochs, "Type13 epochs");
            const Matrix2 st = read_rows(states, "Type13 states");
            const StateVector out = spk_type13_record(e, st.values, st.rows, st.cols, window_size, jd);
            return to_list(out.begin(), out.end());
        },
        py::arg("epochs"), py::arg("states"), py::arg("window_size"), py::arg("jd"),
        "Type-13 Hermite interpolation at the TDB Julian date jd: [x, y, z] km and "
        "[vx, vy, vz] km/day.");
}

// ---- daf_catalog ----
void bind_daf_catalog(py::module_& m) {
    m.def(
        "read_daf_catalog",
        [](const std::string& path) {
            DafCatalog catalog;
            {
                release_gil nogil;
                catalog = read_daf(path);
            }
            return daf_catalog_to_dict(catalog);
        },
        py::arg("path"), "File record and every summary of a NAIF DAF file.");
}

// ---- open_spk_kernel ----
void bind_open_spk_kernel(py::module_& /*m*/) {}

// ---- open_pck_kernel ----
void bind_open_pck_kernel(py::module_& /*m*/) {}

// ---- spk_payload_functions ----
void bind_spk_payload_functions(py::module_& m) {
    m.def(
        "read_spk_chebyshev_segment_payload",
        [](const std::string& path, std::int32_t start_i, std::int32_t end_i, bool little_endian,
           std::int32_t data_type) {
            ChebyshevPayload p;
            {
                release_gil nogil;
                const RawFile file(path);
                p = read_chebyshev_payload(file, start_i, end_i, little_endian, data_type, true);
            }
            const auto comps = static_cast<std::size_t>(p.component_count);
            const auto n = static_cast<std::size_t>(p.coefficient_count);
            py::list records(static_cast<std::size_t>(p.record_count));
            for (std::size_t r = 0; r < records.size(); ++r) {
                records[r] = record_to_tuple(p.coefficients.data() + r * comps * n, comps, n);
            }
            py::dict out;
            out["init"] = p.init;
            out["intlen"] = p.intlen;
            out["record_count"] = p.record_count;
            out["component_count"] = p.component_count;
            out["coefficient_count"] = p.coefficient_count;
            out["coefficients"] = std::move(records);
            return out;
        },
        py::arg("path"), py::arg("start_i"), py::arg("end_i"), py::arg("little_endian"),
        py::arg("data_type"),
        "Type 2 or 3 segment payload; coefficient rows highest degree first.");
    m.def(
        "load_spk_segment_evaluator",
        [](const std::string& path, std::int32_t start_i, std::int32_t end_i, bool little_endian,
           std::int32_t data_type) {
            release_gil nogil;
            return load_spk_segment_evaluator(path, start_i, end_i, little_endian, data_type);
        },
        py::arg("path"), py::arg("start_i"), py::arg("end_i"), py::arg("little_endian"),
        py::arg("data_type"), "A new SpkSegmentEvaluator over one segment of an SPK file.");
    m.def(
        "read_spk_type13_segment_payload",
        [](const std::string& path, std::int32_t start_i, std::int32_t end_i, bool little_endian) {
            Type13Payload p;
            {
                release_gil nogil;
                p = read_type13_payload(path, start_i, end_i, little_endian);
            }
            const auto n = static_cast<std::size_t>(p.state_count);
            py::list states(6);
            for (std::size_t j = 0; j < 6; ++j) {
                py::tuple row(n);
                for (std::size_t i = 0; i < n; ++i) {
                    row[i] = py::float_(p.states[j * n + i]);
                }
                states[j] = std::move(row);
            }
            py::tuple epochs(n);
            for (std::size_t i = 0; i < n; ++i) {
                epochs[i] = py::float_(p.epochs_jd[i]);
            }
            py::dict out;
            out["epochs_jd"] = std::move(epochs);
            out["states"] = std::move(states);
            out["window_size"] = p.window_size;
            return out;
        },
        py::arg("path"), py::arg("start_i"), py::arg("end_i"), py::arg("little_endian"),
        "Type-13 segment payload: epochs, six state rows (km, km/s) and the window word.");
}

}  // namespace zerin::native::binding
