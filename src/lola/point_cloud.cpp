// LOLA point clouds: filters, spherical coordinates, sky-plane projection
// and the per-position-angle-bin limb maxima.
#include "zerin/native/lola/point_cloud.hpp"

#include <algorithm>
#include <limits>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "zerin/native/geometry/cancellation.hpp"
#include "position_angle.hpp"
#include "position_angle_kernel.hpp"
#include "zerin/native/geometry/cpu_features.hpp"
#include "zerin/native/lola/bulk.hpp"

namespace zerin::native::lola {

namespace {

[[noreturn]] void fail(std::string_view name, const char* suffix) {
    throw std::invalid_argument(std::string(name) + suffix);
}

Vec3 point(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z,
           std::size_t i) {
    return Vec3{x[i], y[i], z[i]};
}

// Position angle in [0, 360) as the filters take it: degrees of atan2(e, n),
// plus 360 when negative.
double filter_pa_deg(double e, double n) {
    const double pa = std::atan2(e, n) * kRadToDeg;
    return pa < 0.0 ? pa + 360.0 : pa;
}

// Folded angular distance test of the position-angle filter. The target is
// reduced to [0, 360) first: the folded distance 360 - |PA - target| is only
// a distance when both angles lie in one turn.
bool within_pa(double pa, double target_reduced, double half_width_deg) {
    double d = std::fabs(pa - target_reduced);
    if (d > 180.0) {
        d = 360.0 - d;
    }
    return half_width_deg >= d;
}

// Copies the points for which keep(p) holds, in index order.
template <typename Keep>
LolaPointCloud copy_if(const std::vector<double>& x, const std::vector<double>& y,
                       const std::vector<double>& z, Keep keep) {
    std::vector<double> ox;
    std::vector<double> oy;
    std::vector<double> oz;
    ox.reserve(x.size());
    oy.reserve(x.size());
    oz.reserve(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (keep(point(x, y, z, i))) {
            ox.push_back(x[i]);
            oy.push_back(y[i]);
            oz.push_back(z[i]);
        }
    }
    return LolaPointCloud(std::move(ox), std::move(oy), std::move(oz));
}

using position_angle_kernel::kAtan2Bracket;
using position_angle_kernel::kAtanOverT;
static_assert(position_angle_kernel::kPi == kPi && position_angle_kernel::kRadToDeg == kRadToDeg,
              "the AVX2 kernel's angle constants are those of geometry/angles.hpp");

// atan2(y, x) to within kAtan2Bracket for finite y, x not both zero. Used
// only to bracket the exact angle, never as a result. Estrin's scheme keeps
// the dependency chain short; the quadrant steps are selects rather than
// branches (the signs of random points are unpredictable), so that a loop of
// these calls vectorises.
inline double approx_atan2(double y, double x) {
    const double ay = std::fabs(y);
    const double ax = std::fabs(x);
    const double t = std::min(ax, ay) / std::max(ax, ay);
    const double s = t * t;
    const double s2 = s * s;
    const double s4 = s2 * s2;
    const double s8 = s4 * s4;
    const double* c = kAtanOverT;
    const double p = ((c[0] + c[1] * s) + (c[2] + c[3] * s) * s2) +
                     ((c[4] + c[5] * s) + (c[6] + c[7] * s) * s2) * s4 + ((c[8] + c[9] * s) + c[10] * s2) * s8;
    const double pt = p * t;
    const double r = ay > ax ? 0.5 * kPi - pt : pt;  // atan2(|y|, |x|)
    return std::copysign(x < 0.0 ? kPi - r : r, y);
}

// A bound from above on hypot(e, n): sqrt(e^2 + n^2) lifted by a few ulps
// while e^2 + n^2 is a normal number far from overflow (where the two agree
// within a few ulps), else +infinity (no bound).
inline double radius_bound(double e, double n) {
    const double s2 = e * e + n * n;
    return s2 >= position_angle_kernel::kBoundMinS2 && s2 <= position_angle_kernel::kBoundMaxS2
               ? std::sqrt(s2) * position_angle_kernel::kBoundFactor
               : std::numeric_limits<double>::infinity();
}

// The position-angle window of the limb maxima: the bin of a direction.
struct PaWindow {
    double a;   // lower bound, unwrapped degrees
    double b;   // upper bound
    double w;   // bin width
    double a0;  // a reduced to [0, 360)
    std::uint64_t bins;
    double bins_d;  // bins as a double (exact: at most 2^18)

    // Bin index of the sky-plane direction at angle theta (radians, atan2(e,
    // n)), or `bins` when the direction is skipped; u is its unwrapped PA.
    // As a function of theta this is non-decreasing (with `bins` on top)
    // except where u wraps from a + 360 back to a.
    std::uint64_t bin_of(double theta, double& u) const {
        const std::uint32_t j = bin32_of(theta, u);
        return j == bins32() ? bins : j;
    }

    std::uint32_t bins32() const { return static_cast<std::uint32_t>(bins); }

    // bin_of as a branch-free expression: the bin, or bins32() when skipped.
    std::uint32_t bin32_of(double theta, double& u) const {
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(bin_d_of(theta, u)));
    }

    // The bin of direction theta as an integer-valued double, or bins_d when
    // skipped; u as in bin_of. Selects only. For u in the window,
    // (u - a)/w >= 0, so its truncation is its floor, and floor(q) < N
    // exactly when q < N for the integer N.
    double bin_d_of(double theta, double& u) const {
        // fmod(x, 360) is x itself for |x| < 360, which holds for degrees of
        // atan2 (and of the bracket around it). Adding 0 instead of
        // branching can only turn -0 into +0, which changes no bin.
        double pa = theta * kRadToDeg;
        pa += pa < 0.0 ? 360.0 : 0.0;
        pa -= pa >= 360.0 ? 360.0 : 0.0;
        double d = pa - a0;
        d += d < 0.0 ? 360.0 : 0.0;
        u = a + d;  // in [a, a + 360)
        const double q = (u - a) / w;
        // q >= bins (rounding at the upper edge) and points outside the
        // window map to `bins`.
        const bool take = (a <= u) & (u < b) & (q < bins_d);
        return take ? std::trunc(q) : bins_d;
    }

    // The bin of atan2(e, n) when the cheap angle settles it (see
    // bin_of_direction), else kUnsettled. Branch-free.
    static constexpr std::uint32_t kUnsettled = 0xFFFFFFFFU;
    std::uint32_t settled_bin(double e, double n) const {
        const double theta = approx_atan2(e, n);
        double u_lo = 0.0;
        double u_hi = 0.0;
        const double lo = bin_d_of(theta - kAtan2Bracket, u_lo);
        const double hi = bin_d_of(theta + kAtan2Bracket, u_hi);
        const bool finite = (std::fabs(e) <= std::numeric_limits<double>::max()) &
                            (std::fabs(n) <= std::numeric_limits<double>::max());
        return finite & (lo == hi) & (u_lo <= u_hi) ? static_cast<std::uint32_t>(lo) : kUnsettled;
    }

    // bin_of(atan2(e, n)). The cheap angle brackets the libm one; when both
    // ends of the bracket fall in one bin without a wrap in between,
    // monotonicity puts the exact angle in that bin too. Otherwise (about one
    // point in 10^5 at 0.1 degree bins, and every non-finite direction) libm
    // decides.
    std::uint64_t bin_of_direction(double e, double n) const {
        const std::uint32_t j = settled_bin(e, n);
        if (j != kUnsettled) {
            return j == bins32() ? bins : j;
        }
        double u = 0.0;
        return bin_of(std::atan2(e, n), u);
    }
};

}  // namespace

void validate_sky_basis(std::string_view name, const Vec3& observer_dir, const Vec3& sky_east,
                        const Vec3& sky_north) {
    if (!is_finite(observer_dir) || !is_finite(sky_east) || !is_finite(sky_north)) {
        fail(name, ": sky-basis vectors must be finite");
    }
    const Vec3* basis[3] = {&observer_dir, &sky_east, &sky_north};
    for (const Vec3* v : basis) {
        if (dot(*v, *v) == 0.0) {
            fail(name, ": sky-basis vectors must be nonzero");
        }
    }
    constexpr double kTolerance = 1e-12;
    bool orthonormal = true;
    for (const Vec3* v : basis) {
        orthonormal = orthonormal && std::fabs(v->norm() - 1.0) <= kTolerance;
    }
    orthonormal = orthonormal && std::fabs(dot(observer_dir, sky_east)) <= kTolerance &&
                  std::fabs(dot(observer_dir, sky_north)) <= kTolerance &&
                  std::fabs(dot(sky_east, sky_north)) <= kTolerance;
    if (!orthonormal) {
        fail(name, ": sky-basis vectors must be orthonormal");
    }
}

void validate_observer_distance(std::string_view name, double observer_distance_km) {
    if (!(observer_distance_km > 0.0)) {
        fail(name, ": observer distance must be positive or infinity");
    }
}

double perspective_equivalent_radius(std::string_view name, double rho, double depth,
                                     double observer_distance_km) {
    const double dist = observer_distance_km;
    if (!std::isfinite(rho) || rho < 0.0 || !std::isfinite(depth)) {
        fail(name, ": projected point coordinates must be finite");
    }
    if (!std::isfinite(dist)) {
        return rho;  // observer at infinity: orthographic view
    }
    if (depth >= dist) {
        fail(name, ": point reaches or passes the observer");
    }
    // sin(theta) = rho / hypot(D - depth, rho), theta the angle at the observer
    // between the Moon's centre and the point.
    const double ahead = dist - depth;
    const double slant = std::hypot(ahead, rho);
    const double scaled = rho * dist;
    double result;
    if (std::isfinite(scaled) && std::isfinite(ahead) && std::isfinite(slant)) {
        result = scaled / slant;
    } else {
        // The same ratio with every length divided by the largest one, so that
        // no intermediate overflows.
        const double m = std::max(rho, std::max(std::fabs(depth), dist));
        const double q = depth < 0.0 ? dist / m - depth / m : (dist - depth) / m;
        result = ((rho / m) / std::hypot(q, rho / m)) * dist;
    }
    if (!std::isfinite(result)) {
        throw std::domain_error(std::string(name) + ": perspective-equivalent radius is non-finite");
    }
    return result;
}

LolaPointCloud::LolaPointCloud(std::vector<double> x, std::vector<double> y, std::vector<double> z)
    : x_(std::move(x)), y_(std::move(y)), z_(std::move(z)), count_(x_.size()) {
    if (y_.size() != count_ || z_.size() != count_) {
        throw std::invalid_argument("LolaPointCloud: coordinate vectors must have the same size");
    }
}

LolaPointCloud LolaPointCloud::filter_by_visibility(const Vec3& observer_dir) const {
    return copy_if(x_, y_, z_, [&](const Vec3& p) { return dot(p, observer_dir) > 0.0; });
}

LolaPointCloud LolaPointCloud::filter_by_position_angle(const Vec3& sky_east, const Vec3& sky_north,
                                                        double target_pa_deg, double half_width_deg) const {
    const double target = detail::reduce_degrees_fmod(target_pa_deg);
    return copy_if(x_, y_, z_, [&](const Vec3& p) {
        const double e = dot(p, sky_east);
        const double n = dot(p, sky_north);
        if (std::fabs(e) < 1e-15 && std::fabs(n) < 1e-15) {
            return false;
        }
        return within_pa(filter_pa_deg(e, n), target, half_width_deg);
    });
}

LolaPointCloud LolaPointCloud::filter_by_radius(const Vec3& sky_east, const Vec3& sky_north,
                                                double min_radius_km) const {
    return copy_if(x_, y_, z_, [&](const Vec3& p) {
        const double e = dot(p, sky_east);
        const double n = dot(p, sky_north);
        return min_radius_km <= std::sqrt(e * e + n * n);
    });
}

LolaPointCloud LolaPointCloud::filter_combined(const Vec3& observer_dir, const Vec3& sky_east,
                                               const Vec3& sky_north, double target_pa_deg,
                                               double half_width_deg, double min_radius_km) const {
    const double target = detail::reduce_degrees_fmod(target_pa_deg);
    return copy_if(x_, y_, z_, [&](const Vec3& p) {
        if (dot(p, observer_dir) <= 0.0) {
            return false;
        }
        const double e = dot(p, sky_east);
        const double n = dot(p, sky_north);
        const double r = std::sqrt(e * e + n * n);
        if (min_radius_km > r || r < 1e-15) {
            return false;
        }
        return within_pa(filter_pa_deg(e, n), target, half_width_deg);
    });
}

SphericalCoords LolaPointCloud::to_spherical() const {
    SphericalCoords out;
    out.lon_deg.resize(count_);
    out.lat_deg.resize(count_);
    out.radius_km.resize(count_);
    to_spherical(out.lon_deg.data(), out.lat_deg.data(), out.radius_km.data());
    return out;
}

void LolaPointCloud::to_spherical(double* lon_deg, double* lat_deg, double* radius_km) const {
    cartesian_to_spherical_bulk(x_.data(), y_.data(), z_.data(), count_, lon_deg, lat_deg, radius_km);
}

SkyPlaneProjection LolaPointCloud::project_to_sky_plane(const Vec3& observer_dir, const Vec3& sky_east,
                                                        const Vec3& sky_north,
                                                        double observer_distance_km) const {
    SkyPlaneProjection out;
    out.east_km.resize(count_);
    out.north_km.resize(count_);
    out.radius_km.resize(count_);
    out.pa_deg.resize(count_);
    project_to_sky_plane(observer_dir, sky_east, sky_north, observer_distance_km, out.east_km.data(),
                         out.north_km.data(), out.radius_km.data(), out.pa_deg.data());
    return out;
}

void LolaPointCloud::project_to_sky_plane(const Vec3& observer_dir, const Vec3& sky_east, const Vec3& sky_north,
                                          double observer_distance_km, double* east_km, double* north_km,
                                          double* radius_km, double* pa_deg) const {
    constexpr std::string_view kName = "project_to_sky_plane";
    validate_sky_basis(kName, observer_dir, sky_east, sky_north);
    validate_observer_distance(kName, observer_distance_km);
    for (std::size_t i = 0; i < count_; ++i) {
        cancellation_point_every(i);
        const Vec3 p = point(x_, y_, z_, i);
        const double e = dot(p, sky_east);
        const double n = dot(p, sky_north);
        east_km[i] = e;
        north_km[i] = n;
        radius_km[i] =
            perspective_equivalent_radius(kName, std::hypot(e, n), dot(p, observer_dir), observer_distance_km);
        // Reduced like the bin maxima: a tiny negative angle plus 360 would
        // round to 360 itself.
        pa_deg[i] = detail::reduce_degrees_fmod(std::atan2(e, n) * kRadToDeg);
    }
}

namespace {

// The checked arguments of the limb maxima.
struct LimbWindow {
    PaWindow window;
    bool shell = false;
    double rmin = 0.0;
    double rmax = 0.0;
};

constexpr std::string_view kLimbName = "project_max_radius_per_pa_bin";
constexpr double kDoubleMax = std::numeric_limits<double>::max();

LimbWindow checked_limb_window(const Vec3& observer_dir, const Vec3& sky_east, const Vec3& sky_north, double a,
                               double b, double w, double dist, std::optional<double> raw_radius_min_km,
                               std::optional<double> raw_radius_max_km) {
    constexpr std::string_view kName = kLimbName;
    validate_sky_basis(kName, observer_dir, sky_east, sky_north);
    validate_observer_distance(kName, dist);
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(w)) {
        fail(kName, ": PA bounds and bin width must be finite");
    }
    const double width = b - a;
    if (!(width > 0.0 && width <= 360.0)) {
        fail(kName, ": unwrapped PA interval must have width in (0, 360]");
    }
    if (!(w > 0.0 && w <= width)) {
        fail(kName, ": bin width must be positive and no wider than the PA interval");
    }
    // The bin count is checked as a double before it becomes an integer.
    const double q = width / w;
    const double rounded = std::round(q);  // halves away from zero
    if (!std::isfinite(q) || rounded < 1.0 || rounded > 262144.0 || std::fabs(q - rounded) > 1e-10) {
        fail(kName, ": PA interval must contain an integer number of bins no greater than 262144");
    }
    const auto bins = static_cast<std::uint64_t>(rounded);
    if (raw_radius_min_km.has_value() != raw_radius_max_km.has_value()) {
        fail(kName, ": raw radial shell requires both minimum and maximum bounds");
    }
    LimbWindow out{PaWindow{a, b, w, detail::reduce_degrees_fmod(a), bins, rounded}, false, 0.0, 0.0};
    out.shell = raw_radius_min_km.has_value();
    out.rmin = out.shell ? *raw_radius_min_km : 0.0;
    out.rmax = out.shell ? *raw_radius_max_km : 0.0;
    if (out.shell && !(std::isfinite(out.rmin) && std::isfinite(out.rmax) && out.rmin >= 0.0 && out.rmin <= out.rmax)) {
        fail(kName, ": raw radial shell must be finite, nonnegative, and ordered");
    }
    return out;
}

// The per-bin maxima of the points over the checked window, in a direct
// table of N bins (at most 2^18); emit(j, radius, index) then runs for every
// occupied bin, ascending. Returns the admitted point count.
template <typename Emit>
std::uint64_t limb_maxima(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z,
                          const Vec3& observer_dir, const Vec3& sky_east, const Vec3& sky_north, double dist,
                          const LimbWindow& limb, Emit&& emit) {
    constexpr std::string_view kName = kLimbName;
    const PaWindow& window = limb.window;
    const std::uint64_t bins = window.bins;
    const bool orthographic = !std::isfinite(dist);
    constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
    std::vector<double> best(static_cast<std::size_t>(bins), 0.0);
    std::vector<std::uint64_t> owner(static_cast<std::size_t>(bins), kEmpty);
    std::uint64_t admitted = 0;
    // A point of sky-plane coordinates (e, n), depth and bin j < bins, in
    // index order. A new bin takes the point; an occupied one only a
    // strictly greater radius (ties keep the lower index). Seen from
    // infinity the radius is rho = hypot(e, n); when the bound on it
    // (radius_bound) cannot beat the bin's radius, hypot is not needed.
    const auto offer = [&](std::size_t i, double e, double n, double depth, double bound, std::uint64_t j) {
        ++admitted;
        if (owner[j] != kEmpty && orthographic && std::isfinite(depth) && bound < best[j]) {
            return;
        }
        const double radius = perspective_equivalent_radius(kName, std::hypot(e, n), depth, dist);
        if (owner[j] == kEmpty || radius > best[j]) {
            best[j] = radius;
            owner[j] = i;
        }
    };
    // One point in index order with every check: finite coordinates, the
    // radial shell, the sky-plane centre; then its bin by bin_of_direction.
    const auto take_point = [&](std::size_t i) {
        const Vec3 p = point(x, y, z, i);
        if (!is_finite(p)) {
            fail(kName, ": point coordinates must be finite");
        }
        if (limb.shell) {
            const double r = std::hypot(std::hypot(p.x, p.y), p.z);
            if (limb.rmin > r || r > limb.rmax) {
                throw std::domain_error(std::string(kName) + ": point lies outside the admitted raw radial shell");
            }
        }
        const double e = dot(p, sky_east);
        const double n = dot(p, sky_north);
        if (e == 0.0 && n == 0.0) {
            return;  // rho = hypot(e, n) = 0: the sky-plane centre has no position angle
        }
        const std::uint64_t j = window.bin_of_direction(e, n);
        if (j != bins) {
            offer(i, e, n, dot(p, observer_dir), radius_bound(e, n), j);
        }
    };
    // Blocks of points: the sky-plane coordinates, depths, radius bounds and
    // cheap bins of a whole block first (on the AVX2 kernel when the
    // processor has it, which gives the same values), then the points in
    // index order. A block with a non-finite point, or any block under a
    // radial shell, goes point by point, so errors keep their order. A
    // settled bin needs neither the centre test (the centre never settles)
    // nor libm.
    constexpr std::size_t kLimbBlock = 1024;
    std::vector<double> eb(kLimbBlock);
    std::vector<double> nb(kLimbBlock);
    std::vector<double> db(kLimbBlock);
    std::vector<double> bb(kLimbBlock);
    std::vector<std::uint32_t> jb(kLimbBlock);
    const position_angle_kernel::Basis basis{sky_east.x,     sky_east.y,     sky_east.z,
                                             sky_north.x,    sky_north.y,    sky_north.z,
                                             observer_dir.x, observer_dir.y, observer_dir.z};
#ifndef ZERIN_FORCE_SCALAR
    const bool vectorised = runtime_avx2_available();
    const position_angle_kernel::Window kernel_window{window.a, window.b, window.w, window.a0, window.bins_d};
#endif
    const std::uint32_t bins32 = window.bins32();
    for (std::size_t begin = 0; begin < x.size(); begin += kLimbBlock) {
        cancellation_point();
        const std::size_t m = std::min(x.size() - begin, kLimbBlock);
        const double* xs = x.data() + begin;
        const double* ys = y.data() + begin;
        const double* zs = z.data() + begin;
        bool finite = true;
        std::size_t done = 0;
#ifndef ZERIN_FORCE_SCALAR
        if (vectorised) {
            static_assert(sizeof(unsigned) == sizeof(std::uint32_t));
            done = avx2::limb_block(kernel_window, basis, xs, ys, zs, m, eb.data(), nb.data(), db.data(),
                                    bb.data(), reinterpret_cast<unsigned*>(jb.data()), &finite);
        }
#endif
        for (std::size_t k = done; k < m; ++k) {
            eb[k] = (xs[k] * basis.ex + ys[k] * basis.ey) + zs[k] * basis.ez;
            nb[k] = (xs[k] * basis.nx + ys[k] * basis.ny) + zs[k] * basis.nz;
            db[k] = (xs[k] * basis.ox + ys[k] * basis.oy) + zs[k] * basis.oz;
            finite &= (std::fabs(xs[k]) <= kDoubleMax) & (std::fabs(ys[k]) <= kDoubleMax) &
                      (std::fabs(zs[k]) <= kDoubleMax);
            bb[k] = radius_bound(eb[k], nb[k]);
            jb[k] = window.settled_bin(eb[k], nb[k]);
        }
        if (!finite || limb.shell) {
            for (std::size_t k = 0; k < m; ++k) {
                take_point(begin + k);
            }
            continue;
        }
        for (std::size_t k = 0; k < m; ++k) {
            const std::uint32_t j = jb[k];
            if (j == PaWindow::kUnsettled) {
                take_point(begin + k);
            } else if (j != bins32) {
                offer(begin + k, eb[k], nb[k], db[k], bb[k], j);
            }
        }
    }
    for (std::size_t j = 0; j < best.size(); ++j) {
        if (owner[j] != kEmpty) {
            emit(static_cast<std::uint64_t>(j), best[j], owner[j]);
        }
    }
    return admitted;
}

}  // namespace

std::uint64_t LolaPointCloud::pa_bin_count(const Vec3& observer_dir, const Vec3& sky_east, const Vec3& sky_north,
                                           double pa_lower_unwrapped_deg, double pa_upper_unwrapped_deg,
                                           double bin_width_deg, double observer_distance_km,
                                           std::optional<double> raw_radius_min_km,
                                           std::optional<double> raw_radius_max_km) {
    return checked_limb_window(observer_dir, sky_east, sky_north, pa_lower_unwrapped_deg, pa_upper_unwrapped_deg,
                               bin_width_deg, observer_distance_km, raw_radius_min_km, raw_radius_max_km)
        .window.bins;
}

SkyPlanePaBinMaxima LolaPointCloud::project_max_radius_per_pa_bin(
    const Vec3& observer_dir, const Vec3& sky_east, const Vec3& sky_north, double pa_lower_unwrapped_deg,
    double pa_upper_unwrapped_deg, double bin_width_deg, double observer_distance_km,
    std::optional<double> raw_radius_min_km, std::optional<double> raw_radius_max_km) const {
    const LimbWindow limb =
        checked_limb_window(observer_dir, sky_east, sky_north, pa_lower_unwrapped_deg, pa_upper_unwrapped_deg,
                            bin_width_deg, observer_distance_km, raw_radius_min_km, raw_radius_max_km);
    SkyPlanePaBinMaxima out;
    out.bin_count = limb.window.bins;
    const double a = limb.window.a;
    const double w = limb.window.w;
    out.admitted_source_point_count = limb_maxima(
        x_, y_, z_, observer_dir, sky_east, sky_north, observer_distance_km, limb,
        [&](std::uint64_t j, double radius, std::uint64_t index) {
            out.bin_indices.push_back(j);
            out.bin_centers_unwrapped_deg.push_back((static_cast<double>(j) + 0.5) * w + a);
            out.radii_km.push_back(radius);
            out.point_indices.push_back(index);
        });
    return out;
}

LolaPointCloud::PaBinCounts LolaPointCloud::project_max_radius_per_pa_bin(
    const Vec3& observer_dir, const Vec3& sky_east, const Vec3& sky_north, double pa_lower_unwrapped_deg,
    double pa_upper_unwrapped_deg, double bin_width_deg, double observer_distance_km,
    std::optional<double> raw_radius_min_km, std::optional<double> raw_radius_max_km, std::int64_t* bin_indices,
    double* bin_centers_unwrapped_deg, double* radii_km, std::int64_t* point_indices) const {
    const LimbWindow limb =
        checked_limb_window(observer_dir, sky_east, sky_north, pa_lower_unwrapped_deg, pa_upper_unwrapped_deg,
                            bin_width_deg, observer_distance_km, raw_radius_min_km, raw_radius_max_km);
    PaBinCounts counts;
    const double a = limb.window.a;
    const double w = limb.window.w;
    std::size_t k = 0;
    counts.admitted_source_point_count = limb_maxima(
        x_, y_, z_, observer_dir, sky_east, sky_north, observer_distance_km, limb,
        [&](std::uint64_t j, double radius, std::uint64_t index) {
            bin_indices[k] = static_cast<std::int64_t>(j);
            bin_centers_unwrapped_deg[k] = (static_cast<double>(j) + 0.5) * w + a;
            radii_km[k] = radius;
            point_indices[k] = static_cast<std::int64_t>(index);
            ++k;
        });
    counts.occupied_bins = k;
    return counts;
}

}  // namespace zerin::native::lola
