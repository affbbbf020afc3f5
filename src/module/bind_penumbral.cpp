// Python bindings of the penumbral folder: the interval Chebyshev enclosure,
// the clearance scanner and the penumbral envelope on the WGS-84 ellipsoid.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings.hpp"
#include "convert.hpp"
#include "convert_penumbral.hpp"
#include "zerin/native/penumbral.hpp"

namespace zerin::native::binding {

// ---- interval_enclosure ----
void bind_interval_enclosure(py::module_& m) {
    // Cheap and allocation-free: the lock stays held.
    m.def(
        "_marriage_chebyshev_enclosure",
        [](const std::vector<double>& coefficients, const std::array<double, 7>& argument, bool centered) {
            // The coefficient vector and the seven-double argument are converted by pybind11's stl
            // casters, so an argument of the wrong length, such as six doubles, fails overload
            // resolution before chebyshev_enclosure is reached; centered is passed through
            // unchanged.
            const auto result = chebyshev_enclosure(coefficients, argument, centered);
            // Each half of the returned pair goes through centered_differential_pair, giving a
            // Python 2-tuple in the same first/second order.
            return py::make_tuple(centered_differential_pair(result.first),
                                  centered_differential_pair(result.second));
        },
        py::arg("coefficients"), py::arg("argument"), py::arg("centered").noconvert(),
        "Private exact-schedule interval Chebyshev value/derivative recurrence.");
}

// ---- penumbral_clearance ----
void bind_penumbral_clearance(py::module_& m) {
    // Registered through def_record_repr; both attributes are read-only, and rows_to_list rebuilds
    // the brackets into a new list of rows on every attribute access.
    def_record_repr(py::class_<PenumbralClearanceScan>(m, "PenumbralClearanceScan",
                                       "Largest sampled clearance of a site and brackets around its local maxima.")
        .def_readonly("sampled_maximum", &PenumbralClearanceScan::sampled_maximum,
                      "Largest clearance among the samples, km.")
        .def_property_readonly(
            "local_maximum_brackets",
            [](const PenumbralClearanceScan& self) { return rows_to_list(self.local_maximum_brackets); },
            "[t_left, t_peak, t_right] epochs around each sampled local maximum, in epoch order."));

    py::class_<PenumbralClearanceScanner>(m, "PenumbralClearanceScanner",
                                          "Epochs with the penumbral shadow cone of each (ITRF km).")
        .def(py::init([](const std::vector<double>& epochs, const std::vector<std::array<double, 8>>& shadow_rows) {
                 // Each 8-double shadow row is converted by shadow_rows_from while the lock is
                 // held, before the scanner is built.
                 return PenumbralClearanceScanner(epochs, shadow_rows_from(shadow_rows));
             }),
             py::arg("epochs"), py::arg("shadow_rows"))
        .def_property_readonly("size", &PenumbralClearanceScanner::size, "Number of epochs.")
        .def(
            "scan",
            [](const PenumbralClearanceScanner& self, const std::array<double, 3>& site_xyz_itrf_km,
               double witness_epoch, const std::array<double, 8>& witness_shadow_row) {
                // Site and witness row are converted while the lock is held, and only the scan
                // runs with it released. The lambda captures these locals by reference; they stay
                // alive because the scan's result is returned before this lambda ends.
                const Vec3 site = vec3_from(site_xyz_itrf_km);
                const ShadowRow witness = shadow_row_from(witness_shadow_row);
                return without_gil_interruptible([&] { return self.scan(site, witness_epoch, witness); });
            },
            py::arg("site_xyz_itrf_km"), py::arg("witness_epoch"), py::arg("witness_shadow_row"),
            "Clearance of a site (ITRF km) at every epoch and at the witness epoch: the largest sample "
            "and the brackets around sampled local maxima.");
}

// ---- penumbral_envelope ----
void bind_penumbral_envelope(py::module_& m) {
    def_record_repr(py::class_<PenumbralEnvelopeCandidate>(m, "PenumbralEnvelopeCandidate",
                                           "A penumbral cone generator's point on the WGS-84 ellipsoid.")
        .def_readonly("azimuth_rad", &PenumbralEnvelopeCandidate::azimuth_rad)
        .def_property_readonly("xyz_itrf_km", &penumbral_candidate_xyz)
        .def_readonly("latitude_deg", &PenumbralEnvelopeCandidate::latitude_deg)
        .def_readonly("longitude_deg", &PenumbralEnvelopeCandidate::longitude_deg)
        .def_readonly("signed_half_chord_sq_km2", &PenumbralEnvelopeCandidate::signed_half_chord_sq_km2));

    m.def(
        "penumbral_lawful_azimuth_interval",
        [](const std::array<double, 15>& shadow_row) {
            // The 15-double row is unpacked into PenumbralGeometry outside the try block, so a
            // conversion error surfaces as an ordinary pybind11 exception and not as
            // ArithmeticError.
            const PenumbralGeometry g = penumbral_geometry_from(shadow_row);
            // Zero-initialised so the variable has a value before the try block assigns the three
            // entries.
            std::array<double, 3> arc{};
            try {
                arc = without_gil_interruptible([&] { return penumbral_lawful_azimuth_interval(g); });
            } catch (const std::runtime_error& e) {
                // The lock is held again here: numerical failures of this
                // function are ArithmeticError.
                PyErr_SetString(PyExc_ArithmeticError, e.what());
                // error_already_set carries the ArithmeticError just set back through pybind11;
                // exceptions not derived from std::runtime_error are not caught here and keep
                // their usual translation.
                throw py::error_already_set();
            }
            return arc;
        },
        py::arg("shadow_row"),
        "[start_rad, end_rad, full_circle]: the azimuths whose cone generators pierce the WGS-84 ellipsoid.");

    m.def(
        "penumbral_envelope_candidates",
        [](const std::array<double, 15>& shadow_row, const std::array<double, 8>& before_shadow_row,
           const std::array<double, 8>& after_shadow_row) {
            // Unlike penumbral_lawful_azimuth_interval, failures of the candidate search are not
            // translated here, so a std::runtime_error from it reaches Python through pybind11's
            // default exception mapping.
            const PenumbralGeometry g = penumbral_geometry_from(shadow_row);
            const ShadowRow before = shadow_row_from(before_shadow_row);
            const ShadowRow after = shadow_row_from(after_shadow_row);
            return without_gil_interruptible([&] { return penumbral_envelope_candidates(g, before, after); });
        },
        py::arg("shadow_row"), py::arg("before_shadow_row"), py::arg("after_shadow_row"),
        "Generators on the lawful arc where the clearance against the cone before equals the clearance "
        "against the cone after, with their WGS-84 points.");
}

}  // namespace zerin::native::binding
