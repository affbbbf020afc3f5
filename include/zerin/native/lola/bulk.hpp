// Element-wise kernels over plain coordinate arrays (one array per
// coordinate), position-angle binning, per-bin maxima, a lexicographic index
// sort and a planar convex hull with a ray-hull intersection, so that a limb
// profile can be pipelined without building a point cloud.
//
// Every function works in index order and leaves its inputs unchanged. Size
// failures are std::invalid_argument with the "LOLA: " prefix. Degrees are
// radians times 57.29577951308232, radians degrees times 0.017453292519943295.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zerin/native/geometry.hpp"

namespace zerin::native::lola {

// Three parallel arrays: (x, y, z), or (lon_deg, lat_deg, radius_km).
using CoordinateArrays = std::array<std::vector<double>, 3>;

// Largest radius per distinct bin: parallel arrays, one entry per bin, in
// ascending bin order.
struct MaxPerBin {
    std::vector<std::int32_t> bins;
    std::vector<double> radii_km;
    std::vector<std::uint64_t> point_indices;
};

// A sky-plane point: x eastward, y northward (km), so position angle 0 lies
// along +y and 90 degrees along +x.
struct Point2D {
    double x = 0.0;
    double y = 0.0;
};

// The coordinate functions below need x, y, z of one length:
// "LOLA: Coordinate vectors must have the same size".

// p / |p|, with |p| = sqrt(z^2 + (x^2 + y^2)); (0, 0, 0) when |p| < 1e-15.
CoordinateArrays normalize_vectors_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                        const std::vector<double>& z);
// z rz + (x rx + y ry).
std::vector<double> dot_product_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                     const std::vector<double>& z, const Vec3& reference);
// p x reference.
CoordinateArrays cross_product_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                    const std::vector<double>& z, const Vec3& reference);
// p - (p.n) n with n used as given (in the plane only for a unit n).
CoordinateArrays project_onto_plane_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                         const std::vector<double>& z, const Vec3& plane_normal);
// (lon in (-180, 180], lat, r); both angles 0 when r < 1e-15.
CoordinateArrays cartesian_to_spherical_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                             const std::vector<double>& z);
// x = cos(lon) (cos(lat) r), y = sin(lon) (cos(lat) r), z = sin(lat) r.
CoordinateArrays spherical_to_cartesian_bulk(const std::vector<double>& lon_deg,
                                             const std::vector<double>& lat_deg,
                                             const std::vector<double>& radius_km);

// Longitudes reduced to [-180, 180) (180 maps to -180); NaN and infinities
// give NaN.
std::vector<double> normalize_longitude_bulk(const std::vector<double>& lon_deg);

// Signed bin of each position angle around target_pa_deg: the difference
// reduced to (-180, 180], divided by bin_width_deg and rounded half away from
// zero. Bin 0 is centred on the target; negative bins lie on the
// decreasing-PA side. std::invalid_argument for a bin width that is not
// positive and finite, a non-finite angle, or a bin beyond the int32 range.
std::vector<std::int32_t> bin_by_position_angle(const std::vector<double>& pa_deg, double target_pa_deg,
                                                double bin_width_deg);

// Per distinct bin the largest radius and the index of the point that gave
// it (ties keep the lowest index; a bin whose first radius is NaN keeps it),
// in ascending bin order. "LOLA: bin_indices and radius_km must have the same
// size".
MaxPerBin select_max_radius_per_bin(const std::vector<std::int32_t>& bin_indices,
                                    const std::vector<double>& radius_km);

// The stable permutation ordering the pairs by bin, then radius, ascending;
// NaN radii sort after every number within their bin.
std::vector<std::uint64_t> lexsort_by_bin_and_radius(const std::vector<std::int32_t>& bin_indices,
                                                     const std::vector<double>& radius_km);

// ---- pointer forms ----
// The same kernels over raw arrays of n items, writing into caller-owned
// arrays (the array forms above call these, so both give the same bits).
// Outputs must not overlap the inputs. The loops are cut into blocks of 4096
// items with a cancellation point between blocks (geometry/cancellation.hpp),
// so a caller's installed check can stop a long call; the outputs are then
// partly written.

// "LOLA: Coordinate vectors must have the same size" unless ny == nz == nx.
void check_coordinate_sizes(std::size_t nx, std::size_t ny, std::size_t nz);
// "LOLA: bin_indices and radius_km must have the same size" unless equal.
void check_bin_radius_sizes(std::size_t bins, std::size_t radii);

void normalize_vectors_bulk(const double* x, const double* y, const double* z, std::size_t n, double* out_x,
                            double* out_y, double* out_z);
void dot_product_bulk(const double* x, const double* y, const double* z, std::size_t n, const Vec3& reference,
                      double* out);
void cross_product_bulk(const double* x, const double* y, const double* z, std::size_t n, const Vec3& reference,
                        double* out_x, double* out_y, double* out_z);
void project_onto_plane_bulk(const double* x, const double* y, const double* z, std::size_t n,
                             const Vec3& plane_normal, double* out_x, double* out_y, double* out_z);
void cartesian_to_spherical_bulk(const double* x, const double* y, const double* z, std::size_t n,
                                 double* lon_deg, double* lat_deg, double* radius_km);
void spherical_to_cartesian_bulk(const double* lon_deg, const double* lat_deg, const double* radius_km,
                                 std::size_t n, double* out_x, double* out_y, double* out_z);
void normalize_longitude_bulk(const double* lon_deg, std::size_t n, double* out);
// Bins as 32-bit or 64-bit integers (the same values; the checks and
// messages of the array form).
void bin_by_position_angle(const double* pa_deg, std::size_t n, double target_pa_deg, double bin_width_deg,
                           std::int32_t* out);
void bin_by_position_angle(const double* pa_deg, std::size_t n, double target_pa_deg, double bin_width_deg,
                           std::int64_t* out);
// Writes the k distinct bins (ascending), their radii and point indices into
// the first k items of the three outputs (room for n each) and returns k.
std::size_t select_max_radius_per_bin(const std::int32_t* bin_indices, const double* radius_km, std::size_t n,
                                      std::int64_t* out_bins, double* out_radii_km, std::int64_t* out_point_indices);
// The permutation of lexsort_by_bin_and_radius written into out (n items).
void lexsort_by_bin_and_radius(const std::int32_t* bin_indices, const double* radius_km, std::size_t n,
                               std::uint64_t* out);

// Monotone-chain convex hull: counter-clockwise from the smallest (x, y)
// point, collinear boundary points removed; fewer than two points are
// returned as given, two distinct points in (x, y) order.
// "LOLA: hull points must be finite" for a NaN or infinite coordinate.
std::vector<Point2D> convex_hull_2d(const std::vector<Point2D>& points);

// The largest distance t >= 0 at which the ray from the origin towards
// position angle position_angle_deg, direction (sin PA, cos PA), crosses an
// edge of the closed polygon `hull`; fallback_radius_km when the hull is
// empty or no edge is crossed. Edges with |det| < 1e-12 are parallel.
double ray_hull_intersection(const std::vector<Point2D>& hull, double position_angle_deg,
                             double fallback_radius_km);

}  // namespace zerin::native::lola
