// Python bindings of the timescales folder.
// A registration step whose names are not built yet registers nothing.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings.hpp"
#include "convert.hpp"
#include "zerin/native/timescales.hpp"

namespace zerin::native::binding {

// ---- tt_to_tdb_evaluator ----
void bind_tt_to_tdb_evaluator(py::module_& /*m*/) {}

// ---- calendar_and_leap_seconds ----
void bind_calendar_and_leap_seconds(py::module_& /*m*/) {}

// ---- earth_rotation_and_nutation ----
void bind_earth_rotation_and_nutation(py::module_& /*m*/) {}

// ---- nutation_cache ----
void bind_nutation_cache(py::module_& /*m*/) {}

// ---- aberration_and_frame_bias ----
void bind_aberration_and_frame_bias(py::module_& /*m*/) {}

// ---- mean_obliquity ----
void bind_mean_obliquity(py::module_& /*m*/) {}

}  // namespace zerin::native::binding
