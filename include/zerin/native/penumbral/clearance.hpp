// Depth of an observing site inside the Moon's penumbral cone over a series
// of epochs. Coordinates are Earth-fixed (ITRF), kilometres.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "zerin/native/geometry/vec3_mat3.hpp"

namespace zerin::native {

// One epoch's penumbral cone: a point P on its axis, the unit axis A from
// the Moon towards the Earth, the radius L of the cross-section through P and
// the slope T (radius change per km along A). Radius at axial coordinate G
// (km from P along A) is L + T G.
struct ShadowRow {
    Vec3 plane_point;
    Vec3 axis;
    double cone_radius_km = 0.0;
    double cone_slope = 0.0;
};

// Checks, in order: P finite, A finite, |A|^2 within 1e-12 of 1, L and T
// finite. Each failure is std::invalid_argument with its own message.
void validate_shadow_row(const ShadowRow& row);

// T G + L - rho for d = X - P, G = d.A and rho the distance of X from the
// axis, km: positive inside the cone, negative outside.
double penumbral_clearance(const ShadowRow& row, const Vec3& site);

struct PenumbralClearanceScan {
    double sampled_maximum = 0.0;
    // (t_left, t_peak, t_right) around each sampled local maximum, in epoch order.
    std::vector<std::array<double, 3>> local_maximum_brackets;
};

// An epoch series (strictly increasing, at least three) with one shadow row
// per epoch. Immutable after construction; scan may run on several threads.
class PenumbralClearanceScanner {
public:
    PenumbralClearanceScanner(std::vector<double> epochs, std::vector<ShadowRow> shadow_rows);

    std::size_t size() const { return epochs_.size(); }

    // Clearance of `site` at every stored epoch plus the witness epoch (an
    // epoch inside [first, last] with its own row; used only when it is not a
    // stored epoch). sampled_maximum is NaN when a sample's clearance is NaN.
    PenumbralClearanceScan scan(const Vec3& site, double witness_epoch, const ShadowRow& witness_row) const;

private:
    std::vector<double> epochs_;
    std::vector<ShadowRow> shadow_rows_;
};

}  // namespace zerin::native
