// Python bindings of the astrology folder.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "bindings.hpp"
#include "convert.hpp"
#include "convert_astrology.hpp"
#include "zerin/native/astrology.hpp"

namespace zerin::native::binding {

namespace {

// Bytes a list result builds per matrix element beyond the native pair: the
// (float, float) tuple, its two floats and the list slot.
constexpr std::uint64_t kPythonPairBytes = 112;

// Bytes a list result builds per harmonic component: a boxed 3-tuple of an
// int and two floats, and its list slot.
constexpr std::uint64_t kPythonComponentBytes = 160;

// The arc-pair matrix of `n` points as the list of lists of tuples, or written
// into `out` (float64, shape (n, n, 2)) and returned. fill(ArcPair*) computes
// the matrix into the storage given; the lock is released and Ctrl-C honoured
// while it runs.
template <typename Fill>
py::object arc_matrix_result(std::size_t n, const py::object& out, const char* function, Fill&& fill) {
    // ArcPair must be exactly two doubles with no padding. The (n, n, 2) float64 buffer can then
    // be read as n * n consecutive pairs, with [i, j, 0] and [i, j, 1] forming pair i * n + j.
    static_assert(sizeof(ArcPair) == 2 * sizeof(double));
    // The caller's buffer path. No Python list is built here, so the allocation check below is not
    // made.
    if (!out.is_none()) {
        // Wraps out with the expected shape. For n = 3 that is 18 doubles, read below as 9 pairs.
        const OutBuffer target(out, {n, n, 2}, function);
        auto* pairs = reinterpret_cast<ArcPair*>(target.doubles());
        // fill writes straight into the caller's memory while the GIL is released. If it stops
        // early, the buffer keeps whatever was already written.
        without_gil_interruptible([&] { fill(pairs); });
        // The buffer object itself is returned, not a copy of its contents.
        return target.object();
    }
    // The list of n * n tuples must fit too: refused before any work.
    require_arc_matrix_allocatable(n, kPythonPairBytes);
    // One pair per ordered (i, j), diagonal included. For example, n = 100 gives 10,000 pairs, or
    // 160,000 bytes of native storage.
    std::vector<ArcPair> pairs(n * n);
    // The matrix is filled before any Python object is made, so an interruption leaves no partial
    // list.
    without_gil_interruptible([&] { fill(pairs.data()); });
    // The list of lists of tuples is built after the lock is held again.
    return arc_pair_matrix(pairs, n);
}

// Harmonic components as (amplitude, phase_deg) rows of a float64 buffer.
void write_components(const HarmonicComponent* components, std::size_t count, double* target) {
    // Row k goes to target[2k] and target[2k + 1]; for example, k = 3 fills indices 6 and 7. The
    // target must hold 2 * count doubles. The harmonic number is not written, unlike the 3-tuples
    // of the list result.
    for (std::size_t k = 0; k < count; ++k) {
        target[2 * k] = components[k].amplitude;
        target[2 * k + 1] = components[k].phase_deg;
    }
}

}  // namespace

// ---- angles_houses ----
void bind_angles_houses(py::module_& m) {
    // These angle functions are bound by pointer, so they run with the GIL held. Their arguments
    // are plain doubles that pybind11 converts.
    m.def("mc_from_armc", &mc_from_armc, py::arg("armc"), py::arg("obliquity"),
          "Midheaven longitude in degrees [0, 360) from the ARMC and the obliquity (degrees).");
    m.def("asc_from_armc", &asc_from_armc, py::arg("armc"), py::arg("obliquity"), py::arg("lat"),
          "Ascendant longitude in degrees [0, 360): the ecliptic point on the eastern horizon.");
    m.def("vertex_from_armc", &vertex_from_armc, py::arg("armc"), py::arg("obliquity"), py::arg("lat"),
          "Vertex longitude in degrees [0, 360): the ecliptic point on the western prime vertical "
          "(0 at the equator).");
    m.def("east_point_from_armc", &east_point_from_armc, py::arg("armc"), py::arg("obliquity"),
          "East Point longitude in degrees [0, 360): the ecliptic point at right ascension ARMC + 90.");
    // The reduction runs without the GIL. The seven-value tuple is built only after it returns.
    m.def(
        "reduce_local_angles",
        [](double jd_ut, double jd_tt, double lat, double lon) {
            const LocalAngles angles = without_gil([&] { return reduce_local_angles(jd_ut, jd_tt, lat, lon); });
            return local_angles_tuple(angles);
        },
        py::arg("jd_ut"), py::arg("jd_tt"), py::arg("lat"), py::arg("lon"),
        "(armc, true_obliquity, nutation_longitude, mc, asc, vertex, east_point) in degrees from the "
        "apparent sidereal time (IAU 2006/2000A, registered nutation tables) at a place.");
    // The system string is passed through unchanged. Any check of its first character happens in
    // calculate_houses_cusps.
    m.def(
        "calculate_houses_cusps",
        [](double armc, double obliquity, double lat, double asc, double mc, const std::string& system) {
            const auto cusps =
                without_gil([&] { return calculate_houses_cusps(armc, obliquity, lat, asc, mc, system); });
            // The cusp container is turned into a Python list of floats.
            return to_list(cusps.begin(), cusps.end());
        },
        py::arg("armc"), py::arg("obliquity"), py::arg("lat"), py::arg("asc"), py::arg("mc"), py::arg("system"),
        "House cusps 1 to 12 in degrees; system by its first character: C Campanus, E Equal, K Koch, "
        "O Porphyry, P Placidus, R Regiomontanus, W Whole Sign.");
}

// ---- primary_directions ----
void bind_primary_directions(py::module_& m) {
    // def_record_repr receives the finished class binding. The init lambda gives every field a
    // keyword default, so NativeSpeculumPoint() builds an all-zero point named "" with upper true
    // and is_eastern false.
    def_record_repr(py::class_<NativeSpeculumPoint>(m, "NativeSpeculumPoint")
        .def(py::init([](std::string name, double lon, double lat, double ra, double dec, double ha, double dsa,
                         double nsa, bool upper, double f, bool is_eastern) {
                 // The name is moved into the record; all other fields are copied as given.
                 return NativeSpeculumPoint{std::move(name), lon, lat, ra, dec, ha, dsa, nsa, upper, f, is_eastern};
             }),
             py::arg("name") = "", py::arg("lon") = 0.0, py::arg("lat") = 0.0, py::arg("ra") = 0.0,
             py::arg("dec") = 0.0, py::arg("ha") = 0.0, py::arg("dsa") = 0.0, py::arg("nsa") = 0.0,
             py::arg("upper") = true, py::arg("f") = 0.0, py::arg("is_eastern") = false)
        .def_readwrite("name", &NativeSpeculumPoint::name)
        .def_readwrite("lon", &NativeSpeculumPoint::lon)
        .def_readwrite("lat", &NativeSpeculumPoint::lat)
        .def_readwrite("ra", &NativeSpeculumPoint::ra)
        .def_readwrite("dec", &NativeSpeculumPoint::dec)
        .def_readwrite("ha", &NativeSpeculumPoint::ha)
        .def_readwrite("dsa", &NativeSpeculumPoint::dsa)
        .def_readwrite("nsa", &NativeSpeculumPoint::nsa)
        .def_readwrite("upper", &NativeSpeculumPoint::upper)
        .def_readwrite("f", &NativeSpeculumPoint::f)
        .def_readwrite("is_eastern", &NativeSpeculumPoint::is_eastern));

    // The primary-direction formulas below are bound directly and run with the GIL held, one value
    // per call.
    m.def("campanus_regio_sin_zenith_distance", &campanus_regio_sin_zenith_distance, py::arg("dec"),
          py::arg("ha"), py::arg("geo_lat"),
          "Branch-independent sine of zenith distance for Campanus/Regiomontanus.");
    m.def("regiomontanus_pole_height", &regiomontanus_pole_height, py::arg("dec"), py::arg("ha"),
          py::arg("geo_lat"), "Pole height in degrees under the Regiomontanus circle of position.");
    m.def("topocentric_pole_height", &topocentric_pole_height, py::arg("ha"), py::arg("dsa"), py::arg("nsa"),
          py::arg("upper"), py::arg("geo_lat"),
          "Pole height in degrees under the Topocentric proportional semi-arc law.");
    m.def("under_pole_w", &under_pole_w, py::arg("ra"), py::arg("dec"), py::arg("pole_deg"),
          py::arg("is_eastern"), "Oblique ascension/descension under pole height in degrees [0, 360).");
    m.def("under_pole_arc_native", &under_pole_arc_native, py::arg("sig_ra"), py::arg("sig_dec"),
          py::arg("sig_is_eastern"), py::arg("prom_ra"), py::arg("prom_dec"), py::arg("pole_deg"),
          "Direct arc under pole in degrees [0, 360).");
    m.def("regiomontanus_under_pole_arc", &regiomontanus_under_pole_arc, py::arg("sig_ra"), py::arg("sig_dec"),
          py::arg("sig_ha"), py::arg("sig_is_eastern"), py::arg("prom_ra"), py::arg("prom_dec"),
          py::arg("geo_lat"), "Regiomontanus under-pole direct arc in degrees [0, 360).");
    m.def("topocentric_under_pole_arc", &topocentric_under_pole_arc, py::arg("sig_ra"), py::arg("sig_dec"),
          py::arg("sig_ha"), py::arg("sig_dsa"), py::arg("sig_nsa"), py::arg("sig_upper"),
          py::arg("sig_is_eastern"), py::arg("prom_ra"), py::arg("prom_dec"), py::arg("geo_lat"),
          "Topocentric under-pole direct arc in degrees [0, 360).");
    m.def(
        "compute_under_pole_pair_arcs",
        [](py::object sig, py::object prom, double geo_lat, const std::string& method) {
            // The method is checked before any point is read.
            const UnderPoleMethod checked(method);
            // The significator is read before the promissor, both while the GIL is held, because
            // reading goes through Python objects.
            const NativeSpeculumPoint s = read_speculum_point(sig);
            const NativeSpeculumPoint p = read_speculum_point(prom);
            // The (direct, converse) pair becomes a Python 2-tuple.
            return arc_pair_tuple(compute_under_pole_pair_arcs(s, p, geo_lat, checked));
        },
        py::arg("sig"), py::arg("prom"), py::arg("geo_lat"), py::arg("method"),
        "Compute traditional (direct, converse) primary direction under-pole arcs for a single pair.");
    m.def(
        "compute_under_pole_arcs_matrix",
        [](py::object points, double geo_lat, const std::string& method, const py::object& out) {
            // The method is checked before any point is read.
            const UnderPoleMethod checked(method);
            // All points are copied into native records first. The fill lambda then touches only
            // C++ data while the GIL is released.
            const std::vector<NativeSpeculumPoint> pts = read_speculum_points(points);
            // The lambda captures pts, geo_lat and checked by reference. This is sound because
            // arc_matrix_result runs fill before it returns.
            return arc_matrix_result(pts.size(), out, "compute_under_pole_arcs_matrix", [&](ArcPair* pairs) {
                compute_under_pole_arcs_matrix(pts, geo_lat, checked, pairs);
            });
        },
        py::arg("points"), py::arg("geo_lat"), py::arg("method"), py::kw_only(), py::arg("out") = py::none(),
        "Compute NxN matrix of (direct, converse) primary direction under-pole arcs with GIL released.\n\n"
        "out (keyword-only): a writable C-contiguous float64 buffer of shape (N, N, 2) that receives\n"
        "[i, j] = (direct, converse) in degrees and is returned instead of the list; on an error its\n"
        "contents are unspecified. Ctrl-C stops the computation with KeyboardInterrupt.");
    // Placidian helpers take plain doubles and run with the GIL held.
    m.def("placidian_required_ha", &placidian_required_ha, py::arg("f"), py::arg("dsa"), py::arg("nsa"),
          "Required hour angle for temporal fraction under Placidian semi-arcs.");
    m.def("placidian_mundane_arc", &placidian_mundane_arc, py::arg("sig_f"), py::arg("prom_ha"),
          py::arg("prom_dsa"), py::arg("prom_nsa"),
          "Direct Placidian mundane primary direction arc in degrees [0, 360).");
    m.def(
        "compute_placidian_pair_arcs",
        [](py::object sig, py::object prom, const std::string& converse_mode) {
            // converse_mode is not parsed in this binding; it goes to compute_placidian_pair_arcs
            // as a string, "T" by default.
            const NativeSpeculumPoint s = read_speculum_point(sig);
            const NativeSpeculumPoint p = read_speculum_point(prom);
            return arc_pair_tuple(compute_placidian_pair_arcs(s, p, converse_mode));
        },
        py::arg("sig"), py::arg("prom"), py::arg("converse_mode") = "T",
        "Compute Placidian (direct, converse) primary direction arcs for a single pair.");
    m.def(
        "compute_placidian_arcs_matrix",
        [](py::object points, const std::string& converse_mode, const py::object& out) {
            // Unlike the under-pole matrix, no method object is built first, so points are read
            // before converse_mode is looked at.
            const std::vector<NativeSpeculumPoint> pts = read_speculum_points(points);
            return arc_matrix_result(pts.size(), out, "compute_placidian_arcs_matrix", [&](ArcPair* pairs) {
                compute_placidian_arcs_matrix(pts, converse_mode, pairs);
            });
        },
        py::arg("points"), py::arg("converse_mode") = "T", py::kw_only(), py::arg("out") = py::none(),
        "Compute NxN matrix of Placidian (direct, converse) primary direction arcs with GIL released.\n\n"
        "out (keyword-only): a writable C-contiguous float64 buffer of shape (N, N, 2) that receives\n"
        "[i, j] = (direct, converse) in degrees and is returned instead of the list; on an error its\n"
        "contents are unspecified. Ctrl-C stops the computation with KeyboardInterrupt.");
}

// ---- harmograms ----
void bind_harmograms(py::module_& m) {
    // harmonics uses noconvert, so pybind11 does not coerce its items into int32 values. The out
    // buffer, when given, replaces the list result.
    m.def(
        "harmogram_compute_components",
        [](const std::vector<double>& longitudes_deg, const std::vector<std::int32_t>& harmonics, bool raw_sum,
           const py::object& out) -> py::object {
            // The out path. The buffer has one row per requested harmonic, whatever the callee
            // computes.
            if (!out.is_none()) {
                // The buffer is wrapped before any work. A wrong shape or dtype therefore fails
                // before the components are computed.
                const OutBuffer target(out, {harmonics.size(), 2}, "harmogram_compute_components");
                double* values = target.doubles();
                // Both the computation and the copy into the buffer happen while the GIL is
                // released, so values must stay valid. It does, because target lives to the end of
                // this block.
                without_gil_interruptible([&] {
                    const auto components = harmogram_compute_components(longitudes_deg, harmonics, raw_sum);
                    write_components(components.data(), components.size(), values);
                });
                return target.object();
            }
            // The list path passes kPythonComponentBytes so the callee can include the Python
            // tuples in its size accounting. The buffer path does not pass it.
            const auto components = without_gil_interruptible([&] {
                return harmogram_compute_components(longitudes_deg, harmonics, raw_sum, kPythonComponentBytes);
            });
            // component_list builds (harmonic, amplitude, phase_deg) tuples with the GIL held.
            return component_list(components.data(), components.size());
        },
        py::arg("longitudes_deg"), py::arg("harmonics").noconvert(), py::arg("raw_sum"), py::kw_only(),
        py::arg("out") = py::none(),
        "Compute harmonic vector components (amplitude, phase) for a set of ecliptic longitudes. "
        "Returns list of (harmonic, amplitude, phase_deg).\n\n"
        "out (keyword-only): a writable C-contiguous float64 buffer of shape (H, 2) for H harmonics that\n"
        "receives (amplitude, phase_deg) per harmonic, in the order of `harmonics`, and is returned\n"
        "instead of the list; on an error its contents are unspecified.");
    m.def(
        "harmogram_trace_batch",
        [](const std::vector<std::vector<double>>& samples_source_lons,
           const std::vector<std::vector<double>>& samples_target_lons, bool same_source_target, bool ordered,
           bool include_self, bool raw_sum, double h0_contribution, const std::vector<std::int32_t>& harmonics,
           const std::vector<std::tuple<std::int32_t, double, double>>& intensity_components, const py::object& out,
           const py::object& components_out) -> py::object {
            // The intensity tuples are converted before branching, so both paths use the same
            // native spectrum.
            const std::vector<HarmonicComponent> intensity = components_from_tuples(intensity_components);
            // Buffer mode starts if either buffer is given. out_or_new creates whichever one is
            // missing, so both results are always returned as arrays together.
            if (!out.is_none() || !components_out.is_none()) {
                // N is the number of source samples. For example, N = 4 and H = 3 give a totals
                // array of 4 doubles and a components array of 24 doubles.
                const std::size_t n = samples_source_lons.size();
                const OutBuffer totals = out_or_new(out, {n}, "harmogram_trace_batch");
                const OutBuffer components =
                    out_or_new(components_out, {n, harmonics.size(), 2}, "harmogram_trace_batch", Element::float64,
                               "components_out");
                // Raw pointers are taken while the GIL is still held, since the work below runs
                // without it.
                double* total_values = totals.doubles();
                double* component_values = components.doubles();
                without_gil_interruptible([&] {
                    const HarmogramTrace trace =
                        harmogram_trace_batch(samples_source_lons, samples_target_lons, same_source_target,
                                              ordered, include_self, raw_sum, h0_contribution, harmonics, intensity);
                    // Totals are copied in sample order into the flat (N,) buffer.
                    std::copy(trace.total_strengths.begin(), trace.total_strengths.end(), total_values);
                    // trace.components is flat, with sample s and harmonic index h at row s * H +
                    // h. That matches the (N, H, 2) layout read row by row.
                    write_components(trace.components.data(), trace.components.size(), component_values);
                });
                // The two buffer objects are returned as (out, components_out), given or new.
                return py::make_tuple(totals.object(), components.object());
            }
            // The list path passes the per-component Python cost, as in
            // harmogram_compute_components.
            const HarmogramTrace trace = without_gil_interruptible([&] {
                return harmogram_trace_batch(samples_source_lons, samples_target_lons, same_source_target, ordered,
                                             include_self, raw_sum, h0_contribution, harmonics, intensity,
                                             kPythonComponentBytes);
            });
            // One list per sample. Sample s reads harmonic_count components from offset s *
            // harmonic_count; with H = 3, sample 2 starts at component 6.
            const py::list samples = list_of(trace.total_strengths.size(), [&trace](std::size_t s) {
                return component_list(trace.components.data() + s * trace.harmonic_count, trace.harmonic_count);
            });
            // Returns (list of total strengths, list of per-sample component lists), both N long.
            return py::make_tuple(to_list(trace.total_strengths.begin(), trace.total_strengths.end()), samples);
        },
        py::arg("samples_source_lons"), py::arg("samples_target_lons"), py::arg("same_source_target"),
        py::arg("ordered"), py::arg("include_self"), py::arg("raw_sum"), py::arg("h0_contribution"),
        py::arg("harmonics").noconvert(), py::arg("intensity_components"), py::kw_only(),
        py::arg("out") = py::none(), py::arg("components_out") = py::none(),
        "Batch ZA-parts Fourier + intensity projection for N time samples, parallelised via OpenMP. "
        "Returns (total_strengths[N], sample_components[N][H]) where each component is (harmonic, "
        "amplitude, phase_deg).\n\n"
        "out, components_out (keyword-only): when either is given, the result is written into\n"
        "writable C-contiguous float64 buffers instead of lists and (out, components_out) is returned:\n"
        "out has shape (N,) and receives total_strengths; components_out has shape (N, H, 2) and\n"
        "receives (amplitude, phase_deg) per sample and harmonic. The one not given is a new NumPy\n"
        "array. On an error their contents are unspecified. Ctrl-C stops the work with\n"
        "KeyboardInterrupt.");
    m.def(
        "harmogram_intensity_components",
        [](std::int32_t harmonic_number, std::int32_t harmonic_start, std::int32_t harmonic_stop,
           std::int32_t sample_count, const std::string& orb_mode, double orb_width_deg, bool include_conjunction,
           const std::string& orb_scaling_mode, double gaussian_width_deg, bool gaussian_fwhm_mode) {
            // The orb sampling and DFT run without the GIL and can be interrupted. The mode
            // strings are passed to the callee unchecked here.
            const IntensitySpectrum spectrum = without_gil_interruptible([&] {
                return harmogram_intensity_components(harmonic_number, harmonic_start, harmonic_stop, sample_count,
                                                      orb_mode, orb_width_deg, include_conjunction,
                                                      orb_scaling_mode, gaussian_width_deg, gaussian_fwhm_mode,
                                                      kPythonComponentBytes);
            });
            // h0_amplitude is returned on its own, ahead of the components list, since it is not
            // part of the component vector.
            return py::make_tuple(spectrum.h0_amplitude,
                                  component_list(spectrum.components.data(), spectrum.components.size()));
        },
        py::arg("harmonic_number").noconvert(), py::arg("harmonic_start").noconvert(),
        py::arg("harmonic_stop").noconvert(), py::arg("sample_count").noconvert(), py::arg("orb_mode"),
        py::arg("orb_width_deg"), py::arg("include_conjunction"), py::arg("orb_scaling_mode"),
        py::arg("gaussian_width_deg") = 0.0, py::arg("gaussian_fwhm_mode") = false,
        "Sample the intensity orb function and compute its DFT spectrum. Returns (h0_amplitude, "
        "[(harmonic, amplitude, phase_deg), ...]).");
}

}  // namespace zerin::native::binding
