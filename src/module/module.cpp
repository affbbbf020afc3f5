// Module entry and registration order of _zerin_native.
//
// PYBIND11_MODULE with multiple_interpreters::not_supported() gives
// multi-phase initialisation: PyInit__zerin_native checks that the running
// interpreter is 3.12 (ImportError "Python version mismatch: ..."), and the
// execute step runs pybind11_init__zerin_native, turning a Python error
// raised there into ImportError "initialization failed" (with the error as
// its cause) and a native exception into ImportError with its message.
//
// The calls below fix the order of the module's attributes: base classes
// before subclasses, and every group at its place in the module's table.
#include <pybind11/pybind11.h>

#include "bindings.hpp"

namespace py = pybind11;
using namespace zerin::native::binding;

PYBIND11_MODULE(_zerin_native, m, py::multiple_interpreters::not_supported()) {
    bind_interval_enclosure(m);
    m.doc() = "Zerin Native Backend Forge";
    bind_evaluator_base(m);
    bind_tt_to_tdb_evaluator(m);
    bind_penumbral_clearance(m);
    bind_penumbral_envelope(m);
    bind_chebyshev_evaluator(m);
    bind_spk_segment_evaluator(m);
    bind_spk_kernel_handle(m);
    bind_pck_kernel_handle(m);
    bind_planetary_evaluator(m);
    bind_type13_evaluator(m);
    bind_composite_evaluators(m);
    bind_longitude_events(m);
    bind_occultations(m);
    bind_vec3_mat3(m);
    bind_calendar_and_leap_seconds(m);
    bind_earth_rotation_and_nutation(m);
    bind_runtime_avx2(m);
    bind_nutation_cache(m);
    bind_rotation_matrix_functions(m);
    bind_aberration_and_frame_bias(m);
    bind_angles_houses(m);
    bind_primary_directions(m);
    bind_scalar_numerics(m);
    bind_chebyshev_functions(m);
    bind_type13_record_function(m);
    bind_daf_catalog(m);
    bind_open_spk_kernel(m);
    bind_open_pck_kernel(m);
    bind_spk_payload_functions(m);
    bind_roots(m);
    bind_eclipses(m);
    bind_coordinate_conversions(m);
    bind_site_star_evaluators(m);
    bind_spherical_coords(m);
    bind_smoothing_spline(m);
    bind_sky_plane_records(m);
    bind_bulk_records(m);
    bind_lola_point_cloud(m);
    bind_bulk_functions(m);
    bind_physical_visibility(m);
    bind_heliacal(m);
    bind_mean_obliquity(m);
    bind_harmograms(m);
    // Set last so the attributes above keep their order; the value is the
    // project version (pyproject.toml), passed in by the build.
    m.attr("__version__") = ZERIN_VERSION;
}
