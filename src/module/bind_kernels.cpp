// Python bindings of the kernels folder.
// A registration step whose names are not built yet registers nothing.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings.hpp"
#include "convert.hpp"
#include "zerin/native/kernels.hpp"

namespace zerin::native::binding {

// ---- chebyshev_evaluator ----
void bind_chebyshev_evaluator(py::module_& /*m*/) {}

// ---- spk_segment_evaluator ----
void bind_spk_segment_evaluator(py::module_& /*m*/) {}

// ---- spk_kernel_handle ----
void bind_spk_kernel_handle(py::module_& /*m*/) {}

// ---- pck_kernel_handle ----
void bind_pck_kernel_handle(py::module_& /*m*/) {}

// ---- type13_evaluator ----
void bind_type13_evaluator(py::module_& /*m*/) {}

// ---- chebyshev_functions ----
void bind_chebyshev_functions(py::module_& /*m*/) {}

// ---- type13_record_function ----
void bind_type13_record_function(py::module_& /*m*/) {}

// ---- daf_catalog ----
void bind_daf_catalog(py::module_& /*m*/) {}

// ---- open_spk_kernel ----
void bind_open_spk_kernel(py::module_& /*m*/) {}

// ---- open_pck_kernel ----
void bind_open_pck_kernel(py::module_& /*m*/) {}

// ---- spk_payload_functions ----
void bind_spk_payload_functions(py::module_& /*m*/) {}

}  // namespace zerin::native::binding
