// Python bindings of the kernels folder.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings.hpp"
#include "convert.hpp"
#include "convert_kernels.hpp"
#include "zerin/native/kernels.hpp"

namespace zerin::native::binding {

// ---- chebyshev_evaluator ----
void bind_chebyshev_evaluator(py::module_& m) {
    // The factory returns a std::shared_ptr. The three counts are std::uint64_t, so a negative
    // Python int fails argument conversion with TypeError rather than wrapping around.
    shared_class<ChebyshevEvaluator, IEvaluator>(
        m, "ChebyshevEvaluator",
        "Evaluator over an in-memory Chebyshev payload (epochs: TDB Julian dates).")
        .def(py::init([](double init, double intlen, std::uint64_t record_count,
                         std::uint64_t component_count, std::uint64_t coefficient_count,
                         FloatSequence coefficients) {
                 // The coefficient vector is moved into the evaluator, so the values parsed by
                 // FloatSequence are not copied a second time.
                 return std::make_shared<ChebyshevEvaluator>(init, intlen, record_count, component_count,
                                                             coefficient_count,
                                                             std::move(coefficients.values));
             }),
             py::arg("init"), py::arg("intlen"), py::arg("record_count"),
             py::arg("component_count"), py::arg("coefficient_count"), py::arg("coefficients"));
}

// ---- spk_segment_evaluator ----
void bind_spk_segment_evaluator(py::module_& m) {
    // No py::init is bound, so Python cannot construct this class directly. Instances come from
    // load_spk_segment_evaluator or from a kernel handle's load_segment_evaluator.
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
                 // The records come back flat. The metadata is read again here only for the
                 // component and coefficient counts that records_to_python needs to split them.
                 // For example, count 2 with 3 components of 11 coefficients splits 66 doubles
                 // into 2 tuples of 3 tuples of 11.
                 const std::vector<double> flat = self.chebyshev_records(first, count);
                 const ChebyshevMetadata md = self.chebyshev_metadata();
                 // first and count are bound with noconvert, so only ints or objects with
                 // __index__ are accepted. count defaults to 1.
                 return records_to_python(flat.data(), static_cast<std::size_t>(count),
                                          static_cast<std::size_t>(md.component_count),
                                          static_cast<std::size_t>(md.coefficient_count));
             },
             py::arg("first").noconvert(), py::arg("count").noconvert() = 1,
             "`count` records from `first`, each a tuple of component tuples, T0 first.")
        .def("position",
             [](const SpkSegmentEvaluator& self, double jd, double jd2) {
                 // The position is computed with the lock released and converted to a list only
                 // afterwards. jd2 defaults to 0.0, so the epoch is simply jd when only one part
                 // is given.
                 const Vec3Array p = without_gil([&] { return self.position(jd, jd2); });
                 return to_list(p.begin(), p.end());
             },
             py::arg("jd"), py::arg("jd2") = 0.0, "Position (km) at the TDB epoch jd + jd2.")
        .def("position_and_velocity",
             [](const SpkSegmentEvaluator& self, double jd, double jd2) {
                 // position_velocity_tuple receives the whole result after the lock-free call and
                 // builds the (position, velocity) pair from it.
                 return position_velocity_tuple(
                     without_gil([&] { return self.position_and_velocity(jd, jd2); }));
             },
             py::arg("jd"), py::arg("jd2") = 0.0,
             "(position km, velocity km/day) at the TDB epoch jd + jd2.");
}

// ---- spk_kernel_handle ----
void bind_spk_kernel_handle(py::module_& m) {
    using Handle = NativeSpkKernelHandle;
    // Obtained from open_spk_kernel rather than constructed. close and segment_cache_size run
    // under release_gil for the whole call, while segment_cache_limit does not. Per the close
    // docstring, evaluators already returned by load_segment_evaluator stay usable after close.
    shared_class<Handle>(m, "NativeSpkKernelHandle",
                          "An open SPK file with an LRU cache of its segment evaluators.")
        .def("catalog", [](const Handle& h) { return daf_catalog_to_dict(h.catalog()); },
             "The DAF catalog read at opening, as read_daf_catalog returns it.")
        .def("load_segment_evaluator",
             [](Handle& h, std::int32_t start_i, std::int32_t end_i, std::int32_t data_type) {
                 // The evaluator is fetched or loaded with the lock released, and the docstring
                 // says the returned object is shared with the cache. All three key parts are
                 // noconvert int32, so floats are refused.
                 return without_gil([&] { return h.segment_evaluator(start_i, end_i, data_type); });
             },
             py::arg("start_i").noconvert(), py::arg("end_i").noconvert(), py::arg("data_type").noconvert(),
             "The SpkSegmentEvaluator of a segment, shared with the cache.")
        .def(
            "batch_segment_position_and_velocity",
            [](Handle& h, const py::iterable& specs, double jd, double jd2, const py::object& out) -> py::object {
                // Fast path first: table.read tries the specs as an (n, 3) int array, and
                // fits_int32 is checked only if that succeeded (short-circuit &&). Any other
                // iterable, or a table with values outside int32, goes through read_segment_specs
                // item by item with the 3-tuple error message.
                SegmentKeyTable table;
                const std::vector<SegmentKey> keys =
                    table.read(specs) && table.fits_int32()
                        ? table.keys()
                        : read_segment_specs(specs, "segment spec must be a 3-tuple of (start_i, end_i, data_type)");
                const std::size_t n = keys.size();
                if (out.is_none()) {
                    // List form: one flat vector of 6 * n doubles, with each spec's position in
                    // its first three slots and its velocity in the last three. For i = 2 the
                    // position is states[12..14] and the velocity is states[15..17].
                    std::vector<double> states(6 * n);
                    without_gil_interruptible(
                        [&] { h.batch_segment_position_and_velocity(keys, jd, jd2, states.data()); });
                    return list_of(n, [&states](std::size_t i) {
                        return position_velocity_tuple(&states[6 * i], &states[6 * i + 3]);
                    });
                }
                // No overlap copy is needed here, unlike the other out= paths. keys is a vector
                // owned by this call, and jd and jd2 are plain doubles, so nothing the evaluation
                // reads can share memory with out.
                const OutBuffer buffer(out, {n, 6}, "batch_segment_position_and_velocity");
                without_gil_interruptible(
                    [&] { h.batch_segment_position_and_velocity(keys, jd, jd2, buffer.doubles()); });
                return buffer.object();
            },
            py::arg("specs"), py::arg("jd"), py::arg("jd2") = 0.0, py::kw_only(), py::arg("out") = py::none(),
            "(position km, velocity km/day) of each (start_i, end_i, data_type) spec at jd + jd2:\n"
            "a list of (position list, velocity list) tuples.\n\n"
            "specs: an iterable of 3-item sequences; an (n, 3) C-contiguous int32 or int64 array is\n"
            "read without a Python object per item.\n"
            "out (keyword-only): a writable C-contiguous float64 buffer of shape (n, 6); row i receives\n"
            "spec i's position (columns 0-2, km) and velocity (columns 3-5, km/day), the values of the\n"
            "list form bit for bit, and out itself is returned. A wrong buffer is refused with\n"
            "ValueError before anything is written; if a spec fails, its error is raised and the\n"
            "contents of out are unspecified.")
        .def(
            "batch_segment_position_requests",
            [](Handle& h, const py::iterable& requests, std::optional<FloatArray> jd,
               std::optional<FloatArray> jd2, const py::object& out) -> py::object {
                constexpr const char* name = "batch_segment_position_requests";
                std::vector<SegmentRequest> items;
                SegmentKeyTable table;
                std::size_t n = 0;
                // Without jd= the requests are tuples that carry their own epochs, so a lone jd2=
                // has nothing to pair with and is refused. Under pybind11's default translation,
                // std::invalid_argument reaches Python as ValueError.
                if (!jd) {
                    if (jd2) {
                        throw std::invalid_argument(std::string(name) + ": jd2= is given with jd= only");
                    }
                    items = read_segment_requests(requests);
                    n = items.size();
                } else {
                    // With jd= only the array table form is accepted. Unlike
                    // batch_segment_position_and_velocity there is no per-item fallback, and
                    // SegmentKeyTable::describe puts what was actually received into the message.
                    if (!table.read(requests)) {
                        throw std::invalid_argument(
                            std::string(name) +
                            ": with jd=, requests must be a C-contiguous int32 or int64 array of shape (n, 3); got " +
                            SegmentKeyTable::describe(requests));
                    }
                    // A table value outside the 32-bit range is refused outright rather than sent
                    // to a slower path.
                    if (!table.fits_int32()) {
                        throw std::invalid_argument(std::string(name) +
                                                    ": requests holds a value outside the 32-bit int range");
                    }
                    n = table.rows();
                    // Checks jd and, when given, jd2 against the table's row count. The null entry
                    // for a missing jd2 is skipped, and the pointer comparison picks the name for
                    // the message. For example, 4 rows with 3 epochs in jd gives "jd must hold one
                    // epoch per request (4); got 3".
                    for (const auto* column : {&*jd, jd2 ? &*jd2 : nullptr}) {
                        if (column != nullptr && column->items.size() != n) {
                            throw std::invalid_argument(std::string(name) + ": " + (column == &*jd ? "jd" : "jd2") +
                                                        " must hold one epoch per request (" + std::to_string(n) +
                                                        "); got " + std::to_string(column->items.size()));
                        }
                    }
                }
                // rows points either into the local positions vector or into out, so the
                // evaluation below writes to one place whichever form is used.
                std::vector<double> positions;
                std::optional<OutBuffer> buffer;
                double* rows = nullptr;
                if (out.is_none()) {
                    positions.resize(3 * n);
                    rows = positions.data();
                } else {
                    // The out buffer is validated as (n, 3) here, after all request checks and
                    // before any evaluation writes.
                    buffer.emplace(out, std::initializer_list<std::size_t>{n, 3}, name);
                    rows = buffer->doubles();
                    const std::size_t bytes = 3 * n * sizeof(double);
                    // The int table and the jd and jd2 arrays may be read in place from memory
                    // that overlaps out. Any that overlaps the 3 * n * 8 output bytes (e.g. 96
                    // bytes for 4 requests) is copied first, so writing positions cannot alter
                    // requests still to be read. In the tuple form the jd loop skips both empty
                    // optionals.
                    table.copy_if_overlaps(rows, bytes);
                    for (std::optional<FloatArray>* column : {&jd, &jd2}) {
                        if (*column) {
                            (*column)->items.copy_if_overlaps(rows, bytes);
                        }
                    }
                }
                if (!jd) {
                    without_gil_interruptible([&] { h.batch_segment_position_requests(items, rows); });
                } else {
                    // with_requests pairs each table row with jd[i] and, when present, jd2[i] (a
                    // null pointer otherwise), then calls the generic lambda with a value whose
                    // type with_requests decides. The handle's batch call then runs with the lock
                    // released.
                    table.with_requests(jd->items.data(), jd2 ? jd2->items.data() : nullptr, [&](const auto& t) {
                        without_gil_interruptible([&] { h.batch_segment_position_requests(t, rows); });
                    });
                }
                if (buffer) {
                    return buffer->object();
                }
                // rows_to_list splits the flat 3 * n vector into n lists of three.
                return rows_to_list(positions, 3);
            },
            py::arg("requests"), py::kw_only(), py::arg("jd") = py::none(), py::arg("jd2") = py::none(),
            py::arg("out") = py::none(),
            "Position (km) for each (start_i, end_i, data_type, jd[, jd2]) request: a list of\n"
            "[x, y, z] lists, in request order.\n\n"
            "Table form (keyword-only jd=): requests is an (n, 3) C-contiguous int32 or int64 array of\n"
            "(start_i, end_i, data_type) rows, jd holds the n TDB epochs and jd2 (optional) n second\n"
            "parts (epoch jd[i] + jd2[i]; 0.0 without jd2). One-dimensional C-contiguous float64\n"
            "arrays are read in place, as is the int table. Gives the positions of the equivalent\n"
            "request tuples bit for bit.\n"
            "out (keyword-only, either form): a writable C-contiguous float64 buffer of shape (n, 3);\n"
            "row i receives request i's position and out itself is returned. A wrong buffer is\n"
            "refused with ValueError before anything is written; if a request fails, its error is\n"
            "raised and the contents of out are unspecified.")
        .def(
            "segment_position",
            [](Handle& h, std::int32_t start_i, std::int32_t end_i, std::int32_t data_type,
               double jd, double jd2) {
                // The three int32 arguments are packed into a SegmentKey, the same key type the
                // batch methods read from specs.
                const Vec3Array position =
                    without_gil([&] { return h.segment_position(SegmentKey{start_i, end_i, data_type}, jd, jd2); });
                return to_list(position.begin(), position.end());
            },
            py::arg("start_i").noconvert(), py::arg("end_i").noconvert(), py::arg("data_type").noconvert(), py::arg("jd"),
            py::arg("jd2") = 0.0, "Position (km) of a segment at the TDB epoch jd + jd2.")
        .def(
            "segment_position_and_velocity",
            [](Handle& h, std::int32_t start_i, std::int32_t end_i, std::int32_t data_type,
               double jd, double jd2) {
                return position_velocity_tuple(without_gil(
                    [&] { return h.segment_position_and_velocity(SegmentKey{start_i, end_i, data_type}, jd, jd2); }));
            },
            py::arg("start_i").noconvert(), py::arg("end_i").noconvert(), py::arg("data_type").noconvert(), py::arg("jd"),
            py::arg("jd2") = 0.0,
            "(position km, velocity km/day) of a segment at the TDB epoch jd + jd2.")
        .def("close", &Handle::close, py::call_guard<release_gil>(),
             "Drop the cached evaluators and close the file; evaluators already handed out stay usable.")
        .def("segment_cache_size", &Handle::cache_size, py::call_guard<release_gil>(),
             "Number of cached segment evaluators.")
        .def("segment_cache_limit", &Handle::cache_limit,
             "Maximum number of cached evaluators (ZERIN_NATIVE_SEGMENT_CACHE_MAX, default 16).");
}

// ---- pck_kernel_handle ----
void bind_pck_kernel_handle(py::module_& m) {
    using Handle = NativePckKernelHandle;
    // Created by open_pck_kernel, and every frame_class_id argument is noconvert int32. close and
    // segment_cache_size release the lock through call_guard for the whole call.
    shared_class<Handle>(m, "NativePckKernelHandle",
                          "An open binary PCK: Euler angles and rotation matrices of type 2 frames.")
        .def("catalog",
             [](const Handle& h) { return pck_catalog_to_dict(h.catalog()); },
             "The DAF file record and summaries read at opening.")
        .def("coverage",
             [](const Handle& h, std::int32_t frame_class_id) {
                 const std::pair<double, double> span = h.coverage(frame_class_id);
                 return py::make_tuple(span.first, span.second);
             },
             py::arg("frame_class_id").noconvert(), "(start, end) TDB Julian dates spanned by the segments of a frame class.")
        .def("euler_angles",
             [](Handle& h, double jd_tdb, std::int32_t frame_class_id) {
                 // The angles are computed with the lock released and returned as a tuple in
                 // stored order, not as a list like the SPK positions.
                 const Vec3Array angles = without_gil([&] { return h.euler_angles(jd_tdb, frame_class_id); });
                 return py::make_tuple(angles[0], angles[1], angles[2]);
             },
             py::arg("jd_tdb"), py::arg("frame_class_id").noconvert(), "The three Euler angles (radians, stored order) at a TDB Julian date.")
        .def("rotation_matrix",
             [](Handle& h, double jd_tdb, std::int32_t frame_class_id) {
                 // mat3_tuple converts the matrix for Python once the lock-free evaluation has
                 // returned.
                 return mat3_tuple(without_gil([&] { return h.rotation_matrix(jd_tdb, frame_class_id); }));
             },
             py::arg("jd_tdb"), py::arg("frame_class_id").noconvert(), "Rows of the J2000-to-body-fixed rotation R3(w) R1(delta) R3(phi).")
        .def("close", &Handle::close, py::call_guard<release_gil>(),
             "Drop the cached evaluators and close the file.")
        .def("segment_cache_size", &Handle::segment_cache_size, py::call_guard<release_gil>(),
             "Number of cached segment evaluators.");
}

// ---- type13_evaluator ----
void bind_type13_evaluator(py::module_& m) {
    // window_size is std::uint64_t, so a negative value fails conversion. epochs and states arrive
    // as FloatSequence values and are moved into the evaluator. The docstring gives states in
    // km/s, while evaluations return velocity in km/day.
    shared_class<Type13Evaluator, IEvaluator>(
        m, "Type13Evaluator",
        "Hermite interpolation over unequally spaced states (epochs: TDB Julian dates; states "
        "6 x N row by row, km and km/s; velocity returned in km/day).")
        .def(py::init([](FloatSequence epochs, FloatSequence states, std::uint64_t window_size) {
                 return std::make_shared<Type13Evaluator>(std::move(epochs.values), std::move(states.values),
                                                          window_size);
             }),
             py::arg("epochs"), py::arg("states"), py::arg("window_size"));
    // Binds a second module name to the same Python type object, so LagrangeEvaluator is
    // Type13Evaluator, and its __name__ and repr still say Type13Evaluator.
    m.attr("LagrangeEvaluator") = m.attr("Type13Evaluator");
}

// ---- chebyshev_functions ----
namespace {

// A non-owning view over series.values. It stays valid only while series lives, which each caller
// ensures by keeping series as a local for the whole evaluation.
ChebyshevSeriesView series_view(const Matrix3& series) {
    return ChebyshevSeriesView{series.values.data(), series.records, series.rows, series.cols};
}

}  // namespace

// The record index and need_rates are bound without implicit conversion: an
// int (or an object with __index__, such as a NumPy integer) and True/False
// (or a NumPy bool) only. Converting mode would truncate a Decimal or Fraction
// to an index and read None or 0.0 as False.
void bind_chebyshev_functions(py::module_& m) {
    // read_rows parses the nested sequence into a Matrix2 with one row per component. A derivative
    // scale of 1.0 and a null derivative pointer are passed, so only the values array, sized one
    // entry per row, receives output.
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
    // Same parsing as spk_chebyshev_record, but with a derivative array of equal length.
    // values_and_rates packs both lists into the returned pair.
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
    // read_records parses a sequence of records into a Matrix3. record_index is noconvert int32,
    // as the note above explains, and selects one record of the series.
    m.def(
        "spk_chebyshev_series_record",
        [](const py::sequence& coefficients, std::int32_t record_index, double s) {
            const Matrix3 series = read_records(coefficients, "Series evaluator coefficients");
            std::vector<double> values(series.rows);
            evaluate_chebyshev_series_record(series_view(series), record_index, s, 1.0,
                                             values.data(), nullptr);
            return to_list(values.begin(), values.end());
        },
        py::arg("coefficients"), py::arg("record_index").noconvert(), py::arg("s"),
        "Values of record record_index of a series at s.");
    // Series counterpart of spk_chebyshev_record_with_derivative, with the same scaling of d/ds by
    // derivative_scale.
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
        py::arg("coefficients"), py::arg("record_index").noconvert(), py::arg("s"),
        py::arg("derivative_scale"),
        "(values, derivatives) of record record_index of a series at s.");
    // Bulk form: n requests over one series, each producing width = series.rows component values,
    // plus rates when need_rates is set.
    m.def(
        "spk_chebyshev_series_bulk_evaluate",
        [](const py::sequence& coeff_series, const py::sequence& record_indices,
           const py::sequence& s_values, const py::sequence& derivative_scales,
           bool need_rates, const py::object& out, const py::object& rates_out) {
            constexpr const char* name = "spk_chebyshev_series_bulk_evaluate";
            const Matrix3 series = read_records(coeff_series, "Bulk evaluator coefficients");
            InputArray<std::int32_t> indices =
                read_int32s_input(record_indices, "Bulk evaluator record indices", EmptyInput::refused);
            InputArray<double> s = read_doubles_input(s_values, "Bulk evaluator s values", EmptyInput::refused);
            InputArray<double> scales =
                read_doubles_input(derivative_scales, "Bulk evaluator derivative scales", EmptyInput::refused);
            const std::size_t n = indices.size();
            // All three workload inputs are read with EmptyInput::refused and may be read in place
            // from one-dimensional buffers. A length mismatch throws std::runtime_error, which by
            // default reaches Python as RuntimeError rather than ValueError.
            if (s.size() != n || scales.size() != n) {
                throw std::runtime_error("Bulk evaluator workload arrays must have matching length");
            }
            // width is the number of component rows per record, so each request fills one row of
            // width values. For example, 3 components give (n, 3) outputs.
            const std::size_t width = series.rows;
            if (out.is_none()) {
                // rates_out is used only alongside out=, so giving it alone is refused.
                if (!rates_out.is_none()) {
                    throw std::invalid_argument(std::string(name) + ": rates_out= is given with out= only");
                }
                std::vector<double> values(n * width);
                // Without need_rates the rates vector stays empty, a null pointer is passed, and
                // the second tuple item is None.
                std::vector<double> rates(need_rates ? n * width : 0);
                without_gil_interruptible([&] {
                    evaluate_chebyshev_bulk(series_view(series), indices.data(), s.data(), scales.data(), n,
                                            values.data(), need_rates ? rates.data() : nullptr);
                });
                py::object rates_list = py::none();
                if (need_rates) {
                    rates_list = rows_to_list(rates, width);
                }
                return py::tuple(py::make_tuple(rows_to_list(values, width), rates_list));
            }
            // Refuses both mismatches at once: need_rates True with no rates_out, and need_rates
            // False with a rates_out. Only True with a buffer, or False without one, continues.
            if (need_rates == rates_out.is_none()) {
                throw std::invalid_argument(std::string(name) +
                                            (need_rates ? ": need_rates=True with out= needs rates_out= for the rates"
                                                        : ": rates_out= is filled only when need_rates is True"));
            }
            const OutBuffer values(out, {n, width}, name);
            std::optional<OutBuffer> rates;
            if (need_rates) {
                // rates_out is checked as float64 (n, width) under its own name for messages.
                // refuse_shared_outputs then receives both buffers, so out and rates_out are
                // checked against each other before anything is written.
                rates.emplace(rates_out, std::initializer_list<std::size_t>{n, width}, name, Element::float64, "rates_out");
                refuse_shared_outputs(values, "out", *rates, "rates_out", name);
            }
            // Each output buffer present is compared with every input read in place over n * width
            // * 8 bytes, e.g. 2400 bytes for 100 requests of 3 components. An overlapping input is
            // copied first.
            for (const OutBuffer* buffer : std::initializer_list<const OutBuffer*>{&values, rates ? &*rates : nullptr}) {
                if (buffer != nullptr) {
                    const std::size_t bytes = n * width * sizeof(double);
                    indices.copy_if_overlaps(buffer->doubles(), bytes);
                    s.copy_if_overlaps(buffer->doubles(), bytes);
                    scales.copy_if_overlaps(buffer->doubles(), bytes);
                }
            }
            without_gil_interruptible([&] {
                evaluate_chebyshev_bulk(series_view(series), indices.data(), s.data(), scales.data(), n,
                                        values.doubles(), rates ? rates->doubles() : nullptr);
            });
            // Returns the caller's buffers themselves, with None in place of rates_out when rates
            // were not requested.
            return py::tuple(py::make_tuple(values.object(), rates ? rates->object() : py::none()));
        },
        py::arg("coeff_series"), py::arg("record_indices"), py::arg("s_values"),
        py::arg("derivative_scales"), py::arg("need_rates").noconvert(), py::kw_only(),
        py::arg("out") = py::none(), py::arg("rates_out") = py::none(),
        "Evaluate many (record index, s, derivative scale) requests over one series:\n"
        "(values, rates), each a list with one list of component values per request; rates is\n"
        "None unless need_rates.\n\n"
        "One-dimensional C-contiguous buffers are read in place: record_indices as int32,\n"
        "s_values and derivative_scales as float64.\n"
        "out, rates_out (keyword-only): writable C-contiguous float64 buffers of shape\n"
        "(requests, components). out receives the values; rates_out the rates, and is required\n"
        "with out= when need_rates is True (and refused otherwise). The call then returns\n"
        "(out, rates_out or None), the values of the list form bit for bit. Wrong buffers are\n"
        "refused with ValueError before anything is written; on a bad record index the error\n"
        "is raised and the buffers' contents are unspecified.");
}

// ---- type13_record_function ----
void bind_type13_record_function(py::module_& m) {
    // window_size is noconvert int64 and is passed on as is. The states are parsed as rows and
    // handed over with their row and column counts, and the StateVector comes back as one flat
    // six-item list.
    m.def(
        "spk_type13_record",
        [](py::object epochs, py::object states, std::int64_t window_size, double jd) {
            const std::vector<double> e = read_doubles(epochs, "Type13 epochs");
            const Matrix2 st = read_rows(states, "Type13 states");
            const StateVector out = spk_type13_record(e, st.values, st.rows, st.cols, window_size, jd);
            return to_list(out.begin(), out.end());
        },
        py::arg("epochs"), py::arg("states"), py::arg("window_size").noconvert(), py::arg("jd"),
        "Type-13 Hermite interpolation at the TDB Julian date jd: [x, y, z] km and "
        "[vx, vy, vz] km/day.");
}

// ---- daf_catalog ----
void bind_daf_catalog(py::module_& m) {
    // The file is read with the lock released, and daf_catalog_to_dict builds the dict afterwards.
    // NativeSpkKernelHandle.catalog uses the same conversion.
    m.def(
        "read_daf_catalog",
        [](const std::string& path) {
            return daf_catalog_to_dict(without_gil([&] { return read_daf(path); }));
        },
        py::arg("path"), "File record and every summary of a NAIF DAF file.");
}

// ---- open_spk_kernel ----
void bind_open_spk_kernel(py::module_& m) {
    m.def(
        "open_spk_kernel",
        [](const std::string& path) {
            // The environment is read while the interpreter lock is held:
            // os.environ writes from other threads (putenv) hold it too, and
            // getenv racing with putenv may read a freed environment array.
            const std::uint64_t cache_limit = segment_cache_limit_from_environment();
            // Only the open itself runs with the lock released, using the cache limit already
            // read.
            return without_gil([&] { return open_spk_kernel(path, cache_limit); });
        },
        py::arg("path"), "Open an SPK kernel and keep it open: a NativeSpkKernelHandle.");
}

// ---- open_pck_kernel ----
void bind_open_pck_kernel(py::module_& m) {
    // Bound directly, with release_gil held for the duration of open_pck_kernel through
    // call_guard.
    m.def("open_pck_kernel", &open_pck_kernel, py::arg("path"), py::call_guard<release_gil>(),
          "Open and validate a binary PCK kernel: a NativePckKernelHandle.");
}

// ---- spk_payload_functions ----
void bind_spk_payload_functions(py::module_& m) {
    m.def(
        "read_spk_chebyshev_segment_payload",
        [](const std::string& path, std::int32_t start_i, std::int32_t end_i, bool little_endian,
           std::int32_t data_type) {
            // The RawFile is constructed inside the lock-free lambda and lives only there. The
            // payload is returned by value and converted to a dict once the lock is held again.
            const ChebyshevPayload p = without_gil([&] {
                const RawFile file(path);
                return read_chebyshev_payload(file, start_i, end_i, little_endian, data_type, true);
            });
            return chebyshev_payload_to_dict(p);
        },
        py::arg("path"), py::arg("start_i").noconvert(), py::arg("end_i").noconvert(),
        py::arg("little_endian").noconvert(),
        py::arg("data_type").noconvert(),
        "Type 2 or 3 segment payload; coefficient rows highest degree first.");
    m.def(
        "load_spk_segment_evaluator",
        [](const std::string& path, std::int32_t start_i, std::int32_t end_i, bool little_endian,
           std::int32_t data_type) {
            // Unlike the handle's load_segment_evaluator, this builds a new evaluator from the
            // path on each call, and no handle is involved.
            return without_gil(
                [&] { return load_spk_segment_evaluator(path, start_i, end_i, little_endian, data_type); });
        },
        py::arg("path"), py::arg("start_i").noconvert(), py::arg("end_i").noconvert(),
        py::arg("little_endian").noconvert(),
        py::arg("data_type").noconvert(), "A new SpkSegmentEvaluator over one segment of an SPK file.");
    m.def(
        "read_spk_type13_segment_payload",
        [](const std::string& path, std::int32_t start_i, std::int32_t end_i, bool little_endian) {
            // little_endian is noconvert bool, so only True or False (or a NumPy bool) is
            // accepted. The payload is read without the lock and converted afterwards.
            const Type13Payload p =
                without_gil([&] { return read_type13_payload(path, start_i, end_i, little_endian); });
            return type13_payload_to_dict(p);
        },
        py::arg("path"), py::arg("start_i").noconvert(), py::arg("end_i").noconvert(),
        py::arg("little_endian").noconvert(),
        "Type-13 segment payload: epochs, six state rows (km, km/s) and the window word.");
}

}  // namespace zerin::native::binding
