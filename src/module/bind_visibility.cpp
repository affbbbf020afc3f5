// Python bindings of the visibility folder: the physical visibility kernels
// and the heliacal phenomena. The two heliacal searches release the lock with
// without_gil_interruptible: from the main thread, Ctrl-C stops them between
// days or root-finder iterations and raises KeyboardInterrupt.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <vector>

#include "bindings.hpp"
#include "convert.hpp"
#include "zerin/native/evaluators.hpp"
#include "zerin/native/timescales.hpp"
#include "zerin/native/visibility.hpp"

namespace zerin::native::binding {

// ---- physical_visibility ----
void bind_physical_visibility(py::module_& m) {
    using Kernel = PhysicalVisibilityDirectExtinctionKernel;
    // The constructor converts extinction_magnitude to std::vector<double> through pybind11/stl.h,
    // so a Python list or other sequence is copied in. spectral_bin_count is passed separately as
    // a uint64.
    py::class_<Kernel>(m, "_PhysicalVisibilityDirectExtinctionKernel",
                       "Direct atmospheric extinction (magnitudes) per spectral bin and tabulated "
                       "condition, stored row-major.")
        .def(py::init<std::vector<double>, std::uint64_t>(), py::arg("extinction_magnitude"),
             py::arg("spectral_bin_count"))
        .def(
            "interpolate",
            [](const Kernel& self, std::uint64_t low, std::uint64_t high, double fraction) {
                // The blend runs with the lock released and returns a plain C++ record. Its
                // magnitudes and transmissions become Python tuples only after the lock is back,
                // since building tuples needs it.
                const Kernel::Interpolated r =
                    without_gil([&] { return self.interpolate(low, high, fraction); });
                return py::make_tuple(to_tuple(r.magnitudes.begin(), r.magnitudes.end()),
                                      to_tuple(r.transmissions.begin(), r.transmissions.end()));
            },
            py::arg("low"), py::arg("high"), py::arg("fraction"),
            "(magnitudes, transmissions) of rows low..high blended by fraction.");
    m.def(
        "_physical_visibility_resolve_response_weights",
        [](py::object band_wavelength_nm, py::object band_differential_magnitude,
           py::object spectral_bin_start_nm, double base_scotopic_to_photopic_ratio,
           py::object base_photopic, py::object base_scotopic) {
            // All five sequences are copied into vectors with read_doubles while the lock is held,
            // each with its own description string. Only the computation itself runs without the
            // lock.
            const std::vector<double> wl = read_doubles(band_wavelength_nm, "Band wavelengths");
            const std::vector<double> dm =
                read_doubles(band_differential_magnitude, "Band differential magnitudes");
            const std::vector<double> bins = read_doubles(spectral_bin_start_nm, "Spectral bins");
            const std::vector<double> phot = read_doubles(base_photopic, "Base photopic weights");
            const std::vector<double> scot = read_doubles(base_scotopic, "Base scotopic weights");
            const ResolvedResponseWeights r = without_gil([&] {
                return physical_visibility_resolve_response_weights(
                    wl, dm, bins, base_scotopic_to_photopic_ratio, phot, scot);
            });
            // Returns (ratio, photopic, scotopic), with the two weight lists as tuples. The ratio
            // is the one in the resolved result, not the base_scotopic_to_photopic_ratio argument
            // passed in.
            return py::make_tuple(r.scotopic_to_photopic_ratio, to_tuple(r.photopic.begin(), r.photopic.end()),
                                  to_tuple(r.scotopic.begin(), r.scotopic.end()));
        },
        py::arg("band_wavelength_nm"), py::arg("band_differential_magnitude"),
        py::arg("spectral_bin_start_nm"), py::arg("base_scotopic_to_photopic_ratio"),
        py::arg("base_photopic"), py::arg("base_scotopic"),
        "Resolve one doctrine-free physical-visibility response-weight kernel.");
}

// ---- heliacal ----
void bind_heliacal(py::module_& m) {
    // Every field is bound read-only, so a HeliacalEvent returned to Python cannot be altered
    // there. def_record_repr receives the finished class binding.
    def_record_repr(py::class_<HeliacalEvent>(m, "HeliacalEvent", "Result of a heliacal rising or setting search.")
        .def_readonly("event_kind", &HeliacalEvent::event_kind)
        .def_readonly("jd_ut", &HeliacalEvent::jd_ut)
        .def_readonly("is_found", &HeliacalEvent::is_found)
        .def_readonly("arcus_visionis", &HeliacalEvent::arcus_visionis)
        .def_readonly("elongation", &HeliacalEvent::elongation)
        .def_readonly("star_altitude", &HeliacalEvent::star_altitude)
        .def_readonly("day_offset", &HeliacalEvent::day_offset));

    // Bound directly to the native function, with no lock release.
    m.def("arcus_visionis", &arcus_visionis, py::arg("mag"), py::arg("limiting_mag"),
          py::arg("extinction_k"),
          "Compute required Arcus Visionis for visibility via Schoch/Ptolemy logic.");
    m.def(
        "target_topocentric_altitude",
        [](const EvaluatorPtr& target_eval, double jd_ut, double lat_deg, double lon_deg,
           double pressure_mbar, double temperature_c, bool use_refraction, double delta_t,
           const EvaluatorPtr& earth_eval) {
            // required_evaluator turns target_eval into a reference while the lock is still held,
            // given the function name and the role target. earth_eval defaults to None and is
            // passed on only as the raw pointer from get().
            IEvaluator& target =
                required_evaluator(target_eval, "target_topocentric_altitude", "target");
            return without_gil([&] {
                // The native call takes use_refraction and the earth pointer before the epoch and
                // site, an order different from the Python arguments, so any change here must
                // follow the native signature.
                return target_topocentric_altitude(target, use_refraction, earth_eval.get(),
                                                   jd_ut, lat_deg, lon_deg, pressure_mbar,
                                                   temperature_c, delta_t);
            });
        },
        py::arg("target_eval"), py::arg("jd_ut"), py::arg("lat_deg"), py::arg("lon_deg"),
        py::arg("pressure_mbar") = 1013.25, py::arg("temperature_c") = 10.0,
        py::arg("use_refraction") = true, py::arg("delta_t") = 64.184,
        py::arg("earth_eval") = py::none(),
        "Compute topocentric altitude with optional annual aberration via Earth evaluator.");
    m.def(
        "find_sun_at_alt",
        [](const EvaluatorPtr& sun_eval, double jd_midnight, double lat_deg, double lon_deg,
           double target_alt, bool morning, double delta_t, const EvaluatorPtr& earth_eval) {
            // The same pattern as above: sun is resolved under the lock, then the solve runs under
            // plain without_gil with the optional earth_eval pointer.
            IEvaluator& sun = required_evaluator(sun_eval, "find_sun_at_alt", "sun");
            return without_gil([&] {
                return find_sun_at_alt(sun, jd_midnight, lat_deg, lon_deg, target_alt, morning,
                                       delta_t, earth_eval.get());
            });
        },
        py::arg("sun_eval"), py::arg("jd_midnight"), py::arg("lat_deg"), py::arg("lon_deg"),
        py::arg("target_alt"), py::arg("morning"), py::arg("delta_t") = 64.184,
        py::arg("earth_eval") = py::none(),
        "Solve for JD within a half-day window where the Sun reaches a target altitude.");
    // search_days is an int32, so Python integers outside that range fail argument conversion
    // before the search starts. nutation_cache is a raw pointer, so None arrives as null and a
    // NutationEpochCache object is used in place.
    m.def(
        "search_heliacal_rising",
        [](const EvaluatorPtr& star_eval, const EvaluatorPtr& sun_eval, double jd_start,
           double lat, double lon, double arcus_visionis_val, std::int32_t search_days,
           double delta_t, const EvaluatorPtr& earth_eval, double delta_t_rate_seconds_per_day,
           NutationEpochCache* nutation_cache) {
            // Both evaluators are resolved before the lock is released, star before sun.
            IEvaluator& star = required_evaluator(star_eval, "search_heliacal_rising", "star");
            IEvaluator& sun = required_evaluator(sun_eval, "search_heliacal_rising", "sun");
            return without_gil_interruptible([&] {
                return search_heliacal_rising(star, sun, jd_start, lat, lon,
                                              arcus_visionis_val, search_days, delta_t,
                                              earth_eval.get(), delta_t_rate_seconds_per_day,
                                              nutation_cache);
            });
        },
        py::arg("star_eval"), py::arg("sun_eval"), py::arg("jd_start"), py::arg("lat"),
        py::arg("lon"), py::arg("arcus_visionis_val"), py::arg("search_days"),
        py::arg("delta_t") = 64.184, py::arg("earth_eval") = py::none(),
        py::arg("delta_t_rate_seconds_per_day") = 0.0, py::arg("nutation_cache") = py::none(),
        "Native fast-path search for star heliacal rising (morning appearance).");
    // Takes the rising search's arguments plus setting_elongation_threshold and
    // setting_visibility_factor. These are inserted before delta_t_rate_seconds_per_day in both
    // the Python and the native order.
    m.def(
        "search_heliacal_setting",
        [](const EvaluatorPtr& star_eval, const EvaluatorPtr& sun_eval, double jd_start,
           double lat, double lon, double arcus_visionis_val, std::int32_t search_days,
           double delta_t, const EvaluatorPtr& earth_eval, double setting_elongation_threshold,
           double setting_visibility_factor, double delta_t_rate_seconds_per_day,
           NutationEpochCache* nutation_cache) {
            IEvaluator& star = required_evaluator(star_eval, "search_heliacal_setting", "star");
            IEvaluator& sun = required_evaluator(sun_eval, "search_heliacal_setting", "sun");
            return without_gil_interruptible([&] {
                return search_heliacal_setting(
                    star, sun, jd_start, lat, lon, arcus_visionis_val, search_days,
                    delta_t, earth_eval.get(), setting_elongation_threshold,
                    setting_visibility_factor, delta_t_rate_seconds_per_day, nutation_cache);
            });
        },
        py::arg("star_eval"), py::arg("sun_eval"), py::arg("jd_start"), py::arg("lat"),
        py::arg("lon"), py::arg("arcus_visionis_val"), py::arg("search_days"),
        py::arg("delta_t") = 64.184, py::arg("earth_eval") = py::none(),
        py::arg("setting_elongation_threshold") = 12.0, py::arg("setting_visibility_factor") = 0.5,
        py::arg("delta_t_rate_seconds_per_day") = 0.0, py::arg("nutation_cache") = py::none(),
        "Native fast-path search for star heliacal setting (morning disappearance).");
    m.def(
        "heliacal_signed_elongation",
        [](const EvaluatorPtr& star_eval, const EvaluatorPtr& sun_eval, double jd_ut,
           double delta_t, const EvaluatorPtr& earth_eval, NutationEpochCache* nutation_cache) {
            // Unlike the searches, this call keeps the lock throughout. Both required_evaluator
            // calls sit in the argument list, where C++ leaves their evaluation order unspecified.
            // The native call also takes earth_eval and nutation_cache before jd_ut and delta_t.
            return heliacal_signed_elongation(
                required_evaluator(star_eval, "heliacal_signed_elongation", "star"),
                required_evaluator(sun_eval, "heliacal_signed_elongation", "sun"), earth_eval.get(),
                nutation_cache, jd_ut, delta_t);
        },
        py::arg("star_eval"), py::arg("sun_eval"), py::arg("jd_ut"), py::arg("delta_t") = 64.184,
        py::arg("earth_eval") = py::none(), py::arg("nutation_cache") = py::none(),
        "Compute signed ecliptic elongation between star and Sun.");
}

}  // namespace zerin::native::binding
