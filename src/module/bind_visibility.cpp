// Python bindings of the visibility folder.
// A registration step whose names are not built yet registers nothing.
#include "bindings.hpp"

namespace zerin::native::binding {

// ---- physical_visibility ----
void bind_physical_visibility(py::module_& /*m*/) {}

// ---- heliacal ----
void bind_heliacal(py::module_& /*m*/) {}

}  // namespace zerin::native::binding
