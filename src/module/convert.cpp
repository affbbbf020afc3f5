// Readers of Python input and builders of Python results shared by the
// binding files.
#include "convert.hpp"

#include <pybind11/gil_safe_call_once.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zerin::native::binding {

// ---- buffers ----

ContiguousBuffer::ContiguousBuffer(py::handle obj, bool writable) {
    // An object with no buffer interface leaves held_ false. element() then reports
    // Element::other, describe() says there is no buffer, and no Python error is set.
    if (PyObject_CheckBuffer(obj.ptr()) == 0) {
        return;
    }
    // PyBUF_C_CONTIGUOUS makes the exporter refuse strided layouts instead of copying them.
    // PyBUF_FORMAT is needed so that element() can read the item's type code.
    const int flags = PyBUF_C_CONTIGUOUS | PyBUF_FORMAT | (writable ? PyBUF_WRITABLE : 0);
    if (PyObject_GetBuffer(obj.ptr(), &view_, flags) != 0) {
        // A refused export (strided, or read-only when writable is asked) sets a Python error.
        // Clearing it keeps the empty view silent, so callers can fall back to item-by-item
        // reading or report their own message.
        PyErr_Clear();
        return;
    }
    held_ = true;
}

// Example: format "<d" with itemsize 8 on a little-endian host drops its prefix and gives float64.
// A ">d" there keeps the '>', fails the one-character test below, and gives other.
Element ContiguousBuffer::element(int ndim) const {
    if (!held_ || view_.ndim != ndim || view_.shape == nullptr || view_.format == nullptr) {
        return Element::other;
    }
    const char* f = view_.format;
    // '@' and '=' are native order; '<' is native on a little-endian host.
    if (*f == '@' || *f == '=' || (PY_LITTLE_ENDIAN && *f == '<')) {
        ++f;
    }
    // Only a single type code may follow the optional prefix. An empty format or a struct format
    // such as "dd" gives other.
    if (f[0] == '\0' || f[1] != '\0') {
        return Element::other;
    }
    if (f[0] == 'd' && view_.itemsize == 8) {
        return Element::float64;
    }
    // Integer codes are classified by item size rather than by letter, because 'l' is 4 bytes on
    // some platforms and 8 on others. An 8-byte 'l' and an 8-byte 'q' both give int64; a 2-byte
    // integer gives other.
    if (f[0] == 'i' || f[0] == 'l' || f[0] == 'q') {
        if (view_.itemsize == 4) {
            return Element::int32;
        }
        if (view_.itemsize == 8) {
            return Element::int64;
        }
    }
    return Element::other;
}

// memcpy rather than a pointer cast, because the source may be unaligned. The caller must pass a
// count no larger than the buffer's item count.
void ContiguousBuffer::copy_doubles(std::vector<double>& out, std::size_t count) const {
    out.resize(count);
    if (count != 0) {
        std::memcpy(out.data(), bytes(), count * sizeof(double));
    }
}

// Example: a held two-dimensional float64 buffer of extents 2 and 3 gives "float64 of shape (2,
// 3)". An unrecognised format is named as it stands, or as "B" when the exporter gave none.
std::string ContiguousBuffer::describe() const {
    if (!held_) {
        return "no C-contiguous buffer";
    }
    std::vector<std::size_t> shape;
    for (int axis = 0; axis < view_.ndim; ++axis) {
        shape.push_back(static_cast<std::size_t>(view_.shape[axis]));
    }
    std::string kind;
    switch (element(view_.ndim)) {
        case Element::float64: kind = "float64"; break;
        case Element::int32: kind = "int32"; break;
        case Element::int64: kind = "int64"; break;
        case Element::other:
            kind = std::string("format '") + (view_.format != nullptr ? view_.format : "B") + "'";
            break;
    }
    return kind + " of shape " + shape_text(shape);
}

// Example: {4} gives "(4,)" with the trailing comma Python prints for a one-item tuple, {3, 5}
// gives "(3, 5)", and an empty shape gives "()".
std::string shape_text(const std::vector<std::size_t>& shape) {
    std::string text = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(shape[i]);
    }
    return text + (shape.size() == 1 ? ",)" : ")");
}

OutBuffer::OutBuffer(py::handle out, std::initializer_list<std::size_t> shape, const char* function,
                     Element element, const char* argument)
    : OutBuffer(out, std::vector<std::size_t>(shape), function, element, argument) {}

OutBuffer::OutBuffer(py::handle out, const std::vector<std::size_t>& shape, const char* function,
                     Element element, const char* argument)
    : object_(py::reinterpret_borrow<py::object>(out)), buffer_(out, true) {
    const int ndim = static_cast<int>(shape.size());
    // Element type, each extent and alignment are all checked before anything is written. A shape
    // of (n, 6) against an (n, 3) array fails on axis 1.
    bool matches = buffer_.held() && buffer_.element(ndim) == element;
    for (int axis = 0; matches && axis < ndim; ++axis) {
        matches = buffer_.extent(axis) == shape[static_cast<std::size_t>(axis)];
    }
    // doubles() and int64s() reinterpret the raw pointer, so a misaligned start address is refused
    // rather than written through.
    if (matches && (reinterpret_cast<std::uintptr_t>(buffer_.bytes()) % alignof(double)) != 0) {
        matches = false;
    }
    if (!matches) {
        std::string got;
        if (buffer_.held()) {
            got = buffer_.describe();
            if (buffer_.element(ndim) == element &&
                (reinterpret_cast<std::uintptr_t>(buffer_.bytes()) % alignof(double)) != 0) {
                got += ", not 8-byte aligned";
            }
        } else {
            // A second, read-only request separates "a read-only buffer" from an object with no
            // C-contiguous buffer at all, which makes the "got" text more exact.
            const ContiguousBuffer readable(out);
            got = readable.held() ? "a read-only buffer" : "no writable C-contiguous buffer";
        }
        // Example: "f: out must be a writable C-contiguous float64 buffer of shape (4,); got int64
        // of shape (4,)".
        throw std::invalid_argument(std::string(function) + ": " + argument + " must be a writable C-contiguous " +
                                    (element == Element::int64 ? "int64" : "float64") + " buffer of shape " +
                                    shape_text(shape) + "; got " + got);
    }
}

// Half-open byte ranges [a, a+a_bytes) and [b, b+b_bytes) are tested. Example: a=1000 with 48
// bytes and b=1040 with 16 bytes overlap, since 1000 < 1056 and 1040 < 1048. A zero-length buffer
// never overlaps anything.
bool OutBuffer::overlaps(const OutBuffer& other) const {
    // Compared as addresses: pointers into different objects have no order in C++.
    const auto a = reinterpret_cast<std::uintptr_t>(buffer_.bytes());
    const auto b = reinterpret_cast<std::uintptr_t>(other.buffer_.bytes());
    const std::size_t a_bytes = buffer_.byte_count();
    const std::size_t b_bytes = other.buffer_.byte_count();
    return a_bytes != 0 && b_bytes != 0 && a < b + b_bytes && b < a + a_bytes;
}

void refuse_shared_outputs(const OutBuffer& first, const char* first_name, const OutBuffer& second,
                           const char* second_name, const char* function) {
    if (first.overlaps(second)) {
        throw std::invalid_argument(std::string(function) + ": " + first_name + " and " + second_name +
                                    " must not share memory");
    }
}

py::object new_array(const std::vector<std::size_t>& shape, Element element) {
    py::object numpy;
    try {
        numpy = py::module_::import("numpy");
    } catch (py::error_already_set& e) {
        // Only ImportError is turned into the out= hint. Any other error raised while importing
        // propagates unchanged.
        if (!e.matches(PyExc_ImportError)) {
            throw;
        }
        throw py::import_error("NumPy is needed to return a new array; install numpy or pass out=");
    }
    py::tuple dims(shape.size());
    for (std::size_t i = 0; i < shape.size(); ++i) {
        dims[i] = py::int_(shape[i]);
    }
    // numpy.empty leaves the items uninitialised, so every caller must write each element before
    // returning the array.
    return numpy.attr("empty")(dims, element == Element::int64 ? "int64" : "float64");
}

OutBuffer out_or_new(const py::object& out, const std::vector<std::size_t>& shape, const char* function,
                     Element element, const char* argument) {
    if (out.is_none()) {
        // The fresh array goes through the same OutBuffer validation. The OutBuffer's own
        // reference (object_) keeps it alive after this local goes out of scope.
        const py::object fresh = new_array(shape, element);
        return OutBuffer(fresh, shape, function, element, argument);
    }
    return OutBuffer(out, shape, function, element, argument);
}

FloatColumn::FloatColumn(const ArrayArg& arg, const char* function, const char* name) {
    // An aligned one-dimensional float64 buffer is used in place with no copy. Otherwise the
    // buffer is queried again to tell a misaligned float64 array (copied) from a wrong one
    // (refused).
    if (try_in_place(arg.obj, 1, Element::float64)) {
        return;
    }
    const ContiguousBuffer buffer(arg.obj);
    // If this test passes, the in-place attempt failed only on alignment. The items are then
    // copied into vector storage, which is aligned for double.
    if (buffer.element(1) != Element::float64) {
        throw std::invalid_argument(std::string(function) + ": " + name +
                                    " must be a one-dimensional C-contiguous float64 array; got " +
                                    buffer.describe());
    }
    std::vector<double> aligned;
    buffer.copy_doubles(aligned, buffer.extent(0));
    assign(std::move(aligned));
}

std::vector<int> read_int_column(const ArrayArg& arg, const char* function, const char* name) {
    const ContiguousBuffer buffer(arg.obj);
    const Element element = buffer.element(1);
    if (element != Element::int32 && element != Element::int64) {
        throw std::invalid_argument(std::string(function) + ": " + name +
                                    " must be a one-dimensional C-contiguous int32 or int64 array; got " +
                                    buffer.describe());
    }
    const std::size_t n = buffer.extent(0);
    std::vector<int> values(n);
    // Each item is copied with memcpy because this path does not check alignment.
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t v = 0;
        if (element == Element::int32) {
            std::int32_t v32 = 0;
            std::memcpy(&v32, buffer.bytes() + i * sizeof(v32), sizeof(v32));
            v = v32;
        } else {
            std::memcpy(&v, buffer.bytes() + i * sizeof(v), sizeof(v));
        }
        // Example: an int64 item of 3000000000 exceeds INT32_MAX (2147483647) and raises
        // "<function>: <name> value out of range" before any result is returned.
        if (v < INT32_MIN || v > INT32_MAX) {
            throw std::invalid_argument(std::string(function) + ": " + name + " value out of range");
        }
        values[i] = static_cast<int>(v);
    }
    return values;
}

// ---- long calls ----

void PythonSignalCheck::check() {
    // check() is called from native work running without the lock, so it takes the lock before the
    // interpreter runs the pending signal handlers on this thread.
    py::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() != 0) {
        // The pending Python error (e.g. KeyboardInterrupt) is fetched and stored.
        // OperationCancelled then unwinds the native stack without carrying a Python object
        // through it.
        error_ = std::make_unique<py::error_already_set>();
        throw OperationCancelled{};
    }
}

// Reached from the catch in without_gil_interruptible, after release_gil has been destroyed during
// unwinding, so the lock is held again when the stored error is rethrown.
void PythonSignalCheck::raise_pending() {
    if (error_) {
        throw py::error_already_set(*error_);
    }
    // A check that stopped the work always keeps its error; this is only
    // reached if native code threw OperationCancelled on its own.
    throw std::runtime_error("operation cancelled");
}

bool on_main_thread() {
    // The main thread's identifier, read once from the threading module (the
    // lock is held: every binding calls this before releasing it).
    // gil_safe_call_once_and_store: the import may release the lock, so a plain
    // function-local static could deadlock against a second thread.
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<unsigned long> main_ident;
    // call_once_and_store_result runs the threading lookup at most once per process. Later calls
    // read the stored identifier.
    const unsigned long ident = main_ident
                                    .call_once_and_store_result([] {
                                        return py::module_::import("threading")
                                            .attr("main_thread")()
                                            .attr("ident")
                                            .cast<unsigned long>();
                                    })
                                    .get_stored();
    // A worker thread compares unequal, and without_gil_interruptible then runs its work with no
    // signal checks.
    return PyThread_get_thread_ident() == ident;
}

namespace {

// True with `out` filled when every item of an exact list or tuple is an
// exact float (read from the storage: no Python code runs meanwhile).
bool read_exact_floats(py::handle seq, std::vector<double>& out) {
    PyObject* obj = seq.ptr();
    PyObject** items = nullptr;
    Py_ssize_t n = 0;
    // Only exact lists and tuples qualify. Subclasses may override item access, so they take the
    // general path, where their own methods are honoured.
    if (PyList_CheckExact(obj)) {
        items = PySequence_Fast_ITEMS(obj);
        n = PyList_GET_SIZE(obj);
    } else if (PyTuple_CheckExact(obj)) {
        items = PySequence_Fast_ITEMS(obj);
        n = PyTuple_GET_SIZE(obj);
    } else {
        return false;
    }
    out.resize(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        // Stops at the first non-float item; for example, the int in [1.0, 1] returns false. out's
        // partly filled contents are then discarded by callers that fall back to the general path.
        if (!PyFloat_CheckExact(items[i])) {
            return false;
        }
        out[static_cast<std::size_t>(i)] = PyFloat_AS_DOUBLE(items[i]);
    }
    return true;
}

// The items of a one-dimensional int32 or int64 buffer as 32-bit ints; false
// when there is no such buffer or an int64 item lies outside the 32-bit range
// (the item-by-item path then raises the binding layer's error for it).
bool read_int32_buffer(py::handle seq, std::vector<std::int32_t>& out) {
    const ContiguousBuffer buffer(seq);
    const Element element = buffer.element(1);
    if (element != Element::int32 && element != Element::int64) {
        return false;
    }
    const std::size_t n = buffer.extent(0);
    out.resize(n);
    // int32 items already have the target layout, so one memcpy copies them all. memcpy also
    // tolerates an unaligned source.
    if (element == Element::int32) {
        if (n != 0) {
            std::memcpy(out.data(), buffer.bytes(), n * sizeof(std::int32_t));
        }
        return true;
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t v = 0;
        std::memcpy(&v, buffer.bytes() + i * sizeof(v), sizeof(v));
        if (v < INT32_MIN || v > INT32_MAX) {
            return false;
        }
        out[i] = static_cast<std::int32_t>(v);
    }
    return true;
}

}  // namespace

// Exact float containers are tried first, then a float64 buffer. Anything else, an int64 array
// included, returns false, so the caller converts it item by item.
bool read_float_sequence_fast(py::handle obj, std::vector<double>& out) {
    if (read_exact_floats(obj, out)) {
        return true;
    }
    const ContiguousBuffer buffer(obj);
    if (buffer.element(1) != Element::float64) {
        return false;
    }
    buffer.copy_doubles(out, buffer.extent(0));
    return true;
}

// An empty input is refused with the same message on both paths, so [] and a zero-length array
// fail alike.
std::vector<double> read_doubles(py::handle seq, const std::string& label) {
    std::vector<double> out;
    if (read_float_sequence_fast(seq, out)) {
        if (out.empty()) {
            throw std::runtime_error(label + " cannot be empty");
        }
        return out;
    }
    // An object without a length raises its own Python error here, and that error passes through
    // unchanged.
    const std::size_t n = sequence_length(seq);
    if (n == 0) {
        throw std::runtime_error(label + " cannot be empty");
    }
    out.clear();
    // The reservation is capped at kMaxReserveFromLength, so a __len__ that reports far more items
    // than the object yields costs no large allocation up front.
    reserve_from_length(out, n);
    for (std::size_t i = 0; i < n; ++i) {
        // obj[i] is fetched fresh for each index, so a sequence that is shorter than its reported
        // length raises its own IndexError.
        out.push_back(item_as<double>(seq, i));
    }
    return out;
}

std::int32_t as_int32(py::handle value) {
    PyObject* obj = value.ptr();
    // Fast path for an exact int: a value within 32 bits is returned directly, so 7 gives 7 with
    // no cast machinery.
    if (PyLong_CheckExact(obj)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
        // Out-of-range values, such as 2**40, fall through to value.cast, which reports the
        // failure with the binding layer's cast error.
        if (overflow == 0 && v >= INT32_MIN && v <= INT32_MAX) {
            return static_cast<std::int32_t>(v);
        }
    } else if (PyIndex_Check(obj) == 0) {
        throw py::cast_error("Unable to cast Python instance of type " +
                             py::str(py::type::handle_of(value)).cast<std::string>() + " to a 32-bit int");
    }
    return value.cast<std::int32_t>();
}

std::vector<std::int32_t> read_int32s(py::handle seq, const std::string& label) {
    std::vector<std::int32_t> out;
    // Both int32 and in-range int64 buffers take the buffer path. An out-of-range int64 item
    // returns false, so the per-item path raises the cast error for that item.
    if (read_int32_buffer(seq, out)) {
        if (out.empty()) {
            throw std::runtime_error(label + " cannot be empty");
        }
        return out;
    }
    const std::size_t n = sequence_length(seq);
    if (n == 0) {
        throw std::runtime_error(label + " cannot be empty");
    }
    out.clear();
    reserve_from_length(out, n);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(item_as<std::int32_t>(seq, i));
    }
    return out;
}

namespace {

template <typename T>
InputArray<T> read_input(py::handle seq, const std::string& label, EmptyInput empty,
                         std::vector<T> (*read)(py::handle, const std::string&)) {
    // The in-place element type follows T. An int64 array therefore cannot be held in place for
    // int32 and is copied through read_int32s instead.
    constexpr Element kElement = std::is_same_v<T, double> ? Element::float64 : Element::int32;
    InputArray<T> input;
    if (input.try_in_place(seq, 1, kElement)) {
        // An empty in-place buffer is refused with the same message the copying readers give.
        if (input.size() == 0 && empty == EmptyInput::refused) {
            throw std::runtime_error(label + " cannot be empty");
        }
    } else if (empty == EmptyInput::allowed && sequence_length(seq) == 0) {
        input.assign({});
    } else {
        // assign() drops any held view and switches data() to owned storage.
        input.assign(read(seq, label));
    }
    return input;
}

}  // namespace

InputArray<double> read_doubles_input(py::handle seq, const std::string& label, EmptyInput empty) {
    return read_input<double>(seq, label, empty, read_doubles);
}

InputArray<std::int32_t> read_int32s_input(py::handle seq, const std::string& label, EmptyInput empty) {
    return read_input<std::int32_t>(seq, label, empty, read_int32s);
}

Matrix2 read_rows(py::handle seq, const std::string& label) {
    Matrix2 m;
    {
        const ContiguousBuffer buffer(seq);
        if (buffer.element(2) == Element::float64) {
            // Rows and columns come from the buffer's extents. Example: an array of extents (0, 3)
            // is refused as empty before any copy is made.
            m.rows = buffer.extent(0);
            m.cols = buffer.extent(1);
            if (m.rows == 0) {
                throw std::runtime_error(label + " cannot be empty");
            }
            if (m.cols == 0) {
                throw std::runtime_error(label + " rows cannot be empty");
            }
            buffer.copy_doubles(m.values, m.rows * m.cols);
            return m;
        }
    }
    m.rows = sequence_length(seq);
    if (m.rows == 0) {
        throw std::runtime_error(label + " cannot be empty");
    }
    for (std::size_t i = 0; i < m.rows; ++i) {
        const py::object row = sequence_item(seq, i);
        const std::size_t n = sequence_length(row);
        // The first row fixes the width. Example: [[1.0, 2.0], [3.0]] sets cols=2, and the second
        // row of length 1 raises "rows must have consistent length".
        if (i == 0) {
            if (n == 0) {
                throw std::runtime_error(label + " rows cannot be empty");
            }
            m.cols = n;
            // Reserves rows*cols values, saturating and capped by reserve_from_length.
            reserve_from_length(m.values, m.rows, m.cols);
        } else if (n != m.cols) {
            throw std::runtime_error(label + " rows must have consistent length");
        }
        for (std::size_t j = 0; j < n; ++j) {
            m.values.push_back(item_as<double>(row, j));
        }
    }
    return m;
}

Matrix3 read_records(py::handle seq, const std::string& label) {
    Matrix3 m;
    {
        const ContiguousBuffer buffer(seq);
        // A three-dimensional float64 buffer is copied in one step. The extents become records,
        // rows and cols, with the same emptiness checks the nested path makes.
        if (buffer.element(3) == Element::float64) {
            m.records = buffer.extent(0);
            m.rows = buffer.extent(1);
            m.cols = buffer.extent(2);
            if (m.records == 0) {
                throw std::runtime_error(label + " cannot be empty");
            }
            if (m.rows == 0) {
                throw std::runtime_error(label + " inner dimensions cannot be empty");
            }
            if (m.cols == 0) {
                throw std::runtime_error(label + " innermost dimension cannot be empty");
            }
            buffer.copy_doubles(m.values, m.records * m.rows * m.cols);
            return m;
        }
    }
    m.records = sequence_length(seq);
    if (m.records == 0) {
        throw std::runtime_error(label + " cannot be empty");
    }
    for (std::size_t r = 0; r < m.records; ++r) {
        const py::object record = sequence_item(seq, r);
        const std::size_t nrows = sequence_length(record);
        if (r == 0) {
            if (nrows == 0) {
                throw std::runtime_error(label + " inner dimensions cannot be empty");
            }
            m.rows = nrows;
        } else if (nrows != m.rows) {
            throw std::runtime_error(label + " mid dimensions must have consistent length");
        }
        for (std::size_t i = 0; i < nrows; ++i) {
            const py::object row = sequence_item(record, i);
            const std::size_t n = sequence_length(row);
            // Only the first row of the first record fixes cols. Every later row, in any record,
            // is compared against it.
            if (r == 0 && i == 0) {
                if (n == 0) {
                    throw std::runtime_error(label + " innermost dimension cannot be empty");
                }
                m.cols = n;
                reserve_from_length(m.values, m.records, m.rows * m.cols);
            } else if (n != m.cols) {
                throw std::runtime_error(label + " inner dimensions must have consistent length");
            }
            for (std::size_t j = 0; j < n; ++j) {
                m.values.push_back(item_as<double>(row, j));
            }
        }
    }
    return m;
}

Mat3 read_mat3(py::handle seq) {
    // No buffer fast path here. Any sequence of three sequences of three numbers is read item by
    // item with item_as<double>.
    if (sequence_length(seq) != 3) {
        throw std::runtime_error("mat3 must have exactly 3 rows");
    }
    Mat3 m;
    for (std::size_t i = 0; i < 3; ++i) {
        const py::object row = sequence_item(seq, i);
        if (sequence_length(row) != 3) {
            throw std::runtime_error("mat3 rows must have exactly 3 columns");
        }
        for (std::size_t j = 0; j < 3; ++j) {
            m.data[i][j] = item_as<double>(row, j);
        }
    }
    return m;
}

Vec3 read_vec3(py::handle seq) {
    if (sequence_length(seq) != 3) {
        throw std::runtime_error("vec3 must have exactly 3 components");
    }
    return Vec3{item_as<double>(seq, 0), item_as<double>(seq, 1), item_as<double>(seq, 2)};
}

py::list rows_to_list(const std::vector<double>& flat, std::size_t width) {
    // A width of 0 gives an empty list instead of a division by zero. Example: 7 values with width
    // 3 give 2 rows, and the last value is not included.
    const std::size_t count = width == 0 ? 0 : flat.size() / width;
    return list_of(count, [&flat, width](std::size_t k) {
        const auto first = flat.begin() + static_cast<std::ptrdiff_t>(k * width);
        return to_list(first, first + static_cast<std::ptrdiff_t>(width));
    });
}

std::shared_ptr<py::object> share_callable(py::object callable) {
    // The deleter takes the lock because the last copy may be dropped by native code running
    // without it, and releasing a Python reference needs the lock.
    return std::shared_ptr<py::object>(new py::object(std::move(callable)), [](py::object* p) {
        py::gil_scoped_acquire locked;
        delete p;
    });
}

py::object call_with_float(const py::object& callable, double x) {
    // The temporary py::float_ lives until the end of the full expression, so it outlives the
    // call. A null result means the callable raised, and error_already_set fetches that error.
    PyObject* result = PyObject_CallOneArg(callable.ptr(), py::float_(x).ptr());
    if (result == nullptr) {
        throw py::error_already_set();
    }
    // PyObject_CallOneArg returns a new reference, so it is stolen rather than borrowed to avoid
    // an extra increment.
    return py::reinterpret_steal<py::object>(result);
}

// ---- evaluator arguments ----

IEvaluator& required_evaluator(const std::shared_ptr<IEvaluator>& evaluator, const char* operation,
                               const char* role) {
    // An evaluator argument given as None arrives as an empty pointer. It is refused here with
    // std::invalid_argument, which the binding layer raises as ValueError.
    if (!evaluator) {
        throw std::invalid_argument(std::string(operation) + ": " + role + " evaluator must not be None");
    }
    return *evaluator;
}

// ---- reprs of record classes ----

RecordFields record_fields(py::handle cls, std::initializer_list<std::pair<const char*, const char*>> keywords) {
    RecordFields fields;
    // Only class attributes that are instances of the built-in property type are kept. Methods and
    // other entries of __dict__ are skipped.
    const py::handle property_type = reinterpret_cast<PyObject*>(&PyProperty_Type);
    // The class __dict__ is iterated in insertion order, so the fields appear in the order the
    // properties were defined.
    for (const auto item : cls.attr("__dict__").attr("items")()) {
        const auto pair = py::reinterpret_borrow<py::tuple>(item);
        if (!py::isinstance(pair[1], property_type)) {
            continue;
        }
        std::string attribute = pair[0].cast<std::string>();
        std::string keyword = attribute;
        // Example: with keywords {{"value", "v"}}, an attribute named value is shown as v=.
        // Attributes that are not mapped keep their own names.
        for (const auto& [from, to] : keywords) {
            if (attribute == from) {
                keyword = to;
            }
        }
        fields.emplace_back(std::move(keyword), std::move(attribute));
    }
    return fields;
}

std::string record_repr(py::handle self, const RecordFields& fields) {
    // Example output: "Name(a=1.0, b=2.5)". The class name is read from the instance's type, so a
    // subclass shows its own name.
    std::string text = py::type::of(self).attr("__name__").cast<std::string>() + "(";
    const char* separator = "";
    for (const auto& [keyword, attribute] : fields) {
        // Each attribute is read through Python attribute access when the repr is built, so the
        // text shows current values formatted by their own repr.
        text += separator + keyword + "=" + py::repr(self.attr(attribute.c_str())).cast<std::string>();
        separator = ", ";
    }
    return text + ")";
}

}  // namespace zerin::native::binding
