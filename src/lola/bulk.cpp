// Bulk coordinate kernels, position-angle binning, per-bin maxima, the
// lexicographic index sort and the planar convex hull.
#include "zerin/native/lola/bulk.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>

#include <emmintrin.h>

#include "bin_maxima.hpp"
#include "zerin/native/geometry/cancellation.hpp"
#include "position_angle.hpp"

namespace zerin::native::lola {

namespace {

// Items per block of the pointer kernels: a cancellation point runs between
// blocks, and each block is one loop the compiler can vectorise.
constexpr std::size_t kBlock = 4096;

// body(begin, end) over [0, n) in blocks, with a cancellation point before
// each block.
template <typename Body>
void in_blocks(std::size_t n, Body&& body) {
    for (std::size_t begin = 0; begin < n; begin += kBlock) {
        cancellation_point();
        body(begin, std::min(n, begin + kBlock));
    }
}

CoordinateArrays sized(std::size_t n) {
    CoordinateArrays out;
    for (auto& a : out) {
        a.resize(n);
    }
    return out;
}

// A kernel over three input arrays into three outputs, as arrays.
template <typename Kernel>
CoordinateArrays map_arrays(const std::vector<double>& x, const std::vector<double>& y,
                            const std::vector<double>& z, Kernel kernel) {
    check_coordinate_sizes(x.size(), y.size(), z.size());
    CoordinateArrays out = sized(x.size());
    kernel(x.data(), y.data(), z.data(), x.size(), out[0].data(), out[1].data(), out[2].data());
    return out;
}

// Order-preserving map of an int32 bin to an unsigned key.
std::uint64_t bin_key(std::int32_t bin) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(bin) ^ 0x80000000U);
}
std::int32_t key_bin(std::uint64_t key) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(key) ^ 0x80000000U);
}

// Strict weak order on radii with NaN after every number (all NaNs equal),
// so that a sort stays well defined with NaN present.
bool radius_less(double a, double b) {
    if (std::isnan(a)) {
        return false;
    }
    return std::isnan(b) || a < b;
}

// Twice the signed area of the triangle (a, b, p): positive for a left turn.
double turn(const Point2D& a, const Point2D& b, const Point2D& p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// r = sqrt(z^2 + (x^2 + y^2)) two points at a time (SSE2: the same IEEE
// operations as the scalar expression; sqrtpd is correctly rounded).
inline __m128d length2(__m128d x, __m128d y, __m128d z) {
    return _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(z, z), _mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y))));
}

inline double length1(double x, double y, double z) { return std::sqrt(z * z + (x * x + y * y)); }

template <typename Int>
void bin_by_position_angle_impl(const double* pa_deg, std::size_t n, double target_pa_deg, double bin_width_deg,
                                Int* out) {
    if (!(bin_width_deg > 0.0) || !std::isfinite(bin_width_deg)) {
        throw std::invalid_argument("LOLA: bin_width_deg must be positive and finite");
    }
    if (!std::isfinite(target_pa_deg)) {
        throw std::invalid_argument("LOLA: position angles must be finite");
    }
    in_blocks(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            double d = pa_deg[i] - target_pa_deg;
            if (!std::isfinite(d)) {
                throw std::invalid_argument("LOLA: position angles must be finite");
            }
            // fmod is exact, so the result equals that of repeated exact
            // subtraction of 360; it leaves |d| < 360 for one step each way
            // (and is d itself below 360, where the call is skipped).
            if (!(std::fabs(d) < 360.0)) {
                d = std::fmod(d, 360.0);
            }
            if (d > 180.0) {
                d -= 360.0;
            }
            if (d <= -180.0) {
                d += 360.0;
            }
            const double q = d / bin_width_deg;
            if (!(std::fabs(q) < 2147483648.0)) {
                // Beyond +-2^31 only round() can still land on INT32_MIN.
                const double bin = std::round(q);
                if (!(bin >= -2147483648.0 && bin <= 2147483647.0)) {
                    throw std::invalid_argument("LOLA: position-angle bin is outside the int32 range");
                }
                out[i] = static_cast<Int>(bin);
                continue;
            }
            // Halves away from zero: the truncation t and the exact remainder
            // q - t (|q| < 2^31, so both are exact) give round(q).
            const auto t = static_cast<std::int64_t>(q);
            const double frac = q - static_cast<double>(t);
            const std::int64_t step = frac >= 0.5 ? 1 : (frac <= -0.5 ? -1 : 0);
            const std::int64_t bin = t + step;
            if (bin > 2147483647 || bin < -2147483647 - 1) {
                throw std::invalid_argument("LOLA: position-angle bin is outside the int32 range");
            }
            out[i] = static_cast<Int>(bin);
        }
    });
}

// Per-bin records (radius, index) for the pairs in index order: a new bin
// takes the pair, an occupied one only a strictly greater radius (ties and a
// stored NaN keep the earlier pair). f(bin, radius, index) then runs for
// every bin in ascending order. A direct table over the range of bins when
// it is small against the input, the hash map otherwise.
template <typename F>
void max_per_bin(const std::int32_t* bins, const double* radius, std::size_t n, F&& f) {
    if (n == 0) {
        return;
    }
    std::int32_t lo = bins[0];
    std::int32_t hi = bins[0];
    in_blocks(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            lo = std::min(lo, bins[i]);
            hi = std::max(hi, bins[i]);
        }
    });
    const auto range = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo) + 1;
    if (range <= std::max<std::uint64_t>(2 * static_cast<std::uint64_t>(n), 65536) && range <= (1U << 22)) {
        constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
        std::vector<double> best(range, 0.0);
        std::vector<std::uint64_t> index(range, kEmpty);
        in_blocks(n, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                const auto j = static_cast<std::size_t>(static_cast<std::int64_t>(bins[i]) - lo);
                if (index[j] == kEmpty || radius[i] > best[j]) {
                    best[j] = radius[i];
                    index[j] = i;
                }
            }
        });
        for (std::size_t j = 0; j < range; ++j) {
            if (index[j] != kEmpty) {
                f(static_cast<std::int32_t>(static_cast<std::int64_t>(j) + lo), best[j], index[j]);
            }
        }
        return;
    }
    detail::BinMaxima maxima(std::min<std::size_t>(n, 4096));
    in_blocks(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            maxima.offer(bin_key(bins[i]), radius[i], i);
        }
    });
    maxima.for_each_sorted(
        [&](std::uint64_t key, double r, std::uint64_t index) { f(key_bin(key), r, index); });
}

}  // namespace

void check_coordinate_sizes(std::size_t nx, std::size_t ny, std::size_t nz) {
    if (ny != nx || nz != nx) {
        throw std::invalid_argument("LOLA: Coordinate vectors must have the same size");
    }
}

void check_bin_radius_sizes(std::size_t bins, std::size_t radii) {
    if (bins != radii) {
        throw std::invalid_argument("LOLA: bin_indices and radius_km must have the same size");
    }
}

// ---- pointer forms ----

void normalize_vectors_bulk(const double* x, const double* y, const double* z, std::size_t n, double* out_x,
                            double* out_y, double* out_z) {
    in_blocks(n, [&](std::size_t begin, std::size_t end) {
        const __m128d tiny = _mm_set1_pd(1e-15);
        std::size_t i = begin;
        for (; i + 2 <= end; i += 2) {
            const __m128d vx = _mm_loadu_pd(x + i);
            const __m128d vy = _mm_loadu_pd(y + i);
            const __m128d vz = _mm_loadu_pd(z + i);
            const __m128d r = length2(vx, vy, vz);
            // r < 1e-15 gives (0, 0, 0); a NaN length divides (NaN), as the
            // scalar test does.
            const __m128d zero = _mm_cmplt_pd(r, tiny);
            _mm_storeu_pd(out_x + i, _mm_andnot_pd(zero, _mm_div_pd(vx, r)));
            _mm_storeu_pd(out_y + i, _mm_andnot_pd(zero, _mm_div_pd(vy, r)));
            _mm_storeu_pd(out_z + i, _mm_andnot_pd(zero, _mm_div_pd(vz, r)));
        }
        for (; i < end; ++i) {
            const double r = length1(x[i], y[i], z[i]);
            const bool zero = r < 1e-15;
            out_x[i] = zero ? 0.0 : x[i] / r;
            out_y[i] = zero ? 0.0 : y[i] / r;
            out_z[i] = zero ? 0.0 : z[i] / r;
        }
    });
}

void dot_product_bulk(const double* x, const double* y, const double* z, std::size_t n, const Vec3& reference,
                      double* out) {
    const double rx = reference.x;
    const double ry = reference.y;
    const double rz = reference.z;
    in_blocks(n, [&](std::size_t begin, std::size_t end) {
        const double* __restrict xs = x;
        const double* __restrict ys = y;
        const double* __restrict zs = z;
        double* __restrict o = out;
        for (std::size_t i = begin; i < end; ++i) {
            o[i] = zs[i] * rz + (xs[i] * rx + ys[i] * ry);
        }
    });
}

void cross_product_bulk(const double* x, const double* y, const double* z, std::size_t n, const Vec3& reference,
                        double* out_x, double* out_y, double* out_z) {
    const double rx = reference.x;
    const double ry = reference.y;
    const double rz = reference.z;
    in_blocks(n, [&](std::size_t begin, std::size_t end) {
        const double* __restrict xs = x;
        const double* __restrict ys = y;
        const double* __restrict zs = z;
        double* __restrict ox = out_x;
        double* __restrict oy = out_y;
        double* __restrict oz = out_z;
        for (std::size_t i = begin; i < end; ++i) {
            ox[i] = ys[i] * rz - zs[i] * ry;
            oy[i] = zs[i] * rx - xs[i] * rz;
            oz[i] = xs[i] * ry - ys[i] * rx;
        }
    });
}

void project_onto_plane_bulk(const double* x, const double* y, const double* z, std::size_t n,
                             const Vec3& plane_normal, double* out_x, double* out_y, double* out_z) {
    const double nx = plane_normal.x;
    const double ny = plane_normal.y;
    const double nz = plane_normal.z;
    in_blocks(n, [&](std::size_t begin, std::size_t end) {
        const double* __restrict xs = x;
        const double* __restrict ys = y;
        const double* __restrict zs = z;
        double* __restrict ox = out_x;
        double* __restrict oy = out_y;
        double* __restrict oz = out_z;
        for (std::size_t i = begin; i < end; ++i) {
            const double h = (xs[i] * nx + ys[i] * ny) + zs[i] * nz;  // p.n
            ox[i] = xs[i] - h * nx;
            oy[i] = ys[i] - h * ny;
            oz[i] = zs[i] - h * nz;
        }
    });
}

void cartesian_to_spherical_bulk(const double* x, const double* y, const double* z, std::size_t n,
                                 double* lon_deg, double* lat_deg, double* radius_km) {
    in_blocks(n, [&](std::size_t begin, std::size_t end) {
        // The lengths first, two at a time; then the angles through libm.
        std::size_t i = begin;
        for (; i + 2 <= end; i += 2) {
            _mm_storeu_pd(radius_km + i, length2(_mm_loadu_pd(x + i), _mm_loadu_pd(y + i), _mm_loadu_pd(z + i)));
        }
        for (; i < end; ++i) {
            radius_km[i] = length1(x[i], y[i], z[i]);
        }
        for (i = begin; i < end; ++i) {
            const double r = radius_km[i];
            if (r < 1e-15) {
                lon_deg[i] = 0.0;
                lat_deg[i] = 0.0;
                continue;
            }
            lon_deg[i] = std::atan2(y[i], x[i]) * kRadToDeg;
            lat_deg[i] = std::asin(std::max(std::min(z[i] / r, 1.0), -1.0)) * kRadToDeg;
        }
    });
}

void spherical_to_cartesian_bulk(const double* lon_deg, const double* lat_deg, const double* radius_km,
                                 std::size_t n, double* out_x, double* out_y, double* out_z) {
    in_blocks(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const double lon = lon_deg[i] * kDegToRad;
            const double lat = lat_deg[i] * kDegToRad;
            const double r = radius_km[i];
            const double horizontal = std::cos(lat) * r;
            out_x[i] = std::cos(lon) * horizontal;
            out_y[i] = std::sin(lon) * horizontal;
            out_z[i] = std::sin(lat) * r;
        }
    });
}

void normalize_longitude_bulk(const double* lon_deg, std::size_t n, double* out) {
    in_blocks(n, [&](std::size_t begin, std::size_t end) {
        // [0, 360) strictly (a tiny negative sum plus 360 rounds to 360 and
        // is moved back), so the result lies in [-180, 180). For a shifted
        // value below 720 in magnitude fmod is one exact step: that case runs
        // as a branch-free loop (adding or subtracting 0 changes no result
        // here: a zero ends as -180 either way), and the rare others
        // (|v| >= 720, NaN, infinities) are redone through fmod.
        bool wide = false;
        for (std::size_t i = begin; i < end; ++i) {
            const double v = lon_deg[i] + 180.0;
            // fmod(v, 360) = v -+ 360 exactly for 360 <= |v| < 720 (Sterbenz);
            // at |v| = 360 the sign of the zero may differ, which the final
            // -180 erases.
            double r = v - (std::fabs(v) >= 360.0 ? std::copysign(360.0, v) : 0.0);
            r += r < 0.0 ? 360.0 : 0.0;
            r -= r >= 360.0 ? 360.0 : 0.0;
            out[i] = r - 180.0;
            wide |= !(std::fabs(v) < 720.0);
        }
        if (wide) {
            for (std::size_t i = begin; i < end; ++i) {
                const double v = lon_deg[i] + 180.0;
                if (!(std::fabs(v) < 720.0)) {
                    out[i] = detail::reduce_degrees_fmod(v) - 180.0;
                }
            }
        }
    });
}

void bin_by_position_angle(const double* pa_deg, std::size_t n, double target_pa_deg, double bin_width_deg,
                           std::int32_t* out) {
    bin_by_position_angle_impl(pa_deg, n, target_pa_deg, bin_width_deg, out);
}

void bin_by_position_angle(const double* pa_deg, std::size_t n, double target_pa_deg, double bin_width_deg,
                           std::int64_t* out) {
    bin_by_position_angle_impl(pa_deg, n, target_pa_deg, bin_width_deg, out);
}

std::size_t select_max_radius_per_bin(const std::int32_t* bin_indices, const double* radius_km, std::size_t n,
                                      std::int64_t* out_bins, double* out_radii_km,
                                      std::int64_t* out_point_indices) {
    std::size_t k = 0;
    max_per_bin(bin_indices, radius_km, n, [&](std::int32_t bin, double radius, std::uint64_t index) {
        out_bins[k] = bin;
        out_radii_km[k] = radius;
        out_point_indices[k] = static_cast<std::int64_t>(index);
        ++k;
    });
    return k;
}

void lexsort_by_bin_and_radius(const std::int32_t* bin_indices, const double* radius_km, std::size_t n,
                               std::uint64_t* out) {
    std::iota(out, out + n, std::uint64_t{0});
    // A cancellation point every 4096 comparisons (the sort is n log n).
    std::uint32_t compared = 0;
    std::stable_sort(out, out + n, [&](std::uint64_t i, std::uint64_t j) {
        if ((++compared & 0xFFFU) == 0) {
            cancellation_point();
        }
        if (bin_indices[i] != bin_indices[j]) {
            return bin_indices[i] < bin_indices[j];
        }
        return radius_less(radius_km[i], radius_km[j]);
    });
}

// ---- array forms ----

CoordinateArrays normalize_vectors_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                        const std::vector<double>& z) {
    return map_arrays(x, y, z, [](auto... a) { normalize_vectors_bulk(a...); });
}

std::vector<double> dot_product_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                     const std::vector<double>& z, const Vec3& reference) {
    check_coordinate_sizes(x.size(), y.size(), z.size());
    std::vector<double> out(x.size());
    dot_product_bulk(x.data(), y.data(), z.data(), x.size(), reference, out.data());
    return out;
}

CoordinateArrays cross_product_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                    const std::vector<double>& z, const Vec3& reference) {
    return map_arrays(x, y, z, [&](const double* a, const double* b, const double* c, std::size_t n, double* o0,
                                   double* o1, double* o2) { cross_product_bulk(a, b, c, n, reference, o0, o1, o2); });
}

CoordinateArrays project_onto_plane_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                         const std::vector<double>& z, const Vec3& plane_normal) {
    return map_arrays(x, y, z, [&](const double* a, const double* b, const double* c, std::size_t n, double* o0,
                                   double* o1, double* o2) {
        project_onto_plane_bulk(a, b, c, n, plane_normal, o0, o1, o2);
    });
}

CoordinateArrays cartesian_to_spherical_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                             const std::vector<double>& z) {
    return map_arrays(x, y, z, [](auto... a) { cartesian_to_spherical_bulk(a...); });
}

CoordinateArrays spherical_to_cartesian_bulk(const std::vector<double>& lon_deg,
                                             const std::vector<double>& lat_deg,
                                             const std::vector<double>& radius_km) {
    return map_arrays(lon_deg, lat_deg, radius_km, [](auto... a) { spherical_to_cartesian_bulk(a...); });
}

std::vector<double> normalize_longitude_bulk(const std::vector<double>& lon_deg) {
    std::vector<double> out(lon_deg.size());
    normalize_longitude_bulk(lon_deg.data(), lon_deg.size(), out.data());
    return out;
}

std::vector<std::int32_t> bin_by_position_angle(const std::vector<double>& pa_deg, double target_pa_deg,
                                                double bin_width_deg) {
    std::vector<std::int32_t> out(pa_deg.size());
    bin_by_position_angle(pa_deg.data(), pa_deg.size(), target_pa_deg, bin_width_deg, out.data());
    return out;
}

MaxPerBin select_max_radius_per_bin(const std::vector<std::int32_t>& bin_indices,
                                    const std::vector<double>& radius_km) {
    check_bin_radius_sizes(bin_indices.size(), radius_km.size());
    MaxPerBin out;
    max_per_bin(bin_indices.data(), radius_km.data(), bin_indices.size(),
                [&](std::int32_t bin, double radius, std::uint64_t index) {
                    out.bins.push_back(bin);
                    out.radii_km.push_back(radius);
                    out.point_indices.push_back(index);
                });
    return out;
}

std::vector<std::uint64_t> lexsort_by_bin_and_radius(const std::vector<std::int32_t>& bin_indices,
                                                     const std::vector<double>& radius_km) {
    check_bin_radius_sizes(bin_indices.size(), radius_km.size());
    std::vector<std::uint64_t> order(bin_indices.size());
    lexsort_by_bin_and_radius(bin_indices.data(), radius_km.data(), bin_indices.size(), order.data());
    return order;
}

std::vector<Point2D> convex_hull_2d(const std::vector<Point2D>& points) {
    if (points.size() < 2) {
        return points;
    }
    // NaN would break the sort's ordering (and with it std::sort's bounds);
    // an infinite coordinate makes every turn test NaN.
    for (const Point2D& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            throw std::invalid_argument("LOLA: hull points must be finite");
        }
    }
    std::vector<Point2D> sorted = points;
    std::sort(sorted.begin(), sorted.end(),
              [](const Point2D& a, const Point2D& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                             [](const Point2D& a, const Point2D& b) { return a.x == b.x && a.y == b.y; }),
                 sorted.end());
    if (sorted.size() <= 2) {
        return sorted;
    }
    std::vector<Point2D> hull;
    hull.reserve(2 * sorted.size());
    // Lower chain left to right, then upper chain right to left; a point that
    // does not make a strict left turn is dropped, so collinear boundary
    // points are removed.
    const auto extend = [&hull](const Point2D& p, std::size_t chain_start) {
        while (hull.size() >= chain_start + 2 && turn(hull[hull.size() - 2], hull.back(), p) <= 0.0) {
            hull.pop_back();
        }
        hull.push_back(p);
    };
    for (const Point2D& p : sorted) {
        extend(p, 0);
    }
    hull.pop_back();  // the rightmost point starts the upper chain
    const std::size_t upper_start = hull.size();
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        extend(*it, upper_start);
    }
    hull.pop_back();  // the leftmost point already starts the lower chain
    return hull;
}

double ray_hull_intersection(const std::vector<Point2D>& hull, double position_angle_deg,
                             double fallback_radius_km) {
    if (hull.empty()) {
        return fallback_radius_km;
    }
    const double pa = position_angle_deg * kDegToRad;
    const double s = std::sin(pa);
    const double c = std::cos(pa);
    const std::size_t n = hull.size();
    bool found = false;
    double best = 0.0;
    for (std::size_t i = 1; i <= n; ++i) {
        const Point2D& p = hull[i - 1];
        const Point2D& next = hull[i % n];  // i == n: the closing edge
        const double dx = next.x - p.x;
        const double dy = next.y - p.y;
        const double det = c * dx - s * dy;
        if (std::fabs(det) < 1e-12) {
            continue;  // parallel to the ray
        }
        const double t = (dx * p.y - dy * p.x) / det;
        const double u = (s * p.y - c * p.x) / det;
        if (t >= 0.0 && u >= 0.0 && u <= 1.0 && (!found || t > best)) {
            best = t;
            found = true;
        }
    }
    return found ? best : fallback_radius_km;
}

}  // namespace zerin::native::lola
