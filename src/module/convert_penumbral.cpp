// Converters of the penumbral folder: shadow rows, penumbral geometry, envelope candidates.
#include "convert_penumbral.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zerin::native::binding {


ShadowRow shadow_row_from(const std::array<double, 8>& v) {
    ShadowRow row;
    row.plane_point = Vec3{v[0], v[1], v[2]};
    row.axis = Vec3{v[3], v[4], v[5]};
    row.cone_radius_km = v[6];
    row.cone_slope = v[7];
    return row;
}

// Output order follows input order: row i comes from rows[i]. An empty input gives an empty
// vector.
std::vector<ShadowRow> shadow_rows_from(const std::vector<std::array<double, 8>>& rows) {
    std::vector<ShadowRow> out;
    out.reserve(rows.size());
    for (const auto& r : rows) {
        out.push_back(shadow_row_from(r));
    }
    return out;
}

// Index 6 goes to axis_projection_km outside the shadow record. The radius and slope come from 7
// and 8, one place later than in shadow_row_from.
PenumbralGeometry penumbral_geometry_from(const std::array<double, 15>& v) {
    PenumbralGeometry g;
    g.shadow.plane_point = Vec3{v[0], v[1], v[2]};
    g.shadow.axis = Vec3{v[3], v[4], v[5]};
    g.axis_projection_km = v[6];
    g.shadow.cone_radius_km = v[7];
    g.shadow.cone_slope = v[8];
    g.basis_u = Vec3{v[9], v[10], v[11]};
    g.basis_v = Vec3{v[12], v[13], v[14]};
    return g;
}

py::tuple centered_differential_pair(const CenteredDifferential& r) {
    // The lo/hi pairs come first, then radius. The centered flag is kept outside the list so the
    // list holds only the seven floats.
    const std::array<double, 7> numbers{r.value_lo, r.value_hi, r.derivative_lo, r.derivative_hi,
                                        r.center_lo, r.center_hi, r.radius};
    return py::make_tuple(to_list(numbers.begin(), numbers.end()), py::bool_(r.centered));
}

py::list penumbral_candidate_xyz(const PenumbralEnvelopeCandidate& c) {
    return to_list(c.xyz_itrf_km.begin(), c.xyz_itrf_km.end());
}

}  // namespace zerin::native::binding
