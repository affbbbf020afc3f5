// Python bindings of the kernels folder.
// A registration step whose names are not built yet registers nothing.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings.hpp"
#include "convert.hpp"
#include "zerin/native/kernels.hpp"

namespace zerin::native::binding {

// ---- chebyshev_evaluator ----
void bind_chebyshev_evaluator(py::module_& /*m*/) {}

// ---- spk_segment_evaluator ----
void bind_spk_segment_evaluator(py::module_& /*m*/) {}

// ---- spk_kernel_handle ----
namespace {

// The summaries of a catalog in the read_daf_catalog layout: one dict per
// summary, "name" (bytes) and "descriptor" (ND floats, then NI ints).
py::list daf_summaries_list(const DafCatalog& catalog) {
    py::list summaries;
    for (const DafSummary& summary : catalog.summaries) {
        py::tuple descriptor(summary.doubles.size() + summary.ints.size());
        std::size_t k = 0;
        for (double value : summary.doubles) {
            descriptor[k++] = py::float_(value);
        }
        for (std::int32_t value : summary.ints) {
            descriptor[k++] = py::int_(value);
        }
        py::dict entry;
        entry["name"] = py::bytes(summary.name);
        entry["descriptor"] = std::move(descriptor);
        summaries.append(std::move(entry));
    }
    return summaries;
}

py::dict spk_catalog_dict(const DafCatalog& catalog) {
    py::dict out;
    out["locidw"] = py::str(catalog.locidw);
    out["locfmt"] = py::str(catalog.locfmt);
    out["nd"] = py::int_(catalog.nd);
    out["ni"] = py::int_(catalog.ni);
    out["fward"] = py::int_(catalog.fward);
    out["bward"] = py::int_(catalog.bward);
    out["free"] = py::int_(catalog.free);
    out["little_endian"] = py::bool_(catalog.little_endian);
    out["summaries"] = daf_summaries_list(catalog);
    return out;
}

// A spec or request is read as a sequence: its length first, then its items
// in order (32-bit ints, then floats).
SegmentKey read_segment_key(py::handle seq) {
    return SegmentKey{item_as<std::int32_t>(seq, 0), item_as<std::int32_t>(seq, 1),
                      item_as<std::int32_t>(seq, 2)};
}

std::vector<SegmentKey> read_segment_specs(const py::iterable& specs) {
    std::vector<SegmentKey> out;
    for (py::handle spec : specs) {
        if (sequence_length(spec) != 3) {
            throw std::runtime_error(
                "segment spec must be a 3-tuple of (start_i, end_i, data_type)");
        }
        out.push_back(read_segment_key(spec));
    }
    return out;
}

std::vector<SegmentRequest> read_segment_requests(const py::iterable& requests) {
    std::vector<SegmentRequest> out;
    for (py::handle request : requests) {
        const std::size_t n = sequence_length(request);
        if (n != 4 && n != 5) {
            throw std::runtime_error(
                "segment request must be a 4-tuple of (start_i, end_i, data_type, jd) or "
                "5-tuple of (start_i, end_i, data_type, jd, jd2)");
        }
        SegmentRequest item;
        item.key = read_segment_key(request);
        item.jd = item_as<double>(request, 3);
        item.jd2 = n == 5 ? item_as<double>(request, 4) : 0.0;
        out.push_back(item);
    }
    return out;
}

py::list position_list(const Vec3Array& v) { return to_list(v.begin(), v.end()); }

py::tuple position_velocity_tuple(const PositionVelocity& pv) {
    return py::make_tuple(position_list(pv.position), position_list(pv.velocity));
}

}  // namespace

void bind_spk_kernel_handle(py::module_& m) {
    using Handle = NativeSpkKernelHandle;
    shared_class<Handle>(m, "NativeSpkKernelHandle")
        .def("catalog", [](const Handle& h) { return spk_catalog_dict(h.catalog()); })
        .def("load_segment_evaluator",
             [](Handle& h, std::int32_t start_i, std::int32_t end_i, std::int32_t data_type) {
                 SpkSegmentEvaluatorPtr evaluator;
                 {
                     release_gil nogil;
                     evaluator = h.segment_evaluator(start_i, end_i, data_type);
                 }
                 return evaluator;
             })
        .def(
            "batch_segment_position_and_velocity",
            [](Handle& h, const py::iterable& specs, double jd, double jd2) {
                const std::vector<SegmentKey> keys = read_segment_specs(specs);
                std::vector<PositionVelocity> states;
                {
                    release_gil nogil;
                    states = h.batch_segment_position_and_velocity(keys, jd, jd2);
                }
                py::list out(states.size());
                for (std::size_t i = 0; i < states.size(); ++i) {
                    out[i] = position_velocity_tuple(states[i]);
                }
                return out;
            },
            py::arg("specs"), py::arg("jd"), py::arg("jd2") = 0.0)
        .def("batch_segment_position_requests",
             [](Handle& h, const py::iterable& requests) {
                 const std::vector<SegmentRequest> items = read_segment_requests(requests);
                 std::vector<Vec3Array> positions;
                 {
                     release_gil nogil;
                     positions = h.batch_segment_position_requests(items);
                 }
                 py::list out(positions.size());
                 for (std::size_t i = 0; i < positions.size(); ++i) {
                     out[i] = position_list(positions[i]);
                 }
                 return out;
             })
        .def(
            "segment_position",
            [](Handle& h, std::int32_t start_i, std::int32_t end_i, std::int32_t data_type,
               double jd, double jd2) {
                Vec3Array position;
                {
                    release_gil nogil;
                    position = h.segment_position(SegmentKey{start_i, end_i, data_type}, jd, jd2);
                }
                return position_list(position);
            },
            py::arg("start_i"), py::arg("end_i"), py::arg("data_type"), py::arg("jd"),
            py::arg("jd2") = 0.0)
        .def(
            "segment_position_and_velocity",
            [](Handle& h, std::int32_t start_i, std::int32_t end_i, std::int32_t data_type,
               double jd, double jd2) {
                PositionVelocity state;
                {
                    release_gil nogil;
                    state = h.segment_position_and_velocity(SegmentKey{start_i, end_i, data_type},
                                                            jd, jd2);
                }
                return position_velocity_tuple(state);
            },
            py::arg("start_i"), py::arg("end_i"), py::arg("data_type"), py::arg("jd"),
            py::arg("jd2") = 0.0)
        .def("close", &Handle::close, py::call_guard<release_gil>())
        .def("segment_cache_size", &Handle::cache_size, py::call_guard<release_gil>())
        .def("segment_cache_limit", &Handle::cache_limit);
}

// ---- pck_kernel_handle ----
void bind_pck_kernel_handle(py::module_& m) {
    using Handle = NativePckKernelHandle;
    shared_class<Handle>(m, "NativePckKernelHandle")
        .def("catalog",
             [](const Handle& h) {
                 const DafCatalog& catalog = h.catalog();
                 py::dict out;
                 out["locidw"] = py::str(catalog.locidw);
                 out["locfmt"] = py::str(catalog.locfmt);
                 out["nd"] = py::int_(catalog.nd);
                 out["ni"] = py::int_(catalog.ni);
                 out["little_endian"] = py::bool_(catalog.little_endian);
                 out["summaries"] = daf_summaries_list(catalog);
                 return out;
             })
        .def("coverage",
             [](const Handle& h, std::int32_t frame_class_id) {
                 const std::pair<double, double> span = h.coverage(frame_class_id);
                 return py::make_tuple(span.first, span.second);
             })
        .def("euler_angles",
             [](Handle& h, double jd_tdb, std::int32_t frame_class_id) {
                 Vec3Array angles;
                 {
                     release_gil nogil;
                     angles = h.euler_angles(jd_tdb, frame_class_id);
                 }
                 return py::make_tuple(angles[0], angles[1], angles[2]);
             })
        .def("rotation_matrix",
             [](Handle& h, double jd_tdb, std::int32_t frame_class_id) {
                 Mat3 r;
                 {
                     release_gil nogil;
                     r = h.rotation_matrix(jd_tdb, frame_class_id);
                 }
                 return py::make_tuple(py::make_tuple(r.data[0][0], r.data[0][1], r.data[0][2]),
                                       py::make_tuple(r.data[1][0], r.data[1][1], r.data[1][2]),
                                       py::make_tuple(r.data[2][0], r.data[2][1], r.data[2][2]));
             })
        .def("close", &Handle::close, py::call_guard<release_gil>())
        .def("segment_cache_size", &Handle::segment_cache_size, py::call_guard<release_gil>());
}

// ---- type13_evaluator ----
void bind_type13_evaluator(py::module_& /*m*/) {}

// ---- chebyshev_functions ----
void bind_chebyshev_functions(py::module_& /*m*/) {}

// ---- type13_record_function ----
void bind_type13_record_function(py::module_& /*m*/) {}

// ---- daf_catalog ----
void bind_daf_catalog(py::module_& /*m*/) {}

// ---- open_spk_kernel ----
void bind_open_spk_kernel(py::module_& m) {
    m.def("open_spk_kernel", &open_spk_kernel, py::arg("path"), py::call_guard<release_gil>());
}

// ---- open_pck_kernel ----
void bind_open_pck_kernel(py::module_& m) {
    m.def("open_pck_kernel", &open_pck_kernel, py::arg("path"), py::call_guard<release_gil>());
}

// ---- spk_payload_functions ----
void bind_spk_payload_functions(py::module_& /*m*/) {}

}  // namespace zerin::native::binding
