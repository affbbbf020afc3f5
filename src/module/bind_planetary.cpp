// Python bindings of the planetary folder.
// A registration step whose names are not built yet registers nothing.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings.hpp"
#include "convert.hpp"
#include "zerin/native/kernels.hpp"

namespace zerin::native::binding {

// ---- planetary_evaluator ----
void bind_planetary_evaluator(py::module_& /*m*/) {}

}  // namespace zerin::native::binding
