// Python bindings of the lola folder.
// A registration step whose names are not built yet registers nothing.
#include "bindings.hpp"

namespace zerin::native::binding {

// ---- spherical_coords ----
void bind_spherical_coords(py::module_& /*m*/) {}

// ---- sky_plane_records ----
void bind_sky_plane_records(py::module_& /*m*/) {}

// ---- bulk_records ----
void bind_bulk_records(py::module_& /*m*/) {}

// ---- lola_point_cloud ----
void bind_lola_point_cloud(py::module_& /*m*/) {}

// ---- bulk_functions ----
void bind_bulk_functions(py::module_& /*m*/) {}

}  // namespace zerin::native::binding
