// Bulk coordinate kernels, position-angle binning, per-bin maxima, the
// lexicographic index sort and the planar convex hull.
#include "zerin/native/lola/bulk.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "bin_maxima.hpp"
#include "position_angle.hpp"

namespace zerin::native::lola {

namespace {

void check_same_size(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z) {
    if (y.size() != x.size() || z.size() != x.size()) {
        throw std::invalid_argument("LOLA: Coordinate vectors must have the same size");
    }
}

void check_pairs(const std::vector<std::int32_t>& bin_indices, const std::vector<double>& radius_km) {
    if (bin_indices.size() != radius_km.size()) {
        throw std::invalid_argument("LOLA: bin_indices and radius_km must have the same size");
    }
}

CoordinateArrays sized(std::size_t n) {
    CoordinateArrays out;
    for (auto& a : out) {
        a.resize(n);
    }
    return out;
}

// out[k][i] = f(p_i)[k] for the points p_i = (x[i], y[i], z[i]).
template <typename F>
CoordinateArrays map_points(const std::vector<double>& x, const std::vector<double>& y,
                            const std::vector<double>& z, F f) {
    check_same_size(x, y, z);
    CoordinateArrays out = sized(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const Vec3 v = f(Vec3{x[i], y[i], z[i]});
        out[0][i] = v.x;
        out[1][i] = v.y;
        out[2][i] = v.z;
    }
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

}  // namespace

CoordinateArrays normalize_vectors_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                        const std::vector<double>& z) {
    return map_points(x, y, z, [](const Vec3& p) {
        const double r = std::sqrt(dot(p, p));  // sqrt(z^2 + (x^2 + y^2))
        return r < 1e-15 ? Vec3{} : Vec3{p.x / r, p.y / r, p.z / r};
    });
}

std::vector<double> dot_product_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                     const std::vector<double>& z, const Vec3& reference) {
    check_same_size(x, y, z);
    std::vector<double> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        out[i] = dot(Vec3{x[i], y[i], z[i]}, reference);  // z rz + (x rx + y ry)
    }
    return out;
}

CoordinateArrays cross_product_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                    const std::vector<double>& z, const Vec3& reference) {
    return map_points(x, y, z, [&](const Vec3& p) { return cross(p, reference); });
}

CoordinateArrays project_onto_plane_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                         const std::vector<double>& z, const Vec3& plane_normal) {
    return map_points(x, y, z, [&](const Vec3& p) { return p - dot(p, plane_normal) * plane_normal; });
}

CoordinateArrays cartesian_to_spherical_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                             const std::vector<double>& z) {
    return map_points(x, y, z, [](const Vec3& p) {
        const double r = std::sqrt(dot(p, p));  // sqrt(z^2 + (x^2 + y^2))
        if (r < 1e-15) {
            return Vec3{0.0, 0.0, r};
        }
        const double lon = std::atan2(p.y, p.x) * kRadToDeg;
        const double lat = std::asin(std::max(std::min(p.z / r, 1.0), -1.0)) * kRadToDeg;
        return Vec3{lon, lat, r};
    });
}

CoordinateArrays spherical_to_cartesian_bulk(const std::vector<double>& lon_deg,
                                             const std::vector<double>& lat_deg,
                                             const std::vector<double>& radius_km) {
    return map_points(lon_deg, lat_deg, radius_km, [](const Vec3& s) {
        const double lon = s.x * kDegToRad;
        const double lat = s.y * kDegToRad;
        const double horizontal = std::cos(lat) * s.z;
        return Vec3{std::cos(lon) * horizontal, std::sin(lon) * horizontal, std::sin(lat) * s.z};
    });
}

std::vector<double> normalize_longitude_bulk(const std::vector<double>& lon_deg) {
    std::vector<double> out(lon_deg.size());
    for (std::size_t i = 0; i < lon_deg.size(); ++i) {
        // [0, 360) strictly (a tiny negative sum plus 360 rounds to 360 and is
        // moved back), so the result lies in [-180, 180).
        out[i] = detail::reduce_degrees_fmod(lon_deg[i] + 180.0) - 180.0;
    }
    return out;
}

std::vector<std::int32_t> bin_by_position_angle(const std::vector<double>& pa_deg, double target_pa_deg,
                                                double bin_width_deg) {
    if (!(bin_width_deg > 0.0) || !std::isfinite(bin_width_deg)) {
        throw std::invalid_argument("LOLA: bin_width_deg must be positive and finite");
    }
    if (!std::isfinite(target_pa_deg)) {
        throw std::invalid_argument("LOLA: position angles must be finite");
    }
    std::vector<std::int32_t> out(pa_deg.size());
    for (std::size_t i = 0; i < pa_deg.size(); ++i) {
        double d = pa_deg[i] - target_pa_deg;
        if (!std::isfinite(d)) {
            throw std::invalid_argument("LOLA: position angles must be finite");
        }
        // fmod is exact, so the result equals that of repeated exact
        // subtraction of 360; it leaves |d| < 360 for one step each way.
        d = std::fmod(d, 360.0);
        if (d > 180.0) {
            d -= 360.0;
        }
        if (d <= -180.0) {
            d += 360.0;
        }
        const double bin = std::round(d / bin_width_deg);  // halves away from zero
        if (!(bin >= -2147483648.0 && bin <= 2147483647.0)) {
            throw std::invalid_argument("LOLA: position-angle bin is outside the int32 range");
        }
        out[i] = static_cast<std::int32_t>(bin);
    }
    return out;
}

MaxPerBin select_max_radius_per_bin(const std::vector<std::int32_t>& bin_indices,
                                    const std::vector<double>& radius_km) {
    check_pairs(bin_indices, radius_km);
    detail::BinMaxima maxima(std::min<std::size_t>(bin_indices.size(), 4096));
    for (std::size_t i = 0; i < bin_indices.size(); ++i) {
        maxima.offer(bin_key(bin_indices[i]), radius_km[i], i);
    }
    MaxPerBin out;
    out.bins.reserve(maxima.size());
    out.radii_km.reserve(maxima.size());
    out.point_indices.reserve(maxima.size());
    maxima.for_each_sorted([&](std::uint64_t key, double radius, std::uint64_t index) {
        out.bins.push_back(key_bin(key));
        out.radii_km.push_back(radius);
        out.point_indices.push_back(index);
    });
    return out;
}

std::vector<std::uint64_t> lexsort_by_bin_and_radius(const std::vector<std::int32_t>& bin_indices,
                                                     const std::vector<double>& radius_km) {
    check_pairs(bin_indices, radius_km);
    std::vector<std::uint64_t> order(bin_indices.size());
    std::iota(order.begin(), order.end(), std::uint64_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::uint64_t i, std::uint64_t j) {
        if (bin_indices[i] != bin_indices[j]) {
            return bin_indices[i] < bin_indices[j];
        }
        return radius_less(radius_km[i], radius_km[j]);
    });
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
