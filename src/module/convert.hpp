// Conventions every binding file shares: reading Python sequences with the
// library's labelled messages, releasing the interpreter lock around native
// work, and the shared-pointer holder of evaluator-like classes.
//
// Readers run with the interpreter lock held. A length query or item
// conversion that fails raises its own Python error (or pybind11's cast
// error), which passes through unchanged; shape failures throw
// std::runtime_error with the reader's label followed by a fixed suffix.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "zerin/native/geometry.hpp"
#include "zerin/native/geometry/conversions.hpp"

namespace zerin::native::binding {

namespace py = pybind11;

// Class declaration for shared-ownership types (evaluators, kernel handles,
// the planetary evaluator): the Python object and native owners share one
// std::shared_ptr.
template <typename T, typename... Bases>
using shared_class = py::class_<T, Bases..., std::shared_ptr<T>>;

// Releases the interpreter lock for the duration of a scope of native work.
using release_gil = py::gil_scoped_release;

// Runs f() with the interpreter lock released and returns its result once the
// lock is held again. Arguments must already be native values: f touches no
// Python object. An exception thrown by f propagates after the lock is back.
template <typename F>
decltype(auto) without_gil(F&& f) {
    release_gil unlocked;
    return std::forward<F>(f)();
}

// A Python callable taking and returning a float, as a copyable native
// function object. Each call takes the interpreter lock, calls the callable,
// converts its result with the binding layer's float conversion and lets the
// lock go again; a Python exception raised by the callable (or by that
// conversion) propagates as py::error_already_set, which the binding layer
// turns back into the same Python exception. Copies share one reference to
// the callable through a shared pointer, so copying never touches a Python
// reference count; the last copy drops the reference under the lock. Safe to
// call and copy with or without the lock held.
class PyScalarFunction {
public:
    explicit PyScalarFunction(py::object callable);
    double operator()(double x) const;

private:
    std::shared_ptr<py::object> callable_;
};

// len(obj) with the Python error passed through when obj has no length.
inline std::size_t sequence_length(py::handle obj) {
    const Py_ssize_t n = PyObject_Length(obj.ptr());
    if (n < 0) {
        throw py::error_already_set();
    }
    return static_cast<std::size_t>(n);
}

// obj[i], with the Python error passed through.
inline py::object sequence_item(py::handle obj, std::size_t i) {
    PyObject* item = PySequence_GetItem(obj.ptr(), static_cast<Py_ssize_t>(i));
    if (item == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(item);
}

// A 32-bit int from an int or an object with an integer index (NumPy
// integers). A float, or a number that only truncates to an int (Decimal,
// Fraction), is refused with the binding layer's conversion error, so 1.7
// never becomes 1.
std::int32_t as_int32(py::handle value);

// obj[i] converted by the binding layer (pybind11's cast; a failure is its
// cast error, a RuntimeError). 32-bit ints follow as_int32; exact floats
// are read directly.
template <typename T>
T item_as(py::handle obj, std::size_t i) {
    if constexpr (std::is_same_v<T, std::int32_t>) {
        return as_int32(sequence_item(obj, i));
    } else if constexpr (std::is_same_v<T, double>) {
        const py::object item = sequence_item(obj, i);
        if (PyFloat_CheckExact(item.ptr())) {
            return PyFloat_AS_DOUBLE(item.ptr());
        }
        return item.cast<double>();
    } else {
        return sequence_item(obj, i).cast<T>();
    }
}

// One level: a sequence of floats. Empty -> label + " cannot be empty".
std::vector<double> read_doubles(py::handle seq, const std::string& label);

// One level of 32-bit signed integers. Empty -> label + " cannot be empty".
std::vector<std::int32_t> read_int32s(py::handle seq, const std::string& label);

// Rows of floats stored row after row. Shape checks and messages:
//   no rows -> " cannot be empty"; first row empty -> " rows cannot be empty";
//   a row of another length -> " rows must have consistent length".
struct Matrix2 {
    std::vector<double> values;  // rows * cols, row-major
    std::size_t rows = 0;
    std::size_t cols = 0;
};
Matrix2 read_rows(py::handle seq, const std::string& label);

// Records of rows of floats. Shape from the first record and its first row:
//   no records -> " cannot be empty"; first record has no rows ->
//   " inner dimensions cannot be empty"; its first row empty ->
//   " innermost dimension cannot be empty"; another row count ->
//   " mid dimensions must have consistent length"; another row length ->
//   " inner dimensions must have consistent length".
struct Matrix3 {
    std::vector<double> values;  // records * rows * cols
    std::size_t records = 0;
    std::size_t rows = 0;
    std::size_t cols = 0;
};
Matrix3 read_records(py::handle seq, const std::string& label);

// A 3x3 matrix given as any sequence of three sequences of three numbers:
// "mat3 must have exactly 3 rows" / "mat3 rows must have exactly 3 columns".
Mat3 read_mat3(py::handle seq);

// A sequence of three numbers: "vec3 must have exactly 3 components".
Vec3 read_vec3(py::handle seq);

// (x, y, z) as a tuple of floats.
inline py::tuple vec3_tuple(const Vec3& v) { return py::make_tuple(v.x, v.y, v.z); }

// The rows of a matrix as a tuple of three tuples of three floats.
inline py::tuple mat3_tuple(const Mat3& m) {
    return py::make_tuple(py::make_tuple(m.data[0][0], m.data[0][1], m.data[0][2]),
                          py::make_tuple(m.data[1][0], m.data[1][1], m.data[1][2]),
                          py::make_tuple(m.data[2][0], m.data[2][1], m.data[2][2]));
}

// Python list of floats from a contiguous range.
template <typename It>
py::list to_list(It first, It last) {
    py::list out(static_cast<std::size_t>(last - first));
    std::size_t i = 0;
    for (It it = first; it != last; ++it, ++i) {
        PyObject* value = PyFloat_FromDouble(*it);
        if (value == nullptr) {
            throw py::error_already_set();
        }
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), value);
    }
    return out;
}

// A list with one list of floats per row (each row a container of doubles).
template <typename Rows>
py::list rows_to_list(const Rows& rows) {
    py::list out(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i),
                        to_list(rows[i].begin(), rows[i].end()).release().ptr());
    }
    return out;
}

// A list with one list of `width` floats per row of a flat row-major array.
py::list rows_to_list(const std::vector<double>& flat, std::size_t width);

// ---- geometry ----

// (longitude, latitude, distance) as a tuple of floats.
py::tuple spherical_tuple(const SphericalTriple& s);

// (first, second) angles as a tuple of floats.
py::tuple angle_pair_tuple(const AnglePair& a);

// ---- visibility ----

// A tuple of floats from an array of doubles.
py::tuple doubles_tuple(const std::vector<double>& values);

}  // namespace zerin::native::binding
