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
// object, strided and non-native-order buffers included, is read item by item,
// with the same messages. Exact lists and tuples of exact floats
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
#include <initializer_list>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "zerin/native/evaluators/evaluator.hpp"
#include "zerin/native/geometry.hpp"
#include "zerin/native/geometry/cancellation.hpp"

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

// ---- buffers (PEP 3118) ----

// The element type of a buffer read or written in place.
enum class Element { other, float64, int32, int64 };

// A C-contiguous buffer exported by an object (PEP 3118), released when the
// view goes out of scope (the lock must be held then). An object that exports
// no buffer, or only a strided one (or a read-only one when `writable`), gives
// an empty view and leaves no Python error set.
class ContiguousBuffer {
public:
    explicit ContiguousBuffer(py::handle obj, bool writable = false);
    ~ContiguousBuffer() {
        if (held_) {
            PyBuffer_Release(&view_);
        }
    }
    ContiguousBuffer(const ContiguousBuffer&) = delete;
    ContiguousBuffer& operator=(const ContiguousBuffer&) = delete;

    bool held() const { return held_; }
    bool readonly() const { return view_.readonly != 0; }
    int ndim() const { return view_.ndim; }

    // The element type when the buffer has `ndim` dimensions and native-order
    // float64, int32 or int64 items; Element::other otherwise (no buffer
    // included).
    Element element(int ndim) const;

    std::size_t extent(int axis) const { return static_cast<std::size_t>(view_.shape[axis]); }
    const unsigned char* bytes() const { return static_cast<const unsigned char*>(view_.buf); }
    unsigned char* writable_bytes() const { return static_cast<unsigned char*>(view_.buf); }
    std::size_t byte_count() const { return static_cast<std::size_t>(view_.len); }

    // The float64 items, row-major; the buffer may be unaligned.
    void copy_doubles(std::vector<double>& out, std::size_t count) const;

    // "float64 of shape (2, 3)", "read-only", ...: what the buffer is, for
    // error messages.
    std::string describe() const;

private:
    Py_buffer view_{};
    bool held_ = false;
};

// The `out` argument of a call that writes its result into the caller's
// buffer: a writable, C-contiguous, native-order buffer of float64 (or int64)
// items with exactly the result's shape. Anything else is refused before any
// work with std::invalid_argument (ValueError)
//   "<function>: out must be a writable C-contiguous float64 buffer of shape (n, 6); got ..."
// and nothing is written to it. The buffer stays exported (NumPy cannot
// resize the array) until the OutBuffer is destroyed, which needs the lock.
// Items are written through data(); the pointer may be used without the lock.
class OutBuffer {
public:
    // argument: the keyword the message names ("out", "frames_out", ...).
    OutBuffer(py::handle out, std::initializer_list<std::size_t> shape, const char* function,
              Element element = Element::float64, const char* argument = "out");
    OutBuffer(py::handle out, const std::vector<std::size_t>& shape, const char* function,
              Element element = Element::float64, const char* argument = "out");

    // The items, row-major (aligned: NumPy, array.array and memoryview
    // exports of float64/int64 data are 8-byte aligned; checked).
    double* doubles() const { return reinterpret_cast<double*>(buffer_.writable_bytes()); }
    std::int64_t* int64s() const { return reinterpret_cast<std::int64_t*>(buffer_.writable_bytes()); }
    // The caller's object, returned by the call.
    py::object object() const { return py::reinterpret_borrow<py::object>(object_); }
    // True when the two buffers' memory overlaps (neither empty).
    bool overlaps(const OutBuffer& other) const;

private:
    py::object object_;
    ContiguousBuffer buffer_;
};

// ValueError "<function>: <first> and <second> must not share memory" when
// two output buffers of one call overlap (each would overwrite the other).
void refuse_shared_outputs(const OutBuffer& first, const char* first_name, const OutBuffer& second,
                           const char* second_name, const char* function);

// A new NumPy array (numpy.empty) of the given shape and element type, for
// the array forms called without out=. NumPy is imported on first use; without
// it the call fails with ImportError naming out= as the alternative.
py::object new_array(const std::vector<std::size_t>& shape, Element element = Element::float64);

// The caller's out buffer, validated as OutBuffer does, or a new NumPy array
// of that shape when out is None.
OutBuffer out_or_new(const py::object& out, const std::vector<std::size_t>& shape, const char* function,
                     Element element = Element::float64, const char* argument = "out");

// An argument of an array form: any object exporting a buffer of at least one
// dimension (NumPy arrays, array.array, memoryview), except bytes and
// bytearray. Zero-dimensional buffers (NumPy scalars) and everything else fail
// overload resolution, so they reach the scalar overload registered before.
struct ArrayArg {
    py::object obj;
};

// ---- inputs read in place ----

// The items of an input argument, read in place from a C-contiguous, aligned,
// native-order buffer of T (try_in_place: NumPy arrays, array.array,
// memoryview) or held in a vector otherwise (assign). Hold it with the lock;
// data() may be read without the lock while it lives. Before a call writes an
// out= buffer, copy_if_overlaps copies an input that shares memory with it, so
// that no item is read after the call has overwritten it.
template <typename T>
class InputArray {
public:
    // True, with the buffer held, when obj exports a C-contiguous buffer of
    // `ndim` dimensions, element type `element` and alignment of T.
    bool try_in_place(py::handle obj, int ndim, Element element) {
        auto view = std::make_unique<ContiguousBuffer>(obj);
        if (view->element(ndim) != element ||
            reinterpret_cast<std::uintptr_t>(view->bytes()) % alignof(T) != 0) {
            return false;
        }
        shape_.clear();
        size_ = 1;
        for (int axis = 0; axis < ndim; ++axis) {
            shape_.push_back(view->extent(axis));
            size_ *= view->extent(axis);
        }
        data_ = reinterpret_cast<const T*>(view->bytes());
        view_ = std::move(view);
        return true;
    }
    void assign(std::vector<T> values) {
        view_.reset();
        copy_ = std::move(values);
        data_ = copy_.data();
        size_ = copy_.size();
        shape_.assign(1, size_);
    }
    void copy_if_overlaps(const void* begin, std::size_t bytes) {
        // Compared as addresses: pointers into different objects have no
        // order in C++.
        const auto a = reinterpret_cast<std::uintptr_t>(begin);
        const auto b = reinterpret_cast<std::uintptr_t>(data_);
        if (view_ && bytes != 0 && size_ != 0 && b < a + bytes && a < b + size_ * sizeof(T)) {
            const std::vector<std::size_t> shape = shape_;
            assign(std::vector<T>(data_, data_ + size_));
            shape_ = shape;
        }
    }

    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    const std::vector<std::size_t>& shape() const { return shape_; }

private:
    std::unique_ptr<ContiguousBuffer> view_;
    std::vector<T> copy_;
    const T* data_ = nullptr;
    std::size_t size_ = 0;
    std::vector<std::size_t> shape_;
};

// Whether an input sequence may be empty.
enum class EmptyInput { allowed, refused };

// A one-dimensional float64 (int32) input argument: read in place from a
// C-contiguous, aligned, native-order buffer of that type, otherwise copied by
// read_doubles (read_int32s) with their messages. With EmptyInput::refused an
// empty one raises std::runtime_error "<label> cannot be empty", in place or
// not; with EmptyInput::allowed any empty sequence gives an empty array.
InputArray<double> read_doubles_input(py::handle seq, const std::string& label, EmptyInput empty);
InputArray<std::int32_t> read_int32s_input(py::handle seq, const std::string& label, EmptyInput empty);

// The array argument of an array form: a one-dimensional float64 array read
// in place when it is C-contiguous and native-order (copied once when it is not
// 8-byte aligned). Anything else raises ValueError "<function>: <name> must be
// a one-dimensional C-contiguous float64 array; got ...". Hold it with the
// lock; data() may be read without the lock while it lives.
class FloatColumn : public InputArray<double> {
public:
    FloatColumn(const ArrayArg& arg, const char* function, const char* name);
};

// A sequence-of-float parameter converted exactly as FloatSequence, but read
// in place (no copy) when it is a one-dimensional C-contiguous aligned
// float64 buffer.
struct FloatArray {
    InputArray<double> items;
};

// A one-dimensional int32 or int64 array as ints, each checked to fit:
// ValueError "<function>: <name> must be a one-dimensional C-contiguous int32
// or int64 array; got ..." or "<function>: <name> value out of range".
std::vector<int> read_int_column(const ArrayArg& arg, const char* function, const char* name);

// "(3, 5)" or "(4,)": a shape as Python prints it.
std::string shape_text(const std::vector<std::size_t>& shape);

// ---- long calls: release the lock, stop on Ctrl-C ----

// The cancellation check of a long call made from the main thread: once per
// poll interval (about 20 ms) it takes the lock briefly and runs the
// interpreter's signal handlers (PyErr_CheckSignals). When a handler raises
// (the default SIGINT handler raises KeyboardInterrupt), the error is kept and
// the work stops with OperationCancelled; the error is raised again once the
// lock is back.
class PythonSignalCheck final : public CancellationCheck {
public:
    void check() override;
    [[noreturn]] void raise_pending();

private:
    std::unique_ptr<py::error_already_set> error_;
};

// True on the interpreter's main thread, the one thread that runs signal
// handlers.
bool on_main_thread();

// without_gil for a call that may run long: on the main thread, f runs with a
// PythonSignalCheck installed, so that Ctrl-C stops it within about 20 ms of
// its next cancellation point and raises KeyboardInterrupt (after the lock is
// back; no partial result). On other threads it is without_gil.
template <typename F>
decltype(auto) without_gil_interruptible(F&& f) {
    if (!on_main_thread()) {
        return without_gil(std::forward<F>(f));
    }
    PythonSignalCheck signals;
    try {
        release_gil unlocked;
        const ScopedCancellation installed(signals);
        return std::forward<F>(f)();
    } catch (const OperationCancelled&) {
        signals.raise_pending();
    }
}

// The array form of a per-instant function f(double) -> double: reads `values`
// (a one-dimensional float64 array) in place and writes f of each element
// into `out` (or a new NumPy array when out is None), shape (n,), with the lock
// released and Ctrl-C honoured. Each element equals the scalar call bit for
// bit. Returns the array written.
template <typename F>
py::object map_array(const char* function, const char* name, const ArrayArg& values, const py::object& out,
                     F f) {
    const FloatColumn in(values, function, name);
    const OutBuffer result = out_or_new(out, {in.size()}, function);
    double* target = result.doubles();
    without_gil_interruptible([&] { map_values(in.data(), in.size(), target, f); });
    return result.object();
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
        // Building millions of items takes seconds: let Ctrl-C (and any other
        // signal handler) run every 256 items, and at the start of every
        // nested row; a handler that raises stops the build, and the partial
        // result is dropped. Without a pending signal the check is one load.
        if ((i & 255U) == 0 && PyErr_CheckSignals() != 0) {
            throw py::error_already_set();
        }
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

// ---- evaluator arguments, Python callables, small builders ----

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

inline Vec3 vec3_from(const std::array<double, 3>& v) { return Vec3{v[0], v[1], v[2]}; }


// A Python callable taking a float and returning a Vec3 (positions for the
// light time), with the lock and exception rules of PyFunctionOfFloat.
using PyVec3Function = PyFunctionOfFloat<Vec3>;

// The evaluator behind an evaluator argument; None (an empty pointer) throws
// std::invalid_argument "<operation>: <role> evaluator must not be None".
IEvaluator& required_evaluator(const std::shared_ptr<IEvaluator>& evaluator, const char* operation,
                               const char* role);

// ---- reprs of record classes ----

// The fields a record's repr shows: (keyword, attribute) pairs, one per
// property of the class (read from its __dict__, so in definition order). The
// keyword is the attribute's name unless `keywords` maps the attribute to the
// constructor's name for it ({attribute, keyword}), so that the repr of a class
// Python can construct evaluates back to an equal object.
using RecordFields = std::vector<std::pair<std::string, std::string>>;
RecordFields record_fields(py::handle cls,
                           std::initializer_list<std::pair<const char*, const char*>> keywords = {});

// "Name(keyword=repr(value), ...)": the class name of `self` and each field
// with Python's repr (floats round-trip).
std::string record_repr(py::handle self, const RecordFields& fields);

// Gives a bound record class its __repr__; call it once every property is
// defined.
template <typename Class>
Class& def_record_repr(Class& cls, std::initializer_list<std::pair<const char*, const char*>> keywords = {}) {
    cls.def("__repr__", [fields = record_fields(cls, keywords)](const py::object& self) {
        return record_repr(self, fields);
    });
    return cls;
}

}  // namespace zerin::native::binding

namespace pybind11::detail {

template <>
struct type_caster<zerin::native::binding::ArrayArg> {
    PYBIND11_TYPE_CASTER(zerin::native::binding::ArrayArg, const_name("collections.abc.Buffer"));

    bool load(handle src, bool /*convert*/) {
        if (PyBytes_Check(src.ptr()) || PyByteArray_Check(src.ptr()) || PyObject_CheckBuffer(src.ptr()) == 0) {
            return false;
        }
        Py_buffer view{};
        if (PyObject_GetBuffer(src.ptr(), &view, PyBUF_ND) != 0) {
            PyErr_Clear();
            // Strided exports still select the array form, which then names
            // the layout it needs.
            value.obj = reinterpret_borrow<object>(src);
            return true;
        }
        const int ndim = view.ndim;
        PyBuffer_Release(&view);
        if (ndim < 1) {
            return false;
        }
        value.obj = reinterpret_borrow<object>(src);
        return true;
    }

    static handle cast(const zerin::native::binding::ArrayArg& src, return_value_policy, handle) {
        return src.obj.inc_ref();
    }
};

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

// FloatArray: FloatSequence's conversion and signature text, read in place
// when possible.
template <>
struct type_caster<zerin::native::binding::FloatArray> {
    using SequenceCaster = make_caster<zerin::native::binding::FloatSequence>;
    PYBIND11_TYPE_CASTER(zerin::native::binding::FloatArray, SequenceCaster::name);

    bool load(handle src, bool convert) {
        using zerin::native::binding::Element;
        if (value.items.try_in_place(src, 1, Element::float64)) {
            return true;
        }
        SequenceCaster sequence;
        if (!sequence.load(src, convert)) {
            return false;
        }
        value.items.assign(std::move(cast_op<zerin::native::binding::FloatSequence&>(sequence).values));
        return true;
    }

    static handle cast(const zerin::native::binding::FloatArray& src, return_value_policy policy,
                       handle parent) {
        const double* first = src.items.data();
        return make_caster<std::vector<double>>::cast(
            std::vector<double>(first, first + src.items.size()), policy, parent);
    }
};

}  // namespace pybind11::detail
