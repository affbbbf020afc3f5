// Python bindings of the search folder.
// A registration step whose names are not built yet registers nothing.
#include "bindings.hpp"

namespace zerin::native::binding {

// ---- longitude_events ----
void bind_longitude_events(py::module_& /*m*/) {}

// ---- occultations ----
void bind_occultations(py::module_& /*m*/) {}

// ---- roots ----
void bind_roots(py::module_& /*m*/) {}

// ---- eclipses ----
void bind_eclipses(py::module_& /*m*/) {}

}  // namespace zerin::native::binding
