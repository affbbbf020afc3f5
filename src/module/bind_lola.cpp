// Python bindings of the lola folder: the point cloud, its result records and
// the bulk limb-profile functions. Coordinate arrays are read by the
// conversion layer (NumPy arrays and any other sequence of floats).
#include <cstdint>
#include <limits>
#include <optional>

#include "bindings.hpp"
#include "convert.hpp"
#include "convert_lola.hpp"
#include "zerin/native/lola.hpp"

namespace zerin::native::binding {

using namespace zerin::native::lola;

namespace {

std::uintptr_t address(const double* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

// ---- spherical_coords ----
void bind_spherical_coords(py::module_& m) {
    py::class_<SphericalCoords>(m, "SphericalCoords",
                                "Per-point longitude (deg, in (-180, 180]), latitude (deg) and radius (km).")
        .def_readwrite("lon_deg", &SphericalCoords::lon_deg)
        .def_readwrite("lat_deg", &SphericalCoords::lat_deg)
        .def_readwrite("radius_km", &SphericalCoords::radius_km);
}

// ---- sky_plane_records ----
void bind_sky_plane_records(py::module_& m) {
    py::class_<SkyPlaneProjection>(m, "SkyPlaneProjection",
                                   "Per-point sky-plane east and north coordinates (km), perspective-equivalent "
                                   "radius (km) and position angle (deg, in [0, 360)).")
        .def_readwrite("east_km", &SkyPlaneProjection::east_km)
        .def_readwrite("north_km", &SkyPlaneProjection::north_km)
        .def_readwrite("radius_km", &SkyPlaneProjection::radius_km)
        .def_readwrite("pa_deg", &SkyPlaneProjection::pa_deg);
    py::class_<SkyPlanePaBinMaxima>(m, "SkyPlanePaBinMaxima",
                                    "Largest perspective-equivalent radius per occupied position-angle bin, "
                                    "bins ascending; the four lists are parallel.")
        .def_readwrite("bin_indices", &SkyPlanePaBinMaxima::bin_indices)
        .def_readwrite("bin_centers_unwrapped_deg", &SkyPlanePaBinMaxima::bin_centers_unwrapped_deg)
        .def_readwrite("radii_km", &SkyPlanePaBinMaxima::radii_km)
        .def_readwrite("point_indices", &SkyPlanePaBinMaxima::point_indices)
        .def_readwrite("bin_count", &SkyPlanePaBinMaxima::bin_count)
        .def_readwrite("admitted_source_point_count", &SkyPlanePaBinMaxima::admitted_source_point_count);
}

// ---- bulk_records ----
void bind_bulk_records(py::module_& m) {
    py::class_<MaxPerBin>(m, "MaxPerBin",
                          "Largest radius per distinct bin and the index of the point that gave it; "
                          "the three lists are parallel, bins ascending.")
        .def_readwrite("bins", &MaxPerBin::bins)
        .def_readwrite("radii_km", &MaxPerBin::radii_km)
        .def_readwrite("point_indices", &MaxPerBin::point_indices);
    py::class_<Point2D>(m, "Point2D", "A sky-plane point: x eastward, y northward (km).")
        .def(py::init([](double x, double y) { return Point2D{x, y}; }), py::arg("x"), py::arg("y"))
        .def_readwrite("x", &Point2D::x)
        .def_readwrite("y", &Point2D::y);
}

// ---- lola_point_cloud ----
void bind_lola_point_cloud(py::module_& m) {
    py::class_<LolaPointCloud>(m, "LolaPointCloud",
                               "An immutable cloud of Moon-centred lunar surface points (km).")
        .def(py::init([](const py::sequence& x, const py::sequence& y, const py::sequence& z) {
                 return LolaPointCloud(read_doubles_or_empty(x, "LolaPointCloud x"),
                                       read_doubles_or_empty(y, "LolaPointCloud y"),
                                       read_doubles_or_empty(z, "LolaPointCloud z"));
             }),
             py::arg("x"), py::arg("y"), py::arg("z"), "A cloud holding copies of the three coordinate sequences.")
        .def(py::init<>(), "An empty cloud.")
        .def("size", &LolaPointCloud::size, "Number of points.")
        .def("x_data", [](const LolaPointCloud& c) { return address(c.x_data()); },
             "Address of the first x coordinate (0 when empty). Valid only while this cloud lives: "
             "a view built on it dangles once the cloud is collected.")
        .def("y_data", [](const LolaPointCloud& c) { return address(c.y_data()); },
             "Address of the first y coordinate (0 when empty); valid only while this cloud lives.")
        .def("z_data", [](const LolaPointCloud& c) { return address(c.z_data()); },
             "Address of the first z coordinate (0 when empty); valid only while this cloud lives.")
        .def("get_x", [](const LolaPointCloud& c) { return to_list(c.get_x().begin(), c.get_x().end()); },
             "A copy of the x coordinates.")
        .def("get_y", [](const LolaPointCloud& c) { return to_list(c.get_y().begin(), c.get_y().end()); },
             "A copy of the y coordinates.")
        .def("get_z", [](const LolaPointCloud& c) { return to_list(c.get_z().begin(), c.get_z().end()); },
             "A copy of the z coordinates.")
        .def("filter_by_visibility", &LolaPointCloud::filter_by_visibility,
             "The points with p.observer_dir > 0.")
        .def("filter_by_position_angle", &LolaPointCloud::filter_by_position_angle,
             "The points within half_width_deg of target_pa_deg in position angle.")
        .def("filter_by_radius", &LolaPointCloud::filter_by_radius,
             "The points whose sky-plane distance from the centre is at least min_radius_km.")
        .def("filter_combined", &LolaPointCloud::filter_combined,
             "Visibility, radius and position-angle filters in one pass.")
        .def("to_spherical", &LolaPointCloud::to_spherical, "Longitude, latitude and radius of every point.")
        .def("project_to_sky_plane", &LolaPointCloud::project_to_sky_plane, py::arg("observer_dir"),
             py::arg("sky_east"), py::arg("sky_north"),
             py::arg("observer_distance_km") = std::numeric_limits<double>::infinity(),
             "Sky-plane coordinates, perspective-equivalent radius and position angle of every point.")
        .def(
            "project_max_radius_per_pa_bin",
            // The vectors are taken by value: the work runs without the lock,
            // and another thread may assign to the caller's Vec3 objects.
            [](const LolaPointCloud& c, Vec3 observer_dir, Vec3 sky_east, Vec3 sky_north, double pa_lower,
               double pa_upper, double bin_width, double distance, std::optional<double> rmin,
               std::optional<double> rmax) {
                return without_gil([&] {
                    return c.project_max_radius_per_pa_bin(observer_dir, sky_east, sky_north, pa_lower, pa_upper,
                                                           bin_width, distance, rmin, rmax);
                });
            },
            py::arg("observer_dir"), py::arg("sky_east"), py::arg("sky_north"), py::arg("pa_lower_unwrapped_deg"),
            py::arg("pa_upper_unwrapped_deg"), py::arg("bin_width_deg"),
            py::arg("observer_distance_km") = std::numeric_limits<double>::infinity(),
            py::arg("raw_radius_min_km") = py::none(), py::arg("raw_radius_max_km") = py::none(),
            "Per position-angle bin of the window [pa_lower, pa_upper), the point of largest "
            "perspective-equivalent radius (ties keep the lower index), bins ascending.");
}

// ---- bulk_functions ----
namespace {

struct Xyz {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> z;
};

Xyz read_xyz(const py::sequence& x, const py::sequence& y, const py::sequence& z) {
    return Xyz{read_doubles_or_empty(x, "LOLA x"), read_doubles_or_empty(y, "LOLA y"),
               read_doubles_or_empty(z, "LOLA z")};
}

// f(x, y, z) with the lock released, as a tuple of three lists.
template <typename F>
py::tuple xyz_to_three(const py::sequence& x, const py::sequence& y, const py::sequence& z, F f) {
    const Xyz p = read_xyz(x, y, z);
    const CoordinateArrays out = without_gil([&] { return f(p.x, p.y, p.z); });
    return three_lists(out);
}

}  // namespace

// Vec3 arguments are copied (taken by value) before the lock is released, so
// that another thread assigning to them cannot change a computation midway.
void bind_bulk_functions(py::module_& m) {
    m.def(
        "normalize_vectors_bulk",
        [](const py::sequence& x, const py::sequence& y, const py::sequence& z) {
            return xyz_to_three(x, y, z, normalize_vectors_bulk);
        },
        py::arg("x"), py::arg("y"), py::arg("z"), "Unit vectors (x, y, z); (0, 0, 0) below a length of 1e-15.");
    m.def(
        "dot_product_bulk",
        [](const py::sequence& x, const py::sequence& y, const py::sequence& z, Vec3 reference) {
            const Xyz p = read_xyz(x, y, z);
            const std::vector<double> out = without_gil([&] { return dot_product_bulk(p.x, p.y, p.z, reference); });
            return to_list(out.begin(), out.end());
        },
        py::arg("x"), py::arg("y"), py::arg("z"), py::arg("reference"), "p.reference for every point.");
    m.def(
        "cross_product_bulk",
        [](const py::sequence& x, const py::sequence& y, const py::sequence& z, Vec3 reference) {
            return xyz_to_three(x, y, z, [&](const auto& a, const auto& b, const auto& c) {
                return cross_product_bulk(a, b, c, reference);
            });
        },
        py::arg("x"), py::arg("y"), py::arg("z"), py::arg("reference"), "p x reference for every point.");
    m.def(
        "project_onto_plane_bulk",
        [](const py::sequence& x, const py::sequence& y, const py::sequence& z, Vec3 plane_normal) {
            return xyz_to_three(x, y, z, [&](const auto& a, const auto& b, const auto& c) {
                return project_onto_plane_bulk(a, b, c, plane_normal);
            });
        },
        py::arg("x_in"), py::arg("y_in"), py::arg("z_in"), py::arg("plane_normal"),
        "p - (p.n) n for every point, n as given.");
    m.def(
        "cartesian_to_spherical_bulk",
        [](const py::sequence& x, const py::sequence& y, const py::sequence& z) {
            return xyz_to_three(x, y, z, cartesian_to_spherical_bulk);
        },
        py::arg("x"), py::arg("y"), py::arg("z"), "(lon_deg, lat_deg, radius_km); longitudes in (-180, 180].");
    m.def(
        "spherical_to_cartesian_bulk",
        [](const py::sequence& lon, const py::sequence& lat, const py::sequence& radius) {
            return xyz_to_three(lon, lat, radius, spherical_to_cartesian_bulk);
        },
        py::arg("lon_deg"), py::arg("lat_deg"), py::arg("radius_km"), "(x, y, z) in the unit of radius_km.");
    m.def(
        "normalize_longitude_bulk",
        [](const py::sequence& lon) {
            const std::vector<double> in = read_doubles_or_empty(lon, "LOLA lon_deg");
            const std::vector<double> out = without_gil([&] { return normalize_longitude_bulk(in); });
            return to_list(out.begin(), out.end());
        },
        py::arg("lon_deg"), "Longitudes reduced to [-180, 180).");
    m.def(
        "bin_by_position_angle",
        [](const py::sequence& pa, double target, double width) {
            const std::vector<double> in = read_doubles_or_empty(pa, "LOLA pa_deg");
            const std::vector<std::int32_t> out =
                without_gil([&] { return bin_by_position_angle(in, target, width); });
            return to_int_list(out.begin(), out.end());
        },
        py::arg("pa_deg"), py::arg("target_pa_deg"), py::arg("bin_width_deg"),
        "Signed bin of each position angle: the difference from the target in (-180, 180] over the bin width, "
        "rounded half away from zero.");
    m.def(
        "select_max_radius_per_bin",
        [](const py::sequence& bins, const py::sequence& radius) {
            const std::vector<std::int32_t> b = read_int32s_or_empty(bins, "LOLA bin_indices");
            const std::vector<double> r = read_doubles_or_empty(radius, "LOLA radius_km");
            return without_gil([&] { return select_max_radius_per_bin(b, r); });
        },
        py::arg("bin_indices"), py::arg("radius_km"),
        "Per distinct bin the largest radius and the index of the point that gave it (ties keep the lowest "
        "index). Entries are sorted by bin, ascending.");
    m.def(
        "lexsort_by_bin_and_radius",
        [](const py::sequence& bins, const py::sequence& radius) {
            const std::vector<std::int32_t> b = read_int32s_or_empty(bins, "LOLA bin_indices");
            const std::vector<double> r = read_doubles_or_empty(radius, "LOLA radius_km");
            const std::vector<std::uint64_t> out = without_gil([&] { return lexsort_by_bin_and_radius(b, r); });
            return to_int_list(out.begin(), out.end());
        },
        py::arg("bin_indices"), py::arg("radius_km"),
        "Stable permutation ordering the pairs by bin, then radius (NaN last), ascending.");
    m.def("convex_hull_2d", &convex_hull_2d, py::arg("points"),
          "Convex hull, counter-clockwise from the smallest (x, y) point, collinear points removed.");
    m.def("ray_hull_intersection", &ray_hull_intersection, py::arg("hull"), py::arg("position_angle_deg"),
          py::arg("fallback_radius_km"),
          "Farthest crossing of the ray towards a position angle with the hull's edges, or the fallback.");
}

}  // namespace zerin::native::binding
