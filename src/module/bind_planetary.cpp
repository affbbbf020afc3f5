// Python bindings of the planetary folder: NativePlanetaryEvaluator.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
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
    // Exposed through shared_class; the constructor takes the kernel handle as a std::shared_ptr,
    // so the Python object passed as handle must wrap a NativeSpkKernelHandle.
    shared_class<NativePlanetaryEvaluator>(
        m, "NativePlanetaryEvaluator",
        "Apparent geocentric ecliptic positions of the major bodies from an open SPK kernel.")
        .def(py::init<std::shared_ptr<NativeSpkKernelHandle>>(), py::arg("handle"))
        .def(
            "evaluate_all_planets_apparent_geocentric_ecliptic",
            [](NativePlanetaryEvaluator& self, const std::vector<std::string>& bodies, py::object public_specs,
               py::dict body_specs, double epoch_tdb, double obliquity_deg, py::object rotation_matrix) {
                // Segment specs, body routes and the rotation matrix are read from Python objects
                // here, while the lock is held, because reading them touches the interpreter; the
                // message string is what read_segment_specs is given for a malformed public spec.
                const std::vector<SegmentKey> publics = read_segment_specs(public_specs, "public segment spec must be a 3-tuple");
                const BodyRoutes routes = read_body_routes(body_specs);
                const Mat3 matrix = read_mat3(rotation_matrix);
                // Only the evaluation runs with the lock released, through without_gil rather than
                // the interruptible form used by evaluate_apparent_batch; planetary_rows_to_list
                // then builds the Python tuples once the lock is back.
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
                // The same reading as in the single-epoch call, done for the central epoch's
                // inputs.
                const std::vector<SegmentKey> publics = read_segment_specs(public_specs, "public segment spec must be a 3-tuple");
                const BodyRoutes routes = read_body_routes(body_specs);
                const Mat3 matrix = read_mat3(rotation_matrix);
                // The two extra matrices belong to the epochs on either side that the speed is
                // taken from; each is paired with its own epoch and obliquity in the call below.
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
            "As evaluate_all_planets_apparent_geocentric_ecliptic, with the speed from two further epochs.")
        .def(
            "evaluate_apparent_batch",
            [](NativePlanetaryEvaluator& self, const std::vector<std::string>& bodies, py::object public_specs,
               py::dict body_specs, FloatArray& epochs_tdb, const py::object& out, const py::object& frames_out,
               bool apparent_speed) {
                // Specs and routes are read once for the whole batch, not once per epoch.
                const std::vector<SegmentKey> publics = read_segment_specs(public_specs, "public segment spec must be a 3-tuple");
                const BodyRoutes routes = read_body_routes(body_specs);
                // A reference into the converted argument, so that copy_if_overlaps below works on
                // the epoch input itself.
                InputArray<double>& epochs = epochs_tdb.items;
                const std::size_t n = epochs.size();
                const char* name = "evaluate_apparent_batch";
                // out_or_new is given the expected shape (n, len(bodies), kPlanetaryRowWidth) and
                // the function name before any evaluation runs, so a buffer it rejects fails with
                // nothing computed.
                const OutBuffer rows = out_or_new(out, {n, bodies.size(), kPlanetaryRowWidth}, name);
                // The byte span passed is the whole rows buffer. For n = 4 epochs, 3 bodies and
                // the row width of 5 given in the docstring, that is 4 × 3 × 5 × 8 = 480 bytes.
                // This step must come before the evaluation, which reads epochs while it writes
                // rows.
                epochs.copy_if_overlaps(rows.doubles(), n * bodies.size() * kPlanetaryRowWidth * sizeof(double));
                std::optional<OutBuffer> frames;
                if (!frames_out.is_none()) {
                    // frames_out gets its own float64 buffer of shape (n, 10), under the name
                    // frames_out, and only when the caller passed one.
                    frames.emplace(frames_out, std::vector<std::size_t>{n, 10}, name, Element::float64, "frames_out");
                    // The same overlap handling for the frames buffer: n × 10 doubles, which is 80
                    // bytes per epoch.
                    epochs.copy_if_overlaps(frames->doubles(), n * 10 * sizeof(double));
                }
                // Frames are gathered into this C++ vector first. When no frames are wanted, the
                // vector stays empty and a null pointer is passed below, so no frame storage
                // exists in that case.
                std::vector<TrueOfDateFrame> frame_values(frames ? n : 0);
                // The raw pointer is taken while the lock is held; the evaluator writes the rows
                // through it directly.
                double* target = rows.doubles();
                without_gil_interruptible([&] {
                    self.evaluate_apparent_batch(bodies, publics, routes, epochs.data(), n, target,
                                                 frames ? frame_values.data() : nullptr, apparent_speed);
                });
                // The frames are copied out after the evaluation returns: for each epoch, the nine
                // matrix entries row by row and then the obliquity, which makes the ten doubles of
                // one row of frames_out. Epoch k starts at offset 10k.
                if (frames) {
                    double* f = frames->doubles();
                    for (const TrueOfDateFrame& frame : frame_values) {
                        for (std::size_t r = 0; r < 3; ++r) {
                            for (std::size_t c = 0; c < 3; ++c) *f++ = frame.matrix.data[r][c];
                        }
                        *f++ = frame.obliquity_deg;
                    }
                }
                // Returns the object behind rows, which is either the caller's out or the newly
                // made array.
                return rows.object();
            },
            py::arg("bodies"), py::arg("public_specs"), py::arg("body_specs"), py::arg("epochs_tdb"), py::kw_only(),
            py::arg("out") = py::none(), py::arg("frames_out") = py::none(),
            py::arg("apparent_speed").noconvert() = false,
            "The whole apparent-place pipeline over an array of TDB Julian dates in one call, with the\n"
            "interpreter lock released: IAU 2000A nutation of all epochs together, the IAU 2006\n"
            "precession-bias matrix, the true-of-date frame N PB and the true obliquity (each epoch also\n"
            "taken as TT for the frame: TT - TDB < 2 ms), then the rows of\n"
            "evaluate_all_planets_apparent_geocentric_ecliptic with that matrix and obliquity, bit for bit.\n"
            "Bodies, routes and specs are read once per call. epochs_tdb: a sequence of floats or a\n"
            "one-dimensional float64 array. Writes out (float64, shape (n, len(bodies), 5); a new NumPy\n"
            "array when out is None): per body longitude, latitude, distance, speed, retrograde (1.0 or\n"
            "0.0), and returns it. frames_out (float64, shape (n, 10)), when given, receives per epoch\n"
            "the frame matrix row-major and then the true obliquity in degrees. apparent_speed\n"
            "(keyword, default False): when True, the speed column holds the rate of the apparent\n"
            "longitude itself in degrees per day (light time, deflection, aberration and the turning\n"
            "frame of date included: the pipeline's derivative in time, within 1e-8 degrees per day)\n"
            "instead of the geometric rate, and the retrograde flag follows it; the other columns keep\n"
            "their bits. It costs about three quarters more than the default (a central difference\n"
            "would cost three times). Failures raise the errors of the single-epoch call; the contents\n"
            "of out are then unspecified. Ctrl-C stops it.");
}

}  // namespace zerin::native::binding
