// Site clearance inside the penumbral cone and its scan over an epoch series.
#include "zerin/native/penumbral/clearance.hpp"

#include "zerin/native/geometry/cancellation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace zerin::native {

void validate_shadow_row(const ShadowRow& row) {
    if (!is_finite(row.plane_point)) {
        throw std::invalid_argument("penumbral shadow plane point must be finite");
    }
    const Vec3& a = row.axis;
    if (!is_finite(a)) {
        throw std::invalid_argument("penumbral shadow axis must be finite");
    }
    // The squared length is compared: |A|^2 - 1 is about twice |A| - 1.
    const double s = a.z * a.z + (a.y * a.y + (0.0 + a.x * a.x));
    if (!std::isfinite(s) || !(std::fabs(s - 1.0) <= 1e-12)) {
        throw std::invalid_argument("penumbral shadow axis must be unit length");
    }
    if (!std::isfinite(row.cone_radius_km) || !std::isfinite(row.cone_slope)) {
        throw std::invalid_argument("penumbral shadow cone terms must be finite");
    }
}

double penumbral_clearance(const ShadowRow& row, const Vec3& site) {
    const Vec3& p = row.plane_point;
    const Vec3& a = row.axis;
    const double dx = site.x - p.x;
    const double dy = site.y - p.y;
    const double dz = site.z - p.z;
    // Axial coordinate of the site and its distance from the axis, summed
    // from x to z onto a +0 start.
    const double g = dz * a.z + (dy * a.y + (dx * a.x + 0.0));
    const double ex = dx - a.x * g;
    const double ey = dy - a.y * g;
    const double ez = dz - a.z * g;
    const double rho = std::sqrt(ez * ez + (ey * ey + (ex * ex + 0.0)));
    return row.cone_slope * g + row.cone_radius_km - rho;
}

PenumbralClearanceScanner::PenumbralClearanceScanner(std::vector<double> epochs,
                                                     std::vector<ShadowRow> shadow_rows)
    : epochs_(std::move(epochs)), shadow_rows_(std::move(shadow_rows)) {
    const std::size_t n = epochs_.size();
    if (n < 3 || shadow_rows_.size() != n) {
        throw std::invalid_argument(
            "penumbral clearance scanner requires at least three paired epochs and shadows");
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(epochs_[i])) {
            throw std::invalid_argument("penumbral clearance epochs must be finite");
        }
        if (i > 0 && !(epochs_[i] > epochs_[i - 1])) {
            throw std::invalid_argument("penumbral clearance epochs must be strictly increasing");
        }
        validate_shadow_row(shadow_rows_[i]);
    }
}

PenumbralClearanceScan PenumbralClearanceScanner::scan(const Vec3& site, double witness_epoch,
                                                       const ShadowRow& witness_row) const {
    if (!is_finite(site)) {
        throw std::invalid_argument("penumbral clearance site must be finite");
    }
    if (!std::isfinite(witness_epoch)) {
        throw std::invalid_argument("penumbral clearance witness epoch must be finite");
    }
    const std::size_t n = epochs_.size();
    if (!(epochs_.front() <= witness_epoch && witness_epoch <= epochs_.back())) {
        throw std::invalid_argument("penumbral clearance witness epoch must lie inside the scanner interval");
    }
    validate_shadow_row(witness_row);

    // Samples in epoch order, streamed through a window of three: the
    // epochs are strictly increasing, so the witness (when it is not a stored
    // epoch, compared exactly) goes in at its sorted position.
    const auto at = std::lower_bound(epochs_.begin(), epochs_.end(), witness_epoch);
    const std::size_t w = static_cast<std::size_t>(at - epochs_.begin());
    const bool stored = *at == witness_epoch;  // at != end: witness <= last epoch

    PenumbralClearanceScan out;
    // Largest clearance; a NaN sample (a site or row whose arithmetic
    // overflows) makes the maximum NaN rather than being skipped.
    double best = -std::numeric_limits<double>::infinity();
    double t[3] = {0.0, 0.0, 0.0};
    double v[3] = {0.0, 0.0, 0.0};
    std::size_t count = 0;
    const auto take = [&](double epoch, double clearance) {
        if (!std::isnan(best) && (std::isnan(clearance) || clearance > best)) {
            best = clearance;
        }
        t[0] = t[1];
        v[0] = v[1];
        t[1] = t[2];
        v[1] = v[2];
        t[2] = epoch;
        v[2] = clearance;
        // Every interior sample not below either neighbour; on a plateau each
        // flat interior sample gets its own bracket.
        if (++count >= 3 && v[0] <= v[1] && v[1] >= v[2]) {
            out.local_maximum_brackets.push_back({t[0], t[1], t[2]});
        }
    };
    for (std::size_t i = 0; i < n; ++i) {
        cancellation_point_every(i);
        if (!stored && i == w) {
            take(witness_epoch, penumbral_clearance(witness_row, site));
        }
        take(epochs_[i], penumbral_clearance(shadow_rows_[i], site));
    }
    out.sampled_maximum = best;
    return out;
}

}  // namespace zerin::native
