// Converters of the penumbral folder: shadow rows, penumbral geometry, envelope candidates.
#pragma once

#include "convert.hpp"
#include "zerin/native/penumbral.hpp"

namespace zerin::native::binding {


// A ShadowRow from its 8 numbers: P (0-2), A (3-5), L (6), T (7).
ShadowRow shadow_row_from(const std::array<double, 8>& v);
std::vector<ShadowRow> shadow_rows_from(const std::vector<std::array<double, 8>>& rows);

// A PenumbralGeometry from its 15 numbers: P (0-2), A (3-5), the Moon's axial
// coordinate (6), L (7), T (8), U (9-11), V (12-14). The native record keeps
// the ShadowRow order (L and T after A), so indices 6-8 are reordered here.
PenumbralGeometry penumbral_geometry_from(const std::array<double, 15>& v);

// (list of the 7 numbers value_lo ... radius, centered).
py::tuple centered_differential_pair(const CenteredDifferential& r);

py::list penumbral_candidate_xyz(const PenumbralEnvelopeCandidate& c);

}  // namespace zerin::native::binding
