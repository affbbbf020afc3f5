// Python bindings of the penumbral folder.
// A registration step whose names are not built yet registers nothing.
#include "bindings.hpp"

namespace zerin::native::binding {

// ---- interval_enclosure ----
void bind_interval_enclosure(py::module_& /*m*/) {}

// ---- penumbral_clearance ----
void bind_penumbral_clearance(py::module_& /*m*/) {}

// ---- penumbral_envelope ----
void bind_penumbral_envelope(py::module_& /*m*/) {}

}  // namespace zerin::native::binding
