// Python bindings of the planetary folder: NativePlanetaryEvaluator.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "bindings.hpp"
#include "convert.hpp"
#include "zerin/native/kernels/segment_cache.hpp"
#include "zerin/native/kernels/spk_handle.hpp"
#include "zerin/native/planetary/planetary_evaluator.hpp"

namespace zerin::native::binding {

namespace {

// The three ints of a spec whose length is already known to be 3. A tuple of
// three items is read in place: it cannot change while its items convert.
// Anything else, lists included, is read item by item with a new reference
// each, because converting an item may run Python code (__index__) that
// mutates a list, and a sequence's __len__ may disagree with its storage.
SegmentKey segment_key_of(py::handle item) {
    PyObject* obj = item.ptr();
    if (PyTuple_Check(obj) && PyTuple_GET_SIZE(obj) == 3) {
        return SegmentKey{as_int32(PyTuple_GET_ITEM(obj, 0)), as_int32(PyTuple_GET_ITEM(obj, 1)),
                          as_int32(PyTuple_GET_ITEM(obj, 2))};
    }
    return SegmentKey{item_as<std::int32_t>(item, 0), item_as<std::int32_t>(item, 1),
                      item_as<std::int32_t>(item, 2)};
}

// Every item of the iterable, measured (3 items) and converted in order.
std::vector<SegmentKey> read_public_specs(py::handle specs) {
    std::vector<SegmentKey> out;
    for (py::handle item : py::iter(specs)) {
        if (sequence_length(item) != 3) {
            throw std::runtime_error("public segment spec must be a 3-tuple");
        }
        out.push_back(segment_key_of(item));
    }
    return out;
}

// The dictionary in its own order; each route item is made a tuple first.
BodyRoutes read_body_specs(const py::dict& specs) {
    // A snapshot of the items with their own references: iterating a route
    // may run Python code that changes or empties the dictionary.
    const auto items = py::reinterpret_steal<py::list>(PyDict_Items(specs.ptr()));
    if (!items) {
        throw py::error_already_set();
    }
    BodyRoutes out;
    for (py::handle entry : items) {
        const py::handle name = PyTuple_GET_ITEM(entry.ptr(), 0);
        std::vector<SegmentKey> route;
        for (py::handle item : py::iter(PyTuple_GET_ITEM(entry.ptr(), 1))) {
            const py::tuple spec = py::isinstance<py::tuple>(item) ? py::reinterpret_borrow<py::tuple>(item)
                                                                   : py::tuple(py::reinterpret_borrow<py::object>(item));
            if (spec.size() != 3) {
                throw std::runtime_error("body segment spec must be a 3-tuple");
            }
            route.push_back(segment_key_of(spec));
        }
        out.emplace_back(name.cast<std::string>(), std::move(route));
    }
    return out;
}

py::list to_python(const std::vector<PlanetaryPosition>& rows) {
    py::list out(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PlanetaryPosition& r = rows[i];
        out[i] = py::make_tuple(r.name, r.longitude, r.latitude, r.distance, r.speed, r.retrograde);
    }
    return out;
}

}  // namespace

// ---- planetary_evaluator ----
void bind_planetary_evaluator(py::module_& m) {
    shared_class<NativePlanetaryEvaluator>(
        m, "NativePlanetaryEvaluator",
        "Apparent geocentric ecliptic positions of the major bodies from an open SPK kernel.")
        .def(py::init<std::shared_ptr<NativeSpkKernelHandle>>(), py::arg("handle"))
        .def(
            "evaluate_all_planets_apparent_geocentric_ecliptic",
            [](NativePlanetaryEvaluator& self, const std::vector<std::string>& bodies, py::object public_specs,
               py::dict body_specs, double epoch_tdb, double obliquity_deg, py::object rotation_matrix) {
                const std::vector<SegmentKey> publics = read_public_specs(public_specs);
                const BodyRoutes routes = read_body_specs(body_specs);
                const Mat3 matrix = read_mat3(rotation_matrix);
                std::vector<PlanetaryPosition> rows;
                {
                    release_gil nogil;
                    rows = self.evaluate_all_planets_apparent_geocentric_ecliptic(bodies, publics, routes, epoch_tdb,
                                                                                 obliquity_deg, matrix);
                }
                return to_python(rows);
            },
            py::arg("bodies"), py::arg("public_specs"), py::arg("body_specs"), py::arg("epoch_tdb"),
            py::arg("obliquity_deg"), py::arg("rotation_matrix"),
            "One tuple (name, longitude, latitude, distance, speed, retrograde) per body.")
        .def(
            "evaluate_all_planets_apparent_with_speed",
            [](NativePlanetaryEvaluator& self, const std::vector<std::string>& bodies, py::object public_specs,
               py::dict body_specs, double epoch_tdb, double obliquity_deg, py::object rotation_matrix,
               double rate_step_days, double rate_minus_epoch_tdb, double rate_minus_obliquity_deg,
               py::object rate_minus_rotation_matrix, double rate_plus_epoch_tdb, double rate_plus_obliquity_deg,
               py::object rate_plus_rotation_matrix) {
                const std::vector<SegmentKey> publics = read_public_specs(public_specs);
                const BodyRoutes routes = read_body_specs(body_specs);
                const Mat3 matrix = read_mat3(rotation_matrix);
                const Mat3 minus_matrix = read_mat3(rate_minus_rotation_matrix);
                const Mat3 plus_matrix = read_mat3(rate_plus_rotation_matrix);
                std::vector<PlanetaryPosition> rows;
                {
                    release_gil nogil;
                    rows = self.evaluate_all_planets_apparent_with_speed(
                        bodies, publics, routes, epoch_tdb, obliquity_deg, matrix, rate_step_days,
                        rate_minus_epoch_tdb, rate_minus_obliquity_deg, minus_matrix, rate_plus_epoch_tdb,
                        rate_plus_obliquity_deg, plus_matrix);
                }
                return to_python(rows);
            },
            py::arg("bodies"), py::arg("public_specs"), py::arg("body_specs"), py::arg("epoch_tdb"),
            py::arg("obliquity_deg"), py::arg("rotation_matrix"), py::arg("rate_step_days"),
            py::arg("rate_minus_epoch_tdb"), py::arg("rate_minus_obliquity_deg"),
            py::arg("rate_minus_rotation_matrix"), py::arg("rate_plus_epoch_tdb"),
            py::arg("rate_plus_obliquity_deg"), py::arg("rate_plus_rotation_matrix"),
            "As evaluate_all_planets_apparent_geocentric_ecliptic, with the speed from two further epochs.");
}

}  // namespace zerin::native::binding
