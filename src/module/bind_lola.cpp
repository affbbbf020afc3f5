// Python bindings of the lola folder: the point cloud, its result records and
// the bulk limb-profile functions. Coordinate arrays are read by the
// conversion layer (NumPy arrays and any other sequence of floats).
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "bindings.hpp"
#include "convert.hpp"
#include "convert_lola.hpp"
#include "zerin/native/lola.hpp"

namespace zerin::native::binding {

using namespace zerin::native::lola;

namespace {

// Exposes a data pointer as a Python int. The integer is only an address and does not keep the
// cloud alive.
std::uintptr_t address(const double* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

// ---- spherical_coords ----
void bind_spherical_coords(py::module_& m) {
    // The fields are attached to the class object first, and the finished binding is then handed
    // to def_record_repr; each field is read-write, so Python code can assign to the fields of a
    // returned record.
    def_record_repr(py::class_<SphericalCoords>(m, "SphericalCoords",
                                "Per-point longitude (deg, in (-180, 180]), latitude (deg) and radius (km).")
        .def_readwrite("lon_deg", &SphericalCoords::lon_deg)
        .def_readwrite("lat_deg", &SphericalCoords::lat_deg)
        .def_readwrite("radius_km", &SphericalCoords::radius_km));
}

// ---- sky_plane_records ----
void bind_sky_plane_records(py::module_& m) {
    // Item i of each of the four per-point fields describes point i; the out path of
    // project_to_sky_plane writes these same values as rows.
    def_record_repr(py::class_<SkyPlaneProjection>(m, "SkyPlaneProjection",
                                   "Per-point sky-plane east and north coordinates (km), perspective-equivalent "
                                   "radius (km) and position angle (deg, in [0, 360)).")
        .def_readwrite("east_km", &SkyPlaneProjection::east_km)
        .def_readwrite("north_km", &SkyPlaneProjection::north_km)
        .def_readwrite("radius_km", &SkyPlaneProjection::radius_km)
        .def_readwrite("pa_deg", &SkyPlaneProjection::pa_deg));
    // The four lists are indexed together: item i of each describes the same occupied bin.
    // bin_count and admitted_source_point_count are exposed beside them as separate fields.
    def_record_repr(py::class_<SkyPlanePaBinMaxima>(m, "SkyPlanePaBinMaxima",
                                    "Largest perspective-equivalent radius per occupied position-angle bin, "
                                    "bins ascending; the four lists are parallel.")
        .def_readwrite("bin_indices", &SkyPlanePaBinMaxima::bin_indices)
        .def_readwrite("bin_centers_unwrapped_deg", &SkyPlanePaBinMaxima::bin_centers_unwrapped_deg)
        .def_readwrite("radii_km", &SkyPlanePaBinMaxima::radii_km)
        .def_readwrite("point_indices", &SkyPlanePaBinMaxima::point_indices)
        .def_readwrite("bin_count", &SkyPlanePaBinMaxima::bin_count)
        .def_readwrite("admitted_source_point_count", &SkyPlanePaBinMaxima::admitted_source_point_count));
}

// ---- bulk_records ----
void bind_bulk_records(py::module_& m) {
    // The three fields match the three arrays that the out path of select_max_radius_per_bin
    // fills, under the same names.
    def_record_repr(py::class_<MaxPerBin>(m, "MaxPerBin",
                          "Largest radius per distinct bin and the index of the point that gave it; "
                          "the three lists are parallel, bins ascending.")
        .def_readwrite("bins", &MaxPerBin::bins)
        .def_readwrite("radii_km", &MaxPerBin::radii_km)
        .def_readwrite("point_indices", &MaxPerBin::point_indices));
    // Unlike the other records, Point2D also gets a constructor, so Python code can build points
    // itself; for example, Point2D(3.0, -4.0) gives x = 3 and y = -4.
    def_record_repr(py::class_<Point2D>(m, "Point2D", "A sky-plane point: x eastward, y northward (km).")
        .def(py::init([](double x, double y) { return Point2D{x, y}; }), py::arg("x"), py::arg("y"))
        .def_readwrite("x", &Point2D::x)
        .def_readwrite("y", &Point2D::y));
}

// ---- lola_point_cloud ----
void bind_lola_point_cloud(py::module_& m) {
    // The filters and accessors below are bound straight to LolaPointCloud's const methods. Only
    // to_spherical and the two projection methods get wrappers, to handle their optional out
    // buffers.
    py::class_<LolaPointCloud>(m, "LolaPointCloud",
                               "An immutable cloud of Moon-centred lunar surface points (km).")
        .def(py::init([](const py::sequence& x, const py::sequence& y, const py::sequence& z) {
                 // Each coordinate sequence is read on its own, with its own label for error
                 // messages, before the three vectors are handed to the C++ constructor.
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
        // Positional-only parameters, named in the signature.
        .def("filter_by_visibility", &LolaPointCloud::filter_by_visibility, py::arg("observer_dir"), py::pos_only(),
             "The points with p.observer_dir > 0.")
        .def("filter_by_position_angle", &LolaPointCloud::filter_by_position_angle, py::arg("sky_east"),
             py::arg("sky_north"), py::arg("target_pa_deg"), py::arg("half_width_deg"), py::pos_only(),
             "The points within half_width_deg of target_pa_deg in position angle.")
        .def("filter_by_radius", &LolaPointCloud::filter_by_radius, py::arg("sky_east"), py::arg("sky_north"),
             py::arg("min_radius_km"), py::pos_only(),
             "The points whose sky-plane distance from the centre is at least min_radius_km.")
        .def("filter_combined", &LolaPointCloud::filter_combined, py::arg("observer_dir"), py::arg("sky_east"),
             py::arg("sky_north"), py::arg("target_pa_deg"), py::arg("half_width_deg"), py::arg("min_radius_km"),
             py::pos_only(), "Visibility, radius and position-angle filters in one pass.")
        .def(
            "to_spherical",
            [](const LolaPointCloud& c, const py::object& out) -> py::object {
                // Without out, the list-returning overload runs with the lock held, and its
                // SphericalCoords record is converted to a Python object.
                if (out.is_none()) {
                    return py::cast(c.to_spherical());
                }
                // n comes from the cloud, so out must have exactly three rows of size() items
                // each.
                const std::size_t n = c.size();
                const OutBuffer buffer(out, {3, n}, "to_spherical");
                // Row-major layout puts row i at d + i*n. With n = 4, lon_deg fills items 0-3,
                // lat_deg items 4-7 and radius_km items 8-11.
                double* d = buffer.doubles();
                // The lambda captures c, d and n by reference. All of them outlive the call,
                // because the kernel finishes before buffer goes out of scope.
                without_gil_interruptible([&] { c.to_spherical(d, d + n, d + 2 * n); });
                return buffer.object();
            },
            py::kw_only(), py::arg("out") = py::none(),
            "Longitude, latitude and radius of every point.\n\n"
            "With out (a writable C-contiguous float64 buffer of shape (3, n), n = size()), the rows lon_deg, "
            "lat_deg, radius_km are written into it with the interpreter lock released, and out is returned; "
            "the values are those of the SphericalCoords lists, bit for bit.")
        .def(
            "project_to_sky_plane",
            [](const LolaPointCloud& c, const Vec3& observer_dir, const Vec3& sky_east, const Vec3& sky_north,
               double distance, const py::object& out) -> py::object {
                // Default path: the overload that returns SkyPlaneProjection runs with the lock
                // held.
                if (out.is_none()) {
                    return py::cast(c.project_to_sky_plane(observer_dir, sky_east, sky_north, distance));
                }
                const std::size_t n = c.size();
                const OutBuffer buffer(out, {4, n}, "project_to_sky_plane");
                double* d = buffer.doubles();
                // Copies: the work runs without the lock.
                const Vec3 o = observer_dir;
                const Vec3 e = sky_east;
                const Vec3 north = sky_north;
                // The four rows start at offsets 0, n, 2n and 3n of the (4, n) buffer, in the
                // order east, north, radius, position angle.
                without_gil_interruptible(
                    [&] { c.project_to_sky_plane(o, e, north, distance, d, d + n, d + 2 * n, d + 3 * n); });
                return buffer.object();
            },
            py::arg("observer_dir"), py::arg("sky_east"), py::arg("sky_north"),
            py::arg("observer_distance_km") = std::numeric_limits<double>::infinity(), py::kw_only(),
            py::arg("out") = py::none(),
            "Sky-plane coordinates, perspective-equivalent radius and position angle of every point.\n\n"
            "With out (a writable C-contiguous float64 buffer of shape (4, n), n = size()), the rows east_km, "
            "north_km, radius_km, pa_deg are written into it with the interpreter lock released (Ctrl-C stops "
            "the call), and out is returned; the values are those of the SkyPlaneProjection lists, bit for bit. "
            "After an error the contents of out are unspecified.")
        .def(
            "project_max_radius_per_pa_bin",
            // The vectors are taken by value: the work runs without the lock,
            // and another thread may assign to the caller's Vec3 objects.
            [](const LolaPointCloud& c, Vec3 observer_dir, Vec3 sky_east, Vec3 sky_north, double pa_lower,
               double pa_upper, double bin_width, double distance, std::optional<double> rmin,
               std::optional<double> rmax, const py::object& out_bin_indices,
               const py::object& out_bin_centers_unwrapped_deg, const py::object& out_radii_km,
               const py::object& out_point_indices) -> py::object {
                // Counts how many of the four output arrays were supplied. Each test converts to 0
                // or 1, so given ranges from 0 to 4.
                const int given = int{!out_bin_indices.is_none()} + int{!out_bin_centers_unwrapped_deg.is_none()} +
                                  int{!out_radii_km.is_none()} + int{!out_point_indices.is_none()};
                if (given == 0) {
                    // Without outputs, the record-returning overload runs without the lock, and
                    // its result is converted to SkyPlaneMaxima once the lambda has returned.
                    return py::cast(without_gil_interruptible([&] {
                        return c.project_max_radius_per_pa_bin(observer_dir, sky_east, sky_north, pa_lower,
                                                               pa_upper, bin_width, distance, rmin, rmax);
                    }));
                }
                constexpr const char* kName = "project_max_radius_per_pa_bin";
                // A partial set, for example only out_radii_km (given = 1), is rejected before any
                // buffer is inspected.
                if (given != 4) {
                    throw std::invalid_argument(
                        std::string(kName) +
                        ": out_bin_indices, out_bin_centers_unwrapped_deg, out_radii_km and out_point_indices "
                        "must be given together");
                }
                // The arrays need one item per bin of the window, not per occupied bin. The count
                // is therefore computed first, from exactly the arguments the filling call
                // receives, so the shape check matches what that call may write.
                const std::size_t bins = static_cast<std::size_t>(LolaPointCloud::pa_bin_count(
                    observer_dir, sky_east, sky_north, pa_lower, pa_upper, bin_width, distance, rmin, rmax));
                // The index arrays must hold int64 items and the centre and radius arrays float64.
                // Each buffer is given its own parameter name for error messages.
                const OutBuffer j(out_bin_indices, {bins}, kName, Element::int64, "out_bin_indices");
                const OutBuffer centres(out_bin_centers_unwrapped_deg, {bins}, kName, Element::float64,
                                        "out_bin_centers_unwrapped_deg");
                const OutBuffer radii(out_radii_km, {bins}, kName, Element::float64, "out_radii_km");
                const OutBuffer index(out_point_indices, {bins}, kName, Element::int64, "out_point_indices");
                // The filling overload writes into the raw pointers of the four buffers and
                // reports two counts instead of building lists.
                const LolaPointCloud::PaBinCounts counts = without_gil_interruptible([&] {
                    return c.project_max_radius_per_pa_bin(observer_dir, sky_east, sky_north, pa_lower, pa_upper,
                                                           bin_width, distance, rmin, rmax, j.int64s(),
                                                           centres.doubles(), radii.doubles(), index.int64s());
                });
                // Only the two counts go back to Python; the results are already in the caller's
                // arrays, so the arrays themselves are not returned.
                return py::make_tuple(counts.occupied_bins, counts.admitted_source_point_count);
            },
            py::arg("observer_dir"), py::arg("sky_east"), py::arg("sky_north"), py::arg("pa_lower_unwrapped_deg"),
            py::arg("pa_upper_unwrapped_deg"), py::arg("bin_width_deg"),
            py::arg("observer_distance_km") = std::numeric_limits<double>::infinity(),
            py::arg("raw_radius_min_km") = py::none(), py::arg("raw_radius_max_km") = py::none(), py::kw_only(),
            py::arg("out_bin_indices") = py::none(), py::arg("out_bin_centers_unwrapped_deg") = py::none(),
            py::arg("out_radii_km") = py::none(), py::arg("out_point_indices") = py::none(),
            "Per position-angle bin of the window [pa_lower, pa_upper), the point of largest "
            "perspective-equivalent radius (ties keep the lower index), bins ascending. Runs without the "
            "interpreter lock; Ctrl-C stops it.\n\n"
            "With the four keyword arrays (all or none), each of shape (N,) for the window's N bins: "
            "out_bin_indices (int64) takes bin_indices, out_bin_centers_unwrapped_deg (float64) "
            "bin_centers_unwrapped_deg, out_radii_km (float64) radii_km and out_point_indices (int64) "
            "point_indices, in their first k items, bit for bit the values of the lists; the call then returns "
            "(k, admitted_source_point_count), k the number of occupied bins, and leaves the items from k on "
            "untouched. After an error the contents of the arrays are unspecified.");
}

// ---- bulk_functions ----
namespace {

// Shared tail of every bulk function's docstring, appended after the text specific to that
// function's out parameter.
constexpr const char* kOutNote =
    "\n\nInputs that are C-contiguous float64 (int32 for bins) arrays are read in place. With out, the "
    "result is written into the caller's buffer with the interpreter lock released (Ctrl-C stops the call) "
    "and out is returned; its values are bit for bit those of the lists. After an error the contents of out "
    "are unspecified.";

// Joins the summary, a blank line, the out description and kOutNote. For example, doc("A.", "B.")
// yields "A.\n\nB." followed by the shared note.
std::string doc(const char* text, const char* out_text) { return std::string(text) + "\n\n" + out_text + kOutNote; }

// Reads three float64 coordinate inputs, each possibly in place, and rejects unequal lengths on
// construction, so later code can use one n for all three.
struct XyzInputs {
    InputArray<double> x;
    InputArray<double> y;
    InputArray<double> z;

    XyzInputs(py::handle a, py::handle b, py::handle c)
        : x(read_doubles_input(a, "LOLA x", EmptyInput::allowed)),
          y(read_doubles_input(b, "LOLA y", EmptyInput::allowed)),
          z(read_doubles_input(c, "LOLA z", EmptyInput::allowed)) {
        // Runs only after all three reads succeed, so an unreadable sequence is reported by its
        // own read before any length mismatch.
        check_coordinate_sizes(x.size(), y.size(), z.size());
    }
    // x's length stands for all three, relying on the size check in the constructor.
    std::size_t size() const { return x.size(); }
    // Passes one byte range to every input, so each input that may be read in place is checked
    // against the memory the kernel will write.
    void copy_if_overlaps(const void* begin, std::size_t bytes) {
        x.copy_if_overlaps(begin, bytes);
        y.copy_if_overlaps(begin, bytes);
        z.copy_if_overlaps(begin, bytes);
    }
};

// kernel(x, y, z, n, out0, out1, out2) as a tuple of three lists, or into
// out of shape (3, n).
template <typename Kernel>
py::object xyz_to_three(const char* name, py::handle x, py::handle y, py::handle z, const py::object& out,
                        Kernel kernel) {
    // The inputs are read while the lock is held; only the kernel calls below run without it.
    XyzInputs in(x, y, z);
    const std::size_t n = in.size();
    if (out.is_none()) {
        // List path: each of the three vectors in r is sized to n first, because the kernel writes
        // through raw pointers and cannot grow them.
        CoordinateArrays r;
        for (auto& a : r) {
            a.resize(n);
        }
        without_gil_interruptible(
            [&] { kernel(in.x.data(), in.y.data(), in.z.data(), n, r[0].data(), r[1].data(), r[2].data()); });
        // three_lists turns r[0], r[1] and r[2] into the returned tuple of three lists.
        return three_lists(r);
    }
    // Out path: out must have shape (3, n), and its rows start at d, d + n and d + 2n.
    const OutBuffer buffer(out, {3, n}, name);
    double* d = buffer.doubles();
    // The whole range of out is checked, for example 240 bytes for n = 10, since any of its rows
    // may share memory with an input.
    in.copy_if_overlaps(d, 3 * n * sizeof(double));
    without_gil_interruptible([&] { kernel(in.x.data(), in.y.data(), in.z.data(), n, d, d + n, d + 2 * n); });
    return buffer.object();
}

// kernel(values, n, out) for one input array and one value per item: a list
// (built by to_list_fn) or out of shape (n,) (int64 items for integers).
template <typename Item, typename Kernel>
py::object one_to_one(const char* name, py::handle values, const char* label, const py::object& out,
                      Kernel kernel) {
    // A single float64 input; an empty sequence is allowed and gives n = 0, which yields an empty
    // list or needs an out of shape (0,).
    InputArray<double> in = read_doubles_input(values, label, EmptyInput::allowed);
    const std::size_t n = in.size();
    // Item decides both the list builder and the element type required of out: an integer Item
    // needs int64 items in out, any other Item float64.
    constexpr bool kInteger = std::is_integral_v<Item>;
    if (out.is_none()) {
        // In the list path the kernel writes Item values, for example int32 for
        // bin_by_position_angle; they become Python ints only in to_int_list.
        std::vector<Item> r(n);
        without_gil_interruptible([&] { kernel(in.data(), n, r.data()); });
        if constexpr (kInteger) {
            return to_int_list(r.begin(), r.end());
        } else {
            return to_list(r.begin(), r.end());
        }
    }
    const OutBuffer buffer(out, {n}, name, kInteger ? Element::int64 : Element::float64);
    // n * 8 bytes covers the buffer for either element type, since int64 and double are both eight
    // bytes.
    in.copy_if_overlaps(buffer.doubles(), n * 8);
    if constexpr (kInteger) {
        // In the integer out path the kernel gets an int64 pointer rather than Item*, so a kernel
        // for an integer Item must accept both pointer types.
        std::int64_t* d = buffer.int64s();
        without_gil_interruptible([&] { kernel(in.data(), n, d); });
    } else {
        double* d = buffer.doubles();
        without_gil_interruptible([&] { kernel(in.data(), n, d); });
    }
    return buffer.object();
}

// Pairs an int32 bin input with a float64 radius input, each possibly read in place, and rejects
// unequal lengths on construction.
struct PairInputs {
    InputArray<std::int32_t> bins;
    InputArray<double> radius;

    PairInputs(py::handle b, py::handle r)
        : bins(read_int32s_input(b, "LOLA bin_indices", EmptyInput::allowed)),
          radius(read_doubles_input(r, "LOLA radius_km", EmptyInput::allowed)) {
        // The lengths must match, because the callers below take n from radius alone.
        check_bin_radius_sizes(bins.size(), radius.size());
    }
    // Checks both inputs against one output range. A caller with several outputs calls this once
    // per output buffer.
    void copy_if_overlaps(const void* begin, std::size_t bytes) {
        bins.copy_if_overlaps(begin, bytes);
        radius.copy_if_overlaps(begin, bytes);
    }
};

}  // namespace

// Vec3 arguments are copied (taken by value) before the lock is released, so
// that another thread assigning to them cannot change a computation midway.
void bind_bulk_functions(py::module_& m) {
    // Each generic lambda of the form auto... forwards unchanged the seven arguments that
    // xyz_to_three passes: three input pointers, n and three output pointers.
    m.def(
        "normalize_vectors_bulk",
        [](const py::sequence& x, const py::sequence& y, const py::sequence& z, const py::object& out) {
            return xyz_to_three("normalize_vectors_bulk", x, y, z, out,
                                [](auto... a) { normalize_vectors_bulk(a...); });
        },
        py::arg("x"), py::arg("y"), py::arg("z"), py::kw_only(), py::arg("out") = py::none(),
        doc("Unit vectors (x, y, z); (0, 0, 0) below a length of 1e-15.",
            "out: float64 of shape (3, n), rows x, y, z.")
            .c_str());
    m.def(
        "dot_product_bulk",
        [](const py::sequence& x, const py::sequence& y, const py::sequence& z, Vec3 reference, const py::object& out) {
            // One value per point does not fit the three-row layout of xyz_to_three, so the three
            // inputs are read here directly.
            XyzInputs in(x, y, z);
            const std::size_t n = in.size();
            // Shared by both paths: it writes n doubles at d, using the by-value reference
            // parameter, which lives for the whole call.
            const auto kernel = [&](double* d) {
                without_gil_interruptible(
                    [&] { dot_product_bulk(in.x.data(), in.y.data(), in.z.data(), n, reference, d); });
            };
            if (out.is_none()) {
                std::vector<double> r(n);
                kernel(r.data());
                // Wrapped in py::object so that both return statements of the lambda have the same
                // type, which the deduced return type requires.
                return py::object(to_list(r.begin(), r.end()));
            }
            const OutBuffer buffer(out, {n}, "dot_product_bulk");
            // Only n doubles are written here, so only that range is checked against the inputs.
            in.copy_if_overlaps(buffer.doubles(), n * sizeof(double));
            kernel(buffer.doubles());
            return buffer.object();
        },
        py::arg("x"), py::arg("y"), py::arg("z"), py::arg("reference"), py::kw_only(), py::arg("out") = py::none(),
        doc("p.reference for every point.", "out: float64 of shape (n,).").c_str());
    m.def(
        "cross_product_bulk",
        [](const py::sequence& x, const py::sequence& y, const py::sequence& z, Vec3 reference, const py::object& out) {
            // reference is captured by reference. The kernel runs inside this call, while the
            // by-value parameter still exists.
            return xyz_to_three("cross_product_bulk", x, y, z, out,
                                [&](const double* a, const double* b, const double* c, std::size_t n, double* o0,
                                    double* o1, double* o2) { cross_product_bulk(a, b, c, n, reference, o0, o1, o2); });
        },
        py::arg("x"), py::arg("y"), py::arg("z"), py::arg("reference"), py::kw_only(), py::arg("out") = py::none(),
        doc("p x reference for every point.", "out: float64 of shape (3, n), rows x, y, z.").c_str());
    m.def(
        "project_onto_plane_bulk",
        [](const py::sequence& x, const py::sequence& y, const py::sequence& z, Vec3 plane_normal,
           const py::object& out) {
            // As with the cross product, the by-value plane_normal is captured into a kernel that
            // runs before the call returns.
            return xyz_to_three("project_onto_plane_bulk", x, y, z, out,
                                [&](const double* a, const double* b, const double* c, std::size_t n, double* o0,
                                    double* o1, double* o2) {
                                    project_onto_plane_bulk(a, b, c, n, plane_normal, o0, o1, o2);
                                });
        },
        py::arg("x_in"), py::arg("y_in"), py::arg("z_in"), py::arg("plane_normal"), py::kw_only(),
        py::arg("out") = py::none(),
        doc("p - (p.n) n for every point, n as given.", "out: float64 of shape (3, n), rows x, y, z.").c_str());
    m.def(
        "cartesian_to_spherical_bulk",
        [](const py::sequence& x, const py::sequence& y, const py::sequence& z, const py::object& out) {
            // Rows come out as lon_deg, lat_deg and radius_km, in the kernel's output order.
            return xyz_to_three("cartesian_to_spherical_bulk", x, y, z, out,
                                [](auto... a) { cartesian_to_spherical_bulk(a...); });
        },
        py::arg("x"), py::arg("y"), py::arg("z"), py::kw_only(), py::arg("out") = py::none(),
        doc("(lon_deg, lat_deg, radius_km); longitudes in (-180, 180].",
            "out: float64 of shape (3, n), rows lon_deg, lat_deg, radius_km.")
            .c_str());
    m.def(
        "spherical_to_cartesian_bulk",
        [](const py::sequence& lon, const py::sequence& lat, const py::sequence& radius, const py::object& out) {
            // The spherical triple goes in the x, y and z slots of xyz_to_three, so its read
            // errors carry the labels LOLA x, LOLA y and LOLA z.
            return xyz_to_three("spherical_to_cartesian_bulk", lon, lat, radius, out,
                                [](auto... a) { spherical_to_cartesian_bulk(a...); });
        },
        py::arg("lon_deg"), py::arg("lat_deg"), py::arg("radius_km"), py::kw_only(), py::arg("out") = py::none(),
        doc("(x, y, z) in the unit of radius_km.", "out: float64 of shape (3, n), rows x, y, z.").c_str());
    m.def(
        "normalize_longitude_bulk",
        [](const py::sequence& lon, const py::object& out) {
            // Item is double, so the list path builds floats and out must be float64 of shape
            // (n,).
            return one_to_one<double>("normalize_longitude_bulk", lon, "LOLA lon_deg", out,
                                      [](const double* in, std::size_t n, double* d) {
                                          normalize_longitude_bulk(in, n, d);
                                      });
        },
        py::arg("lon_deg"), py::kw_only(), py::arg("out") = py::none(),
        doc("Longitudes reduced to [-180, 180).", "out: float64 of shape (n,).").c_str());
    m.def(
        "bin_by_position_angle",
        [](const py::sequence& pa, double target, double width, const py::object& out) {
            // Lists of int32 values, or int64 items in out.
            return one_to_one<std::int32_t>("bin_by_position_angle", pa, "LOLA pa_deg", out,
                                            [&](const double* in, std::size_t n, auto* d) {
                                                // target and width are captured by reference. d is
                                                // int32* in the list path and int64* with out, so
                                                // this generic lambda is instantiated for both.
                                                bin_by_position_angle(in, n, target, width, d);
                                            });
        },
        py::arg("pa_deg"), py::arg("target_pa_deg"), py::arg("bin_width_deg"), py::kw_only(),
        py::arg("out") = py::none(),
        doc("Signed bin of each position angle: the difference from the target in (-180, 180] over the bin "
            "width, rounded half away from zero.",
            "out: int64 of shape (n,).")
            .c_str());
    m.def(
        "select_max_radius_per_bin",
        [](const py::sequence& bins, const py::sequence& radius, const py::object& out_bins,
           const py::object& out_radii_km, const py::object& out_point_indices) -> py::object {
            // The pairs are read once here; the list path below copies them a second time into
            // vectors.
            PairInputs in(bins, radius);
            const std::size_t n = in.radius.size();
            const int given = int{!out_bins.is_none()} + int{!out_radii_km.is_none()} +
                              int{!out_point_indices.is_none()};
            if (given == 0) {
                // The record-returning overload takes vectors, so both inputs are copied while the
                // lock is held, and only the selection runs without it.
                std::vector<std::int32_t> b(in.bins.data(), in.bins.data() + n);
                std::vector<double> r(in.radius.data(), in.radius.data() + n);
                return py::cast(without_gil_interruptible([&] { return select_max_radius_per_bin(b, r); }));
            }
            constexpr const char* kName = "select_max_radius_per_bin";
            // As with the position-angle bins, a partial set of outputs is rejected before any
            // buffer is checked.
            if (given != 3) {
                throw std::invalid_argument(std::string(kName) +
                                            ": out_bins, out_radii_km and out_point_indices must be given together");
            }
            // Each output has n items, the most distinct bins that n pairs can yield. For example,
            // bins [2, 2, 5] fill only k = 2 items.
            const OutBuffer ob(out_bins, {n}, kName, Element::int64, "out_bins");
            const OutBuffer orad(out_radii_km, {n}, kName, Element::float64, "out_radii_km");
            const OutBuffer oidx(out_point_indices, {n}, kName, Element::int64, "out_point_indices");
            // Both inputs are checked against the n*8-byte range of each output in turn, since any
            // of the three outputs may share memory with an input.
            for (const OutBuffer* o : {&ob, &orad, &oidx}) {
                in.copy_if_overlaps(o->doubles(), n * 8);
            }
            // The pointer overload writes the first k items of each output and returns k.
            const std::size_t k = without_gil_interruptible([&] {
                return select_max_radius_per_bin(in.bins.data(), in.radius.data(), n, ob.int64s(), orad.doubles(),
                                                 oidx.int64s());
            });
            // Only k goes back; the results are already in the caller's arrays.
            return py::int_(k);
        },
        py::arg("bin_indices"), py::arg("radius_km"), py::kw_only(), py::arg("out_bins") = py::none(),
        py::arg("out_radii_km") = py::none(), py::arg("out_point_indices") = py::none(),
        doc("Per distinct bin the largest radius and the index of the point that gave it (ties keep the lowest "
            "index). Entries are sorted by bin, ascending.",
            "With the three keyword arrays (all or none), each of shape (n,) for n input pairs: out_bins (int64) "
            "takes bins, out_radii_km (float64) radii_km and out_point_indices (int64) point_indices, in their "
            "first k items; the call returns k, the number of distinct bins, and leaves the items from k on "
            "untouched.")
            .c_str());
    m.def(
        "lexsort_by_bin_and_radius",
        [](const py::sequence& bins, const py::sequence& radius, const py::object& out) -> py::object {
            PairInputs in(bins, radius);
            const std::size_t n = in.radius.size();
            if (out.is_none()) {
                // The kernel writes uint64 indices, and to_int_list turns them into Python ints.
                std::vector<std::uint64_t> r(n);
                without_gil_interruptible(
                    [&] { lexsort_by_bin_and_radius(in.bins.data(), in.radius.data(), n, r.data()); });
                return to_int_list(r.begin(), r.end());
            }
            // out must hold int64 items, although the kernel produces unsigned indices.
            const OutBuffer buffer(out, {n}, "lexsort_by_bin_and_radius", Element::int64);
            in.copy_if_overlaps(buffer.doubles(), n * 8);
            // Indices below 2^63 have the same bits as uint64 and int64.
            auto* d = reinterpret_cast<std::uint64_t*>(buffer.int64s());
            without_gil_interruptible([&] { lexsort_by_bin_and_radius(in.bins.data(), in.radius.data(), n, d); });
            return buffer.object();
        },
        py::arg("bin_indices"), py::arg("radius_km"), py::kw_only(), py::arg("out") = py::none(),
        doc("Stable permutation ordering the pairs by bin, then radius (NaN last), ascending.",
            "out: int64 of shape (n,).")
            .c_str());
    // Bound without a wrapper: argument and result conversion is left to pybind11 and the included
    // conversion headers, and the call runs with the lock held.
    m.def("convex_hull_2d", &convex_hull_2d, py::arg("points"),
          "Convex hull, counter-clockwise from the smallest (x, y) point, collinear points removed.");
    // Also bound directly, so unlike the bulk functions above it neither releases the lock nor
    // takes an out buffer.
    m.def("ray_hull_intersection", &ray_hull_intersection, py::arg("hull"), py::arg("position_angle_deg"),
          py::arg("fallback_radius_km"),
          "Farthest crossing of the ray towards a position angle with the hull's edges, or the fallback.");
}

}  // namespace zerin::native::binding
