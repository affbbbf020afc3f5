// Registration steps of the module, one per group of names. module.cpp calls
// them in the order that fixes the module's attribute order; each binding file
// (bind_<folder>.cpp) defines the steps of its folder.
#pragma once

#include <pybind11/pybind11.h>

namespace zerin::native::binding {

namespace py = pybind11;

// geometry (bind_geometry.cpp)
void bind_vec3_mat3(py::module_& m);                  // Vec3, Mat3
void bind_runtime_avx2(py::module_& m);               // _runtime_avx2_available
void bind_rotation_matrix_functions(py::module_& m);  // rotation_matrix_multiply, rotation_matrix_apply
void bind_scalar_numerics(py::module_& m);            // horner, lagrange_interpolate
void bind_coordinate_conversions(py::module_& m);     // radec_to_vec3 ... equatorial_to_ecliptic
void bind_smoothing_spline(py::module_& m);           // CubicSmoothingSpline

// evaluators (bind_evaluators.cpp)
void bind_evaluator_base(py::module_& m);        // IEvaluator
void bind_composite_evaluators(py::module_& m);  // RelativeEvaluator, SumEvaluator, NegateEvaluator
void bind_site_star_evaluators(py::module_& m);  // TopocentricEvaluator, FixedStarEvaluator

// kernels (bind_kernels.cpp)
void bind_chebyshev_evaluator(py::module_& m);      // ChebyshevEvaluator
void bind_spk_segment_evaluator(py::module_& m);    // SpkSegmentEvaluator
void bind_spk_kernel_handle(py::module_& m);        // NativeSpkKernelHandle
void bind_pck_kernel_handle(py::module_& m);        // NativePckKernelHandle
void bind_type13_evaluator(py::module_& m);         // Type13Evaluator, alias LagrangeEvaluator
void bind_chebyshev_functions(py::module_& m);      // spk_chebyshev_* (five functions)
void bind_type13_record_function(py::module_& m);   // spk_type13_record
void bind_daf_catalog(py::module_& m);              // read_daf_catalog
void bind_open_spk_kernel(py::module_& m);          // open_spk_kernel
void bind_open_pck_kernel(py::module_& m);          // open_pck_kernel
void bind_spk_payload_functions(py::module_& m);    // read_spk_chebyshev_segment_payload, load_spk_segment_evaluator, read_spk_type13_segment_payload

// timescales (bind_timescales.cpp)
void bind_tt_to_tdb_evaluator(py::module_& m);        // TtToTdbEvaluator
void bind_calendar_and_leap_seconds(py::module_& m);  // julian_day, calendar_from_jd, load_naif_lsk, jd_utc_to_et_seconds_past_j2000
void bind_earth_rotation_and_nutation(py::module_& m);  // earth_rotation_angle ... nutation_2000a
void bind_nutation_cache(py::module_& m);             // nutation_2000r06_series_ready, NutationEpochCache
void bind_aberration_and_frame_bias(py::module_& m);  // apply_aberration_velocity, apply_frame_bias
void bind_mean_obliquity(py::module_& m);             // mean_obliquity_p03

// planetary (bind_planetary.cpp)
void bind_planetary_evaluator(py::module_& m);  // NativePlanetaryEvaluator

// search (bind_search.cpp)
void bind_longitude_events(py::module_& m);  // longitude_difference ... find_ingresses
void bind_occultations(py::module_& m);      // OccultationEvent, find_occultations, EventType, SearchResult, SearchPool
void bind_roots(py::module_& m);             // brent_root ... angular_separation (overloads 2, 3)
void bind_eclipses(py::module_& m);          // find_solar_eclipses ... Event

// astrology (bind_astrology.cpp)
void bind_angles_houses(py::module_& m);       // mc_from_armc ... calculate_houses_cusps
void bind_primary_directions(py::module_& m);  // NativeSpeculumPoint ... compute_placidian_arcs_matrix
void bind_harmograms(py::module_& m);          // harmogram_*

// visibility (bind_visibility.cpp)
void bind_physical_visibility(py::module_& m);  // _PhysicalVisibilityDirectExtinctionKernel, _physical_visibility_resolve_response_weights
void bind_heliacal(py::module_& m);             // HeliacalEvent ... heliacal_signed_elongation

// lola (bind_lola.cpp)
void bind_spherical_coords(py::module_& m);   // SphericalCoords
void bind_sky_plane_records(py::module_& m);  // SkyPlaneProjection, SkyPlanePaBinMaxima
void bind_bulk_records(py::module_& m);       // MaxPerBin, Point2D
void bind_lola_point_cloud(py::module_& m);   // LolaPointCloud
void bind_bulk_functions(py::module_& m);     // normalize_vectors_bulk ... ray_hull_intersection

// penumbral (bind_penumbral.cpp)
void bind_interval_enclosure(py::module_& m);  // _marriage_chebyshev_enclosure
void bind_penumbral_clearance(py::module_& m);  // PenumbralClearanceScan, PenumbralClearanceScanner
void bind_penumbral_envelope(py::module_& m);   // PenumbralEnvelopeCandidate, penumbral_lawful_azimuth_interval, penumbral_envelope_candidates

}  // namespace zerin::native::binding
