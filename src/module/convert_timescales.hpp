// Converters of the timescales folder: nutation series rows.
#pragma once

#include "convert.hpp"
#include "zerin/native/timescales.hpp"

namespace zerin::native::binding {


// Nutation series rows [sin_coefficient, cos_coefficient, multiplier, ...]
// with 1 to 14 integer multipliers each.
std::vector<NutationTerm> read_nutation_rows(py::handle rows);

}  // namespace zerin::native::binding
