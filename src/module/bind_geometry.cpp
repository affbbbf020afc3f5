// Python bindings of the geometry folder: Vec3, Mat3, the rotation-matrix
// functions and the processor feature query.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "bindings.hpp"
#include "convert.hpp"
#include "convert_geometry.hpp"
#include "zerin/native/geometry.hpp"
#include "zerin/native/geometry/conversions.hpp"
#include "zerin/native/geometry/numerics.hpp"

namespace zerin::native::binding {

namespace {

// Factory for the rows constructor. pybind11 converts the Python argument to Mat3Array before this
// runs, so a malformed argument fails overload matching with TypeError and never gets here. The
// rows are then assigned into a default-constructed Mat3.
Mat3 mat3_from(const Mat3Array& rows) {
    Mat3 m;
    m.data = rows;
    return m;
}

}  // namespace

void bind_vec3_mat3(py::module_& m) {
    // def_readwrite exposes x, y and z as attributes that read and assign the fields of the
    // wrapped Vec3 directly. The constructor lambda brace-initialises it from the three arguments.
    def_record_repr(py::class_<Vec3>(m, "Vec3", "A 3-vector of doubles (x, y, z).")
        .def(py::init([](double x, double y, double z) { return Vec3{x, y, z}; }), py::arg("x"),
             py::arg("y"), py::arg("z"))
        .def_readwrite("x", &Vec3::x)
        .def_readwrite("y", &Vec3::y)
        .def_readwrite("z", &Vec3::z)
        .def("norm", &Vec3::norm, "Euclidean length.")
        .def("unit", &Vec3::unit, "The vector divided by its length."));

    // The data getter calls rows_to_list on every read, and the setter overwrites all rows at once
    // from a converted Mat3Array. mul_vec, mul_mat, compose and the rot_* functions are static and
    // take every operand explicitly. is_orthonormal defaults to a tolerance of 1e-12.
    def_record_repr(py::class_<Mat3>(m, "Mat3", "A row-major 3x3 matrix of doubles; Mat3() is the zero matrix.")
        .def(py::init<>())
        .def(py::init(&mat3_from), py::arg("rows"))
        .def_property(
            "data", [](const Mat3& self) { return rows_to_list(self.data); },
            [](Mat3& self, const Mat3Array& rows) { self.data = rows; },
            "The rows as a list of three lists of three floats.")
        .def_static("identity", &Mat3::identity)
        .def_static("mul_vec", &Mat3::mul_vec, py::arg("m"), py::arg("v"))
        .def_static("mul_mat", &Mat3::mul_mat, py::arg("a"), py::arg("b"))
        .def_static("compose", &Mat3::compose, py::arg("a"), py::arg("b"))
        .def("transpose", &Mat3::transpose)
        .def("determinant", &Mat3::determinant)
        .def("inverse", &Mat3::inverse)
        .def("is_orthonormal", &Mat3::is_orthonormal, py::arg("epsilon") = 1e-12)
        .def("orthonormalize", &Mat3::orthonormalize)
        .def_static("rot_x", &Mat3::rot_x, py::arg("angle"))
        .def_static("rot_y", &Mat3::rot_y, py::arg("angle"))
        .def_static("rot_z", &Mat3::rot_z, py::arg("angle")),
        // Shown as Mat3(rows=...): the constructor's name for the data.
        {{"data", "rows"}});
}

// Exposed with a leading underscore, so by Python convention it is internal, and a star import
// without __all__ skips it.
void bind_runtime_avx2(py::module_& m) {
    m.def("_runtime_avx2_available", &runtime_avx2_available,
          "True when the processor and the operating system support AVX2.");
}

// Both functions take a plain py::object and parse it with read_mat3 or read_vec3, so nested lists
// or tuples work without constructing Mat3 or Vec3. They return tuples instead of bound objects.
void bind_rotation_matrix_functions(py::module_& m) {
    m.def(
        "rotation_matrix_multiply",
        [](py::object a, py::object b) {
            const Mat3 ma = read_mat3(a);
            const Mat3 mb = read_mat3(b);
            // The operand order is kept: the product is ma times mb, so applying the result to a
            // vector applies mb first and then ma.
            return mat3_tuple(Mat3::mul_mat(ma, mb));
        },
        py::arg("a"), py::arg("b"), "The product a.b of two 3x3 matrices given as sequences of rows.");
    m.def(
        "rotation_matrix_apply",
        [](py::object matrix, py::object vector) {
            const Mat3 mm = read_mat3(matrix);
            const Vec3 v = read_vec3(vector);
            return vec3_tuple(Mat3::mul_vec(mm, v));
        },
        py::arg("matrix"), py::arg("vector"), "matrix.vector for a 3x3 matrix and a 3-vector given as sequences.");
}

void bind_scalar_numerics(py::module_& m) {
    m.def(
        "horner",
        [](py::object coeffs, double x) {
            // Example: coeffs [1, 2, 3] at x = 2 gives ((3 * 2) + 2) * 2 + 1 = 17, the same as 1 +
            // 2*2 + 3*4.
            const std::vector<double> c = read_doubles(coeffs, "Horner coefficients");
            return horner(c, x);
        },
        py::arg("coeffs"), py::arg("x"),
        "Polynomial sum coeffs[k] * x**k by Horner's scheme (coeffs[0] is the constant term).");
    m.def(
        "lagrange_interpolate",
        [](py::object x_pts, py::object y_pts, double x) {
            // Both point lists are read independently, and this lambda does not compare their
            // lengths. Example: the points (0, 0), (1, 1) and (2, 4) lie on x**2, so x = 3 gives
            // 9.
            const std::vector<double> xs = read_doubles(x_pts, "Lagrange x points");
            const std::vector<double> ys = read_doubles(y_pts, "Lagrange y points");
            return lagrange_interpolate(xs, ys, x);
        },
        py::arg("x_pts"), py::arg("y_pts"), py::arg("x"),
        "Value at x of the Lagrange polynomial through the points (x_pts[i], y_pts[i]).");
}

// Functions returning a Vec3 or a plain value are bound directly. Those returning structured
// results are wrapped so Python gets tuples from spherical_tuple or angle_pair_tuple. dist
// defaults to 1.0, which gives unit vectors.
void bind_coordinate_conversions(py::module_& m) {
    m.def("radec_to_vec3", &radec_to_vec3, py::arg("ra_deg"), py::arg("dec_deg"),
          py::arg("dist") = 1.0, "Cartesian vector of right ascension and declination (degrees) at dist.");
    m.def(
        "vec3_to_radec", [](const Vec3& v) { return spherical_tuple(vec3_to_radec(v)); },
        py::arg("v"), "(ra_deg in [0, 360), dec_deg, dist) of a Cartesian vector.");
    m.def("lonlat_to_vec3", &lonlat_to_vec3, py::arg("lon_deg"), py::arg("lat_deg"),
          py::arg("dist") = 1.0, "Cartesian vector of longitude and latitude (degrees) at dist.");
    m.def(
        "vec3_to_lonlat", [](const Vec3& v) { return spherical_tuple(vec3_to_lonlat(v)); },
        py::arg("v"), "(lon_deg in [0, 360), lat_deg, dist) of a Cartesian vector.");
    m.def(
        "vec3_to_lonlat_signed",
        [](const Vec3& v) { return spherical_tuple(vec3_to_lonlat_signed(v)); }, py::arg("v"),
        "(lon_deg in (-180, 180], lat_deg, dist) of a Cartesian vector.");
    // elevation_m defaults to 0.0, which puts the point on the ellipsoid surface. The elevation is
    // given in metres while the result is in km.
    m.def("geodetic_to_cartesian_wgs84", &geodetic_to_cartesian_wgs84, py::arg("lon_deg"),
          py::arg("lat_deg"), py::arg("elevation_m") = 0.0,
          "Earth-fixed Cartesian position (km) of a geodetic position on the WGS-84 ellipsoid.");
    // The obliquity is a parameter rather than a fixed value, so any epoch's value may be
    // supplied. The pair of results reaches Python through angle_pair_tuple.
    m.def(
        "ecliptic_to_equatorial",
        [](double lon_deg, double lat_deg, double obliquity_deg) {
            return angle_pair_tuple(ecliptic_to_equatorial(lon_deg, lat_deg, obliquity_deg));
        },
        py::arg("lon_deg"), py::arg("lat_deg"), py::arg("obliquity_deg"),
        "(ra_deg, dec_deg) of ecliptic longitude and latitude for the given obliquity.");
    m.def(
        "equatorial_to_ecliptic",
        [](double ra_deg, double dec_deg, double obliquity_deg) {
            return angle_pair_tuple(equatorial_to_ecliptic(ra_deg, dec_deg, obliquity_deg));
        },
        py::arg("ra_deg"), py::arg("dec_deg"), py::arg("obliquity_deg"),
        "(lon_deg, lat_deg) of right ascension and declination for the given obliquity.");
}

void bind_smoothing_spline(py::module_& m) {
    // The constructor takes the vectors by value, so pybind11 converts the Python x and y
    // sequences into std::vector values before CubicSmoothingSpline is built. p weights the
    // curvature term against the squared residuals.
    py::class_<CubicSmoothingSpline>(
        m, "CubicSmoothingSpline",
        "Natural cubic smoothing spline minimising sum (y_i - f(x_i))**2 + p * integral f''**2.")
        .def(py::init<std::vector<double>, std::vector<double>, double>(), py::arg("x"), py::arg("y"),
             py::arg("p"))
        .def("evaluate", &CubicSmoothingSpline::evaluate, py::arg("target"),
             "The spline at target; constant beyond the first and last knots.")
        .def(
            "get_knots",
            [](const CubicSmoothingSpline& s) { return to_list(s.knots().begin(), s.knots().end()); },
            "Copy of the knots x.")
        .def(
            "get_y_hat",
            [](const CubicSmoothingSpline& s) { return to_list(s.y_hat().begin(), s.y_hat().end()); },
            "Copy of the smoothed values at the knots.")
        .def(
            "get_M",
            [](const CubicSmoothingSpline& s) {
                // begin and end come from two separate calls to second_derivatives, so this relies
                // on both calls referring to the same stored sequence.
                return to_list(s.second_derivatives().begin(), s.second_derivatives().end());
            },
            "Copy of the second derivatives at the knots (0 at both ends).");
}

}  // namespace zerin::native::binding
