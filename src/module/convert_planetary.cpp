// Converters of the planetary folder: body routes and position rows.
#include "convert_planetary.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zerin::native::binding {

BodyRoutes read_body_routes(const py::dict& specs) {
    // A snapshot of the items with their own references: iterating a route
    // may run Python code that changes or empties the dictionary.
    const auto entries = py::reinterpret_steal<py::list>(PyDict_Items(specs.ptr()));
    if (!entries) {
        throw py::error_already_set();
    }
    BodyRoutes out;
    for (py::handle entry : entries) {
        const py::handle name = PyTuple_GET_ITEM(entry.ptr(), 0);
        std::vector<SegmentKey> route;
        for (py::handle item : py::iter(PyTuple_GET_ITEM(entry.ptr(), 1))) {
            const py::tuple spec = py::isinstance<py::tuple>(item)
                                       ? py::reinterpret_borrow<py::tuple>(item)
                                       : py::tuple(py::reinterpret_borrow<py::object>(item));
            if (spec.size() != 3) {
                throw std::runtime_error("body segment spec must be a 3-tuple");
            }
            route.push_back(read_segment_key(spec, 3));
        }
        out.emplace_back(name.cast<std::string>(), std::move(route));
    }
    return out;
}

py::list planetary_rows_to_list(const std::vector<PlanetaryPosition>& rows) {
    return list_of(rows.size(), [&rows](std::size_t i) {
        const PlanetaryPosition& r = rows[i];
        return py::make_tuple(r.name, r.longitude, r.latitude, r.distance, r.speed, r.retrograde);
    });
}

}  // namespace zerin::native::binding
