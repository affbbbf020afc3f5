// Python bindings of the planetary folder: NativePlanetaryEvaluator.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "bindings.hpp"
#include "convert.hpp"
#include "convert_planetary.hpp"
#include "zerin/native/kernels/segment_cache.hpp"
#include "zerin/native/kernels/spk_handle.hpp"
#include "zerin/native/planetary/planetary_evaluator.hpp"

namespace zerin::native::binding {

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
                const std::vector<SegmentKey> publics = read_segment_specs(public_specs, "public segment spec must be a 3-tuple");
                const BodyRoutes routes = read_body_routes(body_specs);
                const Mat3 matrix = read_mat3(rotation_matrix);
                return planetary_rows_to_list(without_gil([&] {
                    return self.evaluate_all_planets_apparent_geocentric_ecliptic(bodies, publics, routes, epoch_tdb,
                                                                                 obliquity_deg, matrix);
                }));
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
                const std::vector<SegmentKey> publics = read_segment_specs(public_specs, "public segment spec must be a 3-tuple");
                const BodyRoutes routes = read_body_routes(body_specs);
                const Mat3 matrix = read_mat3(rotation_matrix);
                const Mat3 minus_matrix = read_mat3(rate_minus_rotation_matrix);
                const Mat3 plus_matrix = read_mat3(rate_plus_rotation_matrix);
                return planetary_rows_to_list(without_gil([&] {
                    return self.evaluate_all_planets_apparent_with_speed(
                        bodies, publics, routes, epoch_tdb, obliquity_deg, matrix, rate_step_days,
                        rate_minus_epoch_tdb, rate_minus_obliquity_deg, minus_matrix, rate_plus_epoch_tdb,
                        rate_plus_obliquity_deg, plus_matrix);
                }));
            },
            py::arg("bodies"), py::arg("public_specs"), py::arg("body_specs"), py::arg("epoch_tdb"),
            py::arg("obliquity_deg"), py::arg("rotation_matrix"), py::arg("rate_step_days"),
            py::arg("rate_minus_epoch_tdb"), py::arg("rate_minus_obliquity_deg"),
            py::arg("rate_minus_rotation_matrix"), py::arg("rate_plus_epoch_tdb"),
            py::arg("rate_plus_obliquity_deg"), py::arg("rate_plus_rotation_matrix"),
            "As evaluate_all_planets_apparent_geocentric_ecliptic, with the speed from two further epochs.");
}

}  // namespace zerin::native::binding
