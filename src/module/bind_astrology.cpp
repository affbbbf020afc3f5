// Python bindings of the astrology folder.
// A registration step whose names are not built yet registers nothing.
#include "bindings.hpp"

namespace zerin::native::binding {

// ---- angles_houses ----
void bind_angles_houses(py::module_& /*m*/) {}

// ---- primary_directions ----
void bind_primary_directions(py::module_& /*m*/) {}

// ---- harmograms ----
void bind_harmograms(py::module_& /*m*/) {}

}  // namespace zerin::native::binding
