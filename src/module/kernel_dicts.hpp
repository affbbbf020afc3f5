// Python views of kernel data shared by the kernel bindings: the DAF catalog
// dict and Chebyshev records as nested tuples.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>

#include "zerin/native/kernels.hpp"

namespace zerin::native::binding {

namespace py = pybind11;

// {"locidw", "locfmt", "nd", "ni", "fward", "bward", "free", "little_endian",
//  "summaries": [{"name": bytes, "descriptor": (ND floats..., NI ints...)}]}
py::dict daf_catalog_to_dict(const DafCatalog& catalog);

// One record of `components` rows of n coefficients, row after row, as a
// tuple of component tuples of floats.
py::tuple record_to_tuple(const double* record, std::size_t components, std::size_t n);

}  // namespace zerin::native::binding
