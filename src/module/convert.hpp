// Conventions every binding file shares: reading Python sequences with the
// library's labelled messages, releasing the interpreter lock around native
// work, and the shared-pointer holder of evaluator-like classes.
//
// Readers run with the interpreter lock held. A length query or item
// conversion that fails raises its own Python error (or pybind11's cast
// error), which passes through unchanged; shape failures throw
// std::runtime_error with the reader's label followed by a fixed suffix.
//
// Fast paths. The float and integer readers first ask the object for a
// C-contiguous buffer (PEP 3118: NumPy arrays, array.array, memoryview). A
// buffer of native-order float64 (int32 or int64 for integers) with the
// reader's number of dimensions is copied in place, with no Python object per
// item, and gives exactly the values the item-by-item path gives. Every other
// object, strided and non-native-order buffers included, is read item by item
// as before, with the same messages. Exact lists and tuples of exact floats
// are read from their storage: converting an exact float runs no Python code,
// so nothing can change the sequence under the loop.
//
// Result builders that create many containers (lists of rows, tuples of
// records) pause the cyclic garbage collector while they fill the result
// (GcPause): none of the new objects can be garbage yet, and a collection
// every 700 new containers would traverse the whole partial result again.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "zerin/native/astrology.hpp"
#include "zerin/native/evaluators.hpp"
#include "zerin/native/geometry.hpp"
#include "zerin/native/kernels.hpp"
#include "zerin/native/penumbral.hpp"
#include "zerin/native/planetary.hpp"
#include "zerin/native/timescales.hpp"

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

// len(obj) with the Python error passed through when obj has no length.
inline std::size_t sequence_length(py::handle obj) {
    const Py_ssize_t n = PyObject_Length(obj.ptr());
    if (n < 0) {
        throw py::error_already_set();
    }
    return static_cast<std::size_t>(n);
}

// The most items reserved on the word of a sequence's __len__ alone. A
// length can lie (2**62, or 10**9 for a sequence that raises at its first
// item): reserving it would fail with std::length_error or std::bad_alloc,
// or commit gigabytes, before a single item is read. Past this bound the
// vector grows as items arrive, so memory follows what is really read.
constexpr std::size_t kMaxReserveFromLength = std::size_t{1} << 16;

// Reserve room for n items of per_item values each, at most
// kMaxReserveFromLength values (the product saturates instead of wrapping).
template <typename T>
void reserve_from_length(std::vector<T>& out, std::size_t n, std::size_t per_item = 1) {
    const std::size_t values =
        per_item != 0 && n > kMaxReserveFromLength / per_item ? kMaxReserveFromLength : n * per_item;
    out.reserve(std::min(values, kMaxReserveFromLength));
}

}  // namespace zerin::native::binding

namespace pybind11::detail {

// pybind11's list caster, used for every std::vector parameter, reserves
// len(seq) before it reads an item, so a lying __len__ fails with
// std::length_error or std::bad_alloc, or commits gigabytes. This caster
// reads the same way (a sequence, or any iterable but a str or bytes through
// tuple(), when conversion is allowed) and reserves at most
// kMaxReserveFromLength items; the vector grows as items arrive.
template <typename Vector, typename Value>
struct bounded_list_caster : list_caster<Vector, Value> {
    bool load(handle src, bool convert) {
        if (!object_is_convertible_to_std_vector(src)) return false;
        if (isinstance<sequence>(src)) return read(src, convert);
        if (!convert) return false;
        return read(tuple(reinterpret_borrow<iterable>(src)), convert);
    }

private:
    bool read(handle seq, bool convert) {
        this->value.clear();
        zerin::native::binding::reserve_from_length(this->value,
                                                    reinterpret_borrow<sequence>(seq).size());
        for (const auto& item : seq) {
            make_caster<Value> conv;
            if (!conv.load(item, convert)) return false;
            this->value.push_back(cast_op<Value&&>(std::move(conv)));
        }
        return true;
    }
};

template <>
struct type_caster<std::vector<double>> : bounded_list_caster<std::vector<double>, double> {};
template <>
struct type_caster<std::vector<std::int32_t>>
    : bounded_list_caster<std::vector<std::int32_t>, std::int32_t> {};
template <>
struct type_caster<std::vector<std::uint64_t>>
    : bounded_list_caster<std::vector<std::uint64_t>, std::uint64_t> {};
template <>
struct type_caster<std::vector<std::string>>
    : bounded_list_caster<std::vector<std::string>, std::string> {};

}  // namespace pybind11::detail

namespace zerin::native::binding {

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

// A double from a Python float (read directly when exact) or any object the
// binding layer's float conversion accepts.
inline double as_double(py::handle value) {
    if (PyFloat_CheckExact(value.ptr())) {
        return PyFloat_AS_DOUBLE(value.ptr());
    }
    return value.cast<double>();
}

// The callable held by the copies of a PyFunctionOfFloat: one reference,
// dropped under the interpreter lock when the last copy goes.
std::shared_ptr<py::object> share_callable(py::object callable);

// callable(x) as a new reference; the lock must be held. A Python exception
// raised by the callable is thrown as py::error_already_set.
py::object call_with_float(const py::object& callable, double x);

// A Python callable taking a float, as a copyable native function object
// returning Result: double (PyScalarFunction) or a bound value class such as
// Vec3. Each call takes the interpreter lock, calls the callable, converts its
// result (a double with as_double, the binding layer's float conversion; any
// other type with the binding layer's cast) and lets the lock go again. A
// Python exception raised by the callable propagates as
// py::error_already_set, which the binding layer turns back into the same
// Python exception; a result that does not convert fails with the binding
// layer's cast error (RuntimeError "Unable to cast ..."), as an item of a
// float sequence does. Copies share one reference to the callable, so copying
// never touches a Python reference count. Safe to call and copy with or
// without the lock held.
template <typename Result>
class PyFunctionOfFloat {
public:
    explicit PyFunctionOfFloat(py::object callable)
        : callable_(share_callable(std::move(callable))) {}

    Result operator()(double x) const {
        py::gil_scoped_acquire locked;
        const py::object result = call_with_float(*callable_, x);
        if constexpr (std::is_same_v<Result, double>) {
            return as_double(result);
        } else {
            return result.cast<Result>();
        }
    }

private:
    std::shared_ptr<py::object> callable_;
};

using PyScalarFunction = PyFunctionOfFloat<double>;

// obj[i] converted by the binding layer (pybind11's cast; a failure is its
// cast error, a RuntimeError). 32-bit ints follow as_int32; exact floats
// are read directly.
template <typename T>
T item_as(py::handle obj, std::size_t i) {
    if constexpr (std::is_same_v<T, std::int32_t>) {
        return as_int32(sequence_item(obj, i));
    } else if constexpr (std::is_same_v<T, double>) {
        return as_double(sequence_item(obj, i));
    } else {
        return sequence_item(obj, i).cast<T>();
    }
}

// Items of a sequence whose length n has just been measured. A tuple holding
// exactly n items is read in place: it cannot change while its items convert.
// Anything else, lists included, is read item by item with a new reference
// each, because converting an item may run Python code (__index__, __float__)
// that mutates a list, and a sequence's __len__ may disagree with its storage.
class MeasuredItems {
public:
    MeasuredItems(py::handle seq, std::size_t n)
        : seq_(seq),
          in_place_(PyTuple_Check(seq.ptr()) && PyTuple_GET_SIZE(seq.ptr()) == static_cast<Py_ssize_t>(n)) {}

    std::int32_t int32(std::size_t i) const {
        return in_place_ ? as_int32(PyTuple_GET_ITEM(seq_.ptr(), static_cast<Py_ssize_t>(i)))
                         : item_as<std::int32_t>(seq_, i);
    }
    double real(std::size_t i) const {
        return in_place_ ? as_double(PyTuple_GET_ITEM(seq_.ptr(), static_cast<Py_ssize_t>(i)))
                         : item_as<double>(seq_, i);
    }

private:
    py::handle seq_;
    bool in_place_;
};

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

// Pauses the cyclic garbage collector for the life of the guard when the
// result about to be built holds at least kGcPauseMinContainers containers
// and the collector is enabled; restores it on every exit, exceptions
// included. A collector that was disabled stays disabled, and nested guards
// leave the state to the outermost one. Only with the interpreter lock held.
class GcPause {
public:
    static constexpr std::size_t kGcPauseMinContainers = 1024;

    explicit GcPause(std::size_t containers)
        : resume_(containers >= kGcPauseMinContainers && PyGC_Disable() != 0) {}
    ~GcPause() {
        if (resume_) {
            PyGC_Enable();
        }
    }
    GcPause(const GcPause&) = delete;
    GcPause& operator=(const GcPause&) = delete;

private:
    bool resume_;
};

// A new reference from a builder result: a py::object (released) or a
// PyObject* already owned. Null means a Python error is set.
inline PyObject* owned_item(py::object&& item) { return item.release().ptr(); }
inline PyObject* owned_item(PyObject* item) { return item; }

// A list or tuple of n items, item(i) building the i-th; the collector is
// paused (GcPause) when the items are containers and there are many of them.
template <typename Sequence, typename Item>
Sequence sequence_of(std::size_t n, Item&& item, bool items_are_containers) {
    static_assert(std::is_same_v<Sequence, py::list> || std::is_same_v<Sequence, py::tuple>);
    const GcPause pause(items_are_containers ? n : 0);
    Sequence out(n);
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* value = owned_item(item(i));
        if (value == nullptr) {
            throw py::error_already_set();
        }
        if constexpr (std::is_same_v<Sequence, py::list>) {
            PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), value);
        } else {
            PyTuple_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), value);
        }
    }
    return out;
}

template <typename Item>
py::list list_of(std::size_t n, Item&& item, bool items_are_containers = true) {
    return sequence_of<py::list>(n, std::forward<Item>(item), items_are_containers);
}

template <typename Item>
py::tuple tuple_of(std::size_t n, Item&& item, bool items_are_containers = true) {
    return sequence_of<py::tuple>(n, std::forward<Item>(item), items_are_containers);
}

// Python list or tuple of floats from a contiguous range (floats are not
// tracked by the collector: no pause).
template <typename Sequence, typename It>
Sequence floats_of(It first, It last) {
    return sequence_of<Sequence>(
        static_cast<std::size_t>(last - first),
        [first](std::size_t i) { return PyFloat_FromDouble(first[static_cast<std::ptrdiff_t>(i)]); },
        false);
}

template <typename It>
py::list to_list(It first, It last) {
    return floats_of<py::list>(first, last);
}

template <typename It>
py::tuple to_tuple(It first, It last) {
    return floats_of<py::tuple>(first, last);
}

// A list with one list of floats per row (each row a container of doubles).
template <typename Rows>
py::list rows_to_list(const Rows& rows) {
    return list_of(rows.size(), [&rows](std::size_t i) { return to_list(rows[i].begin(), rows[i].end()); });
}

// A list with one list of `width` floats per row of a flat row-major array.
py::list rows_to_list(const std::vector<double>& flat, std::size_t width);

// A sequence-of-float parameter: converted exactly as std::vector<double>
// (any sequence except str and bytes, items as floats, empty allowed; what
// does not convert fails overload resolution), with the buffer fast path for
// a one-dimensional C-contiguous float64 buffer and the exact-list path.
struct FloatSequence {
    std::vector<double> values;
};

// The buffer fast path of FloatSequence: true with `out` filled when obj is a
// one-dimensional C-contiguous float64 buffer or an exact list or tuple of
// exact floats; false (no Python error set, `out` unspecified) otherwise.
bool read_float_sequence_fast(py::handle obj, std::vector<double>& out);

// ---- kernels ----

// The segment key of a spec or request whose length n (3, 4 or 5) is already
// known: its first three items as 32-bit ints, in order.
SegmentKey read_segment_key(py::handle item, std::size_t n);

// Every item of an iterable, measured (3 items, else std::runtime_error
// `length_message`) and converted in order.
std::vector<SegmentKey> read_segment_specs(py::handle specs, const char* length_message);

// (start_i, end_i, data_type, jd[, jd2]) requests, in order.
std::vector<SegmentRequest> read_segment_requests(py::handle requests);

// {body name: iterable of specs}, in the dictionary's order, read from a
// snapshot of its items; each route item is made a tuple first and must hold
// 3 items ("body segment spec must be a 3-tuple").
BodyRoutes read_body_routes(const py::dict& specs);

// {"locidw", "locfmt", "nd", "ni", "fward", "bward", "free", "little_endian",
//  "summaries": [{"name": bytes, "descriptor": (ND floats..., NI ints...)}]}
py::dict daf_catalog_to_dict(const DafCatalog& catalog);

// The read_daf_catalog dict without the summary chain pointers ("fward",
// "bward", "free"): the catalog of a PCK handle.
py::dict pck_catalog_to_dict(const DafCatalog& catalog);

// (values list, derivatives list) of a Chebyshev evaluation.
py::tuple values_and_rates(const std::vector<double>& values, const std::vector<double>& derivatives);

// One record of `components` rows of n coefficients, row after row, as a
// tuple of component tuples of floats.
py::tuple record_to_tuple(const double* record, std::size_t components, std::size_t n);

// `count` consecutive records of a flat array, each as record_to_tuple gives it.
template <typename Sequence = py::tuple>
Sequence records_to_python(const double* records, std::size_t count, std::size_t components, std::size_t n) {
    return sequence_of<Sequence>(
        count, [=](std::size_t r) { return record_to_tuple(records + r * components * n, components, n); }, true);
}

// {"init", "intlen", "record_count", "component_count", "coefficient_count",
//  "coefficients": list of records as record_to_tuple gives them}
py::dict chebyshev_payload_to_dict(const ChebyshevPayload& payload);

// {"epochs_jd": tuple of floats, "states": list of six tuples of floats (x, y,
//  z, vx, vy, vz rows), "window_size": int}
py::dict type13_payload_to_dict(const Type13Payload& payload);

// (position list, velocity list) of a state.
py::tuple position_velocity_tuple(const PositionVelocity& pv);

// One (name, longitude, latitude, distance, speed, retrograde) tuple per body.
py::list planetary_rows_to_list(const std::vector<PlanetaryPosition>& rows);

// ---- timescales ----

// Nutation series rows [sin_coefficient, cos_coefficient, multiplier, ...]
// with 1 to 14 integer multipliers each.
std::vector<NutationTerm> read_nutation_rows(py::handle rows);

// ---- astrology ----

// A speculum point from a NativeSpeculumPoint (copied unchanged) or from any
// object with attributes: `ra`, `dec` and `ha` are required (a missing
// attribute or a value that is not a number raises its Python error);
// `name` (as str()), `dsa`, `nsa`, `upper` (truth value) and `f` are read when
// present and not None, otherwise left at their defaults; `is_eastern` is
// read as a truth value when present, otherwise taken as ha < 0.
NativeSpeculumPoint read_speculum_point(py::handle obj);

// Every item of a sequence of points, read as above, before any arithmetic.
std::vector<NativeSpeculumPoint> read_speculum_points(py::handle seq);

// (direct, converse) as a tuple of floats.
inline py::tuple arc_pair_tuple(const ArcPair& p) { return py::make_tuple(p[0], p[1]); }

// A row-major n x n matrix of pairs as a list of n lists of n tuples.
py::list arc_pair_matrix(const std::vector<ArcPair>& pairs, std::size_t n);

// Components as a list of (harmonic, amplitude, phase_deg) tuples.
py::list component_list(const HarmonicComponent* first, std::size_t count);

// Components given as (harmonic, amplitude, phase_deg) tuples.
std::vector<HarmonicComponent> components_from_tuples(
    const std::vector<std::tuple<std::int32_t, double, double>>& tuples);

// The seven local angles in the order ARMC, true obliquity, nutation in
// longitude, MC, ASC, Vertex, East Point.
inline py::tuple local_angles_tuple(const LocalAngles& a) {
    return py::make_tuple(a.armc, a.true_obliquity, a.nutation_longitude, a.mc, a.asc, a.vertex, a.east_point);
}

// ---- lola ----

// A sequence of floats (or int32s) where an empty sequence is an empty
// array; a non-empty one is read by read_doubles (read_int32s).
std::vector<double> read_doubles_or_empty(py::handle seq, const std::string& label);
std::vector<std::int32_t> read_int32s_or_empty(py::handle seq, const std::string& label);

// Python list of ints from a contiguous range of integers.
template <typename It>
py::list to_int_list(It first, It last) {
    return list_of(
        static_cast<std::size_t>(last - first),
        [first](std::size_t i) {
            const auto v = first[static_cast<std::ptrdiff_t>(i)];
            if constexpr (std::is_signed_v<decltype(v)>) {
                return PyLong_FromLongLong(static_cast<long long>(v));
            } else {
                return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v));
            }
        },
        false);
}

// A tuple of three lists of floats.
template <typename Arrays>
py::tuple three_lists(const Arrays& a) {
    return py::make_tuple(to_list(a[0].begin(), a[0].end()), to_list(a[1].begin(), a[1].end()),
                          to_list(a[2].begin(), a[2].end()));
}

// ---- penumbral ----

// A ShadowRow from its 8 numbers: P (0-2), A (3-5), L (6), T (7).
ShadowRow shadow_row_from(const std::array<double, 8>& v);
std::vector<ShadowRow> shadow_rows_from(const std::vector<std::array<double, 8>>& rows);

// A PenumbralGeometry from its 15 numbers: P (0-2), A (3-5), the Moon's axial
// coordinate (6), L (7), T (8), U (9-11), V (12-14). The native record keeps
// the ShadowRow order (L and T after A), so indices 6-8 are reordered here.
PenumbralGeometry penumbral_geometry_from(const std::array<double, 15>& v);

// (list of the 7 numbers value_lo ... radius, centered).
py::tuple centered_differential_pair(const CenteredDifferential& r);

py::list penumbral_candidate_xyz(const PenumbralEnvelopeCandidate& c);

inline Vec3 vec3_from(const std::array<double, 3>& v) { return Vec3{v[0], v[1], v[2]}; }

// ---- search ----

// A Python callable taking a float and returning a Vec3 (positions for the
// light time), with the lock and exception rules of PyFunctionOfFloat.
using PyVec3Function = PyFunctionOfFloat<Vec3>;

// The evaluator behind an evaluator argument; None (an empty pointer) throws
// std::invalid_argument "<operation>: <role> evaluator must not be None".
IEvaluator& required_evaluator(const std::shared_ptr<IEvaluator>& evaluator, const char* operation,
                               const char* role);

// ---- geometry ----

// (longitude, latitude, distance) as a tuple of floats.
py::tuple spherical_tuple(const SphericalTriple& s);

// (first, second) angles as a tuple of floats.
py::tuple angle_pair_tuple(const AnglePair& a);

}  // namespace zerin::native::binding

namespace pybind11::detail {

// FloatSequence converts as std::vector<double> does, and shows the same
// signature text.
template <>
struct type_caster<zerin::native::binding::FloatSequence> {
    using VectorCaster = make_caster<std::vector<double>>;
    PYBIND11_TYPE_CASTER(zerin::native::binding::FloatSequence, VectorCaster::name);

    bool load(handle src, bool convert) {
        if (zerin::native::binding::read_float_sequence_fast(src, value.values)) {
            return true;
        }
        VectorCaster items;
        if (!items.load(src, convert)) {
            return false;
        }
        value.values = cast_op<std::vector<double>&&>(std::move(items));
        return true;
    }

    static handle cast(const zerin::native::binding::FloatSequence& src, return_value_policy policy,
                       handle parent) {
        return VectorCaster::cast(src.values, policy, parent);
    }
};

}  // namespace pybind11::detail
