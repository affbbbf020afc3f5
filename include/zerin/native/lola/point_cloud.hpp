// Clouds of lunar surface points (Moon-centred Cartesian kilometres, as
// measured by the Lunar Orbiter Laser Altimeter) and their projection on the
// sky plane of an observer.
//
// The observer is given by three unit vectors in the cloud's frame:
// observer_dir (Moon centre towards the observer), sky_east and sky_north (the
// sky-plane basis). Position angle is measured on the sky plane from north
// through east, PA = atan2(p.sky_east, p.sky_north). Dot products with a point
// p are (x vx + y vy) + z vz; degrees are radians times 57.29577951308232.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "zerin/native/geometry.hpp"

namespace zerin::native::lola {

// Per-point spherical coordinates: longitude in (-180, 180], latitude and
// radius (km).
struct SphericalCoords {
    std::vector<double> lon_deg;
    std::vector<double> lat_deg;
    std::vector<double> radius_km;
};

// Per-point sky-plane coordinates (km), perspective-equivalent radius (km) and
// position angle in [0, 360).
struct SkyPlaneProjection {
    std::vector<double> east_km;
    std::vector<double> north_km;
    std::vector<double> radius_km;
    std::vector<double> pa_deg;
};

// The largest perspective-equivalent radius in each occupied bin of a window
// of position angles. The four arrays are parallel, one entry per occupied
// bin, in ascending bin order.
struct SkyPlanePaBinMaxima {
    std::vector<std::uint64_t> bin_indices;
    std::vector<double> bin_centers_unwrapped_deg;
    std::vector<double> radii_km;
    std::vector<std::uint64_t> point_indices;
    std::uint64_t bin_count = 0;                    // bins in the window, occupied or not
    std::uint64_t admitted_source_point_count = 0;  // points assigned to a bin
};

// Checks of the observer geometry shared by the projections. Each message is
// `name` followed by a fixed suffix (std::invalid_argument):
//   ": sky-basis vectors must be finite" / ": sky-basis vectors must be
//   nonzero" / ": sky-basis vectors must be orthonormal" (norms within 1e-12
//   of 1, pairwise dot products within 1e-12 of 0; handedness not checked).
void validate_sky_basis(std::string_view name, const Vec3& observer_dir, const Vec3& sky_east,
                        const Vec3& sky_north);
//   ": observer distance must be positive or infinity" unless distance > 0.
void validate_observer_distance(std::string_view name, double observer_distance_km);

// Radius of the origin-centred sphere whose limb, seen from an observer at
// distance D along observer_dir, lies at the same angle from the centre as a
// point with sky-plane distance rho and depth `depth` along observer_dir:
// D sin(theta). D = +infinity gives rho (orthographic view). Throws
// std::invalid_argument ": projected point coordinates must be finite" and
// ": point reaches or passes the observer", std::domain_error
// ": perspective-equivalent radius is non-finite".
double perspective_equivalent_radius(std::string_view name, double rho, double depth,
                                     double observer_distance_km);

// An immutable cloud of points; point i is (x[i], y[i], z[i]) and point
// indices in results are these i. Every operation is one pass in index order.
class LolaPointCloud {
public:
    LolaPointCloud() = default;
    // Takes the three coordinate arrays (km); std::invalid_argument
    // "LolaPointCloud: coordinate vectors must have the same size" when y or z
    // differs in length from x.
    LolaPointCloud(std::vector<double> x, std::vector<double> y, std::vector<double> z);

    std::size_t size() const { return count_; }

    // Address of the first element of a coordinate array (nullptr when
    // empty). It stays valid only while this cloud lives: a view built on it
    // must not outlive the cloud.
    const double* x_data() const { return x_.empty() ? nullptr : x_.data(); }
    const double* y_data() const { return y_.empty() ? nullptr : y_.data(); }
    const double* z_data() const { return z_.empty() ? nullptr : z_.data(); }

    const std::vector<double>& get_x() const { return x_; }
    const std::vector<double>& get_y() const { return y_; }
    const std::vector<double>& get_z() const { return z_; }

    // Points with p.observer_dir > 0 (a NaN product drops the point).
    LolaPointCloud filter_by_visibility(const Vec3& observer_dir) const;
    // Points within half_width_deg of target_pa_deg in position angle (folded
    // distance); points at the sky-plane centre (|e|, |n| < 1e-15) are
    // dropped. The target is reduced to [0, 360) first, so a target given as
    // 370 selects around 10; a non-finite target selects no point.
    LolaPointCloud filter_by_position_angle(const Vec3& sky_east, const Vec3& sky_north, double target_pa_deg,
                                            double half_width_deg) const;
    // Points with min_radius_km <= sqrt(e^2 + n^2) (a NaN minimum drops every point).
    LolaPointCloud filter_by_radius(const Vec3& sky_east, const Vec3& sky_north, double min_radius_km) const;
    // Visibility, then radius (a point is dropped when min_radius_km > r or
    // r < 1e-15, so a NaN minimum keeps every other point), then position
    // angle.
    LolaPointCloud filter_combined(const Vec3& observer_dir, const Vec3& sky_east, const Vec3& sky_north,
                                   double target_pa_deg, double half_width_deg, double min_radius_km) const;

    SphericalCoords to_spherical() const;

    // East and north coordinates, perspective-equivalent radius and position
    // angle of every point. The observer geometry is checked first; the first
    // failing point aborts the call.
    SkyPlaneProjection project_to_sky_plane(const Vec3& observer_dir, const Vec3& sky_east,
                                            const Vec3& sky_north, double observer_distance_km) const;

    // The limb: over the position-angle window [pa_lower, pa_upper) (unwrapped
    // degrees, width in (0, 360]) cut into bins of bin_width_deg (an integer
    // count up to 262144), the point of largest perspective-equivalent radius
    // in each bin; ties keep the lower point index. With a raw radial shell
    // [min, max] every point's distance from the centre must lie inside it.
    SkyPlanePaBinMaxima project_max_radius_per_pa_bin(const Vec3& observer_dir, const Vec3& sky_east,
                                                      const Vec3& sky_north, double pa_lower_unwrapped_deg,
                                                      double pa_upper_unwrapped_deg, double bin_width_deg,
                                                      double observer_distance_km,
                                                      std::optional<double> raw_radius_min_km,
                                                      std::optional<double> raw_radius_max_km) const;

    // ---- pointer forms (the record forms above call these) ----
    // They write into caller-owned arrays of size() items each and check for
    // cancellation every 4096 points (geometry/cancellation.hpp); after a
    // failure or a stop the arrays are partly written.

    // lon_deg, lat_deg, radius_km of every point.
    void to_spherical(double* lon_deg, double* lat_deg, double* radius_km) const;
    // east_km, north_km, radius_km, pa_deg of every point (checks as above).
    void project_to_sky_plane(const Vec3& observer_dir, const Vec3& sky_east, const Vec3& sky_north,
                              double observer_distance_km, double* east_km, double* north_km, double* radius_km,
                              double* pa_deg) const;

    // The number of bins N of a limb-maxima window after every argument check
    // of project_max_radius_per_pa_bin (same messages, same order).
    static std::uint64_t pa_bin_count(const Vec3& observer_dir, const Vec3& sky_east, const Vec3& sky_north,
                                      double pa_lower_unwrapped_deg, double pa_upper_unwrapped_deg,
                                      double bin_width_deg, double observer_distance_km,
                                      std::optional<double> raw_radius_min_km,
                                      std::optional<double> raw_radius_max_km);

    struct PaBinCounts {
        std::uint64_t occupied_bins = 0;
        std::uint64_t admitted_source_point_count = 0;
    };
    // The limb maxima written into the first occupied_bins items of four
    // arrays with room for N items each (N = pa_bin_count of the same
    // arguments): bin index, bin centre, radius, point index, bins ascending.
    PaBinCounts project_max_radius_per_pa_bin(const Vec3& observer_dir, const Vec3& sky_east,
                                              const Vec3& sky_north, double pa_lower_unwrapped_deg,
                                              double pa_upper_unwrapped_deg, double bin_width_deg,
                                              double observer_distance_km, std::optional<double> raw_radius_min_km,
                                              std::optional<double> raw_radius_max_km, std::int64_t* bin_indices,
                                              double* bin_centers_unwrapped_deg, double* radii_km,
                                              std::int64_t* point_indices) const;

private:
    std::vector<double> x_;
    std::vector<double> y_;
    std::vector<double> z_;
    std::size_t count_ = 0;
};

}  // namespace zerin::native::lola
