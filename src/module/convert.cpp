// Readers of Python input and builders of Python results shared by the
// binding files.
#include "convert.hpp"

#include <cstdint>
#include <cstring>

namespace zerin::native::binding {

namespace {

// The element type of a buffer the readers copy in place.
enum class Element { other, float64, int32, int64 };

// A C-contiguous buffer exported by an object (PEP 3118), released when the
// view goes out of scope. An object that exports no buffer, or only a strided
// one, gives an empty view and leaves no Python error set.
class ContiguousBuffer {
public:
    explicit ContiguousBuffer(py::handle obj) {
        if (PyObject_CheckBuffer(obj.ptr()) == 0) {
            return;
        }
        if (PyObject_GetBuffer(obj.ptr(), &view_, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
            PyErr_Clear();
            return;
        }
        held_ = true;
    }
    ~ContiguousBuffer() {
        if (held_) {
            PyBuffer_Release(&view_);
        }
    }
    ContiguousBuffer(const ContiguousBuffer&) = delete;
    ContiguousBuffer& operator=(const ContiguousBuffer&) = delete;

    // The element type when the buffer has `ndim` dimensions and native-order
    // float64, int32 or int64 items; Element::other otherwise (no buffer
    // included).
    Element element(int ndim) const {
        if (!held_ || view_.ndim != ndim || view_.shape == nullptr || view_.format == nullptr) {
            return Element::other;
        }
        const char* f = view_.format;
        // '@' and '=' are native order; '<' is native on a little-endian host.
        if (*f == '@' || *f == '=' || (PY_LITTLE_ENDIAN && *f == '<')) {
            ++f;
        }
        if (f[0] == '\0' || f[1] != '\0') {
            return Element::other;
        }
        if (f[0] == 'd' && view_.itemsize == 8) {
            return Element::float64;
        }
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

    std::size_t extent(int axis) const { return static_cast<std::size_t>(view_.shape[axis]); }
    const unsigned char* bytes() const { return static_cast<const unsigned char*>(view_.buf); }

    // The float64 items, row-major; the buffer may be unaligned.
    void copy_doubles(std::vector<double>& out, std::size_t count) const {
        out.resize(count);
        if (count != 0) {
            std::memcpy(out.data(), bytes(), count * sizeof(double));
        }
    }

private:
    Py_buffer view_{};
    bool held_ = false;
};

// True with `out` filled when every item of an exact list or tuple is an
// exact float (read from the storage: no Python code runs meanwhile).
bool read_exact_floats(py::handle seq, std::vector<double>& out) {
    PyObject* obj = seq.ptr();
    PyObject** items = nullptr;
    Py_ssize_t n = 0;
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

std::vector<double> read_doubles(py::handle seq, const std::string& label) {
    std::vector<double> out;
    if (read_float_sequence_fast(seq, out)) {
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
        out.push_back(item_as<double>(seq, i));
    }
    return out;
}

std::int32_t as_int32(py::handle value) {
    PyObject* obj = value.ptr();
    if (PyLong_CheckExact(obj)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(obj, &overflow);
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

Matrix2 read_rows(py::handle seq, const std::string& label) {
    Matrix2 m;
    {
        const ContiguousBuffer buffer(seq);
        if (buffer.element(2) == Element::float64) {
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
        if (i == 0) {
            if (n == 0) {
                throw std::runtime_error(label + " rows cannot be empty");
            }
            m.cols = n;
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
    const std::size_t count = width == 0 ? 0 : flat.size() / width;
    return list_of(count, [&flat, width](std::size_t k) {
        const auto first = flat.begin() + static_cast<std::ptrdiff_t>(k * width);
        return to_list(first, first + static_cast<std::ptrdiff_t>(width));
    });
}

std::shared_ptr<py::object> share_callable(py::object callable) {
    return std::shared_ptr<py::object>(new py::object(std::move(callable)), [](py::object* p) {
        py::gil_scoped_acquire locked;
        delete p;
    });
}

py::object call_with_float(const py::object& callable, double x) {
    PyObject* result = PyObject_CallOneArg(callable.ptr(), py::float_(x).ptr());
    if (result == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(result);
}

// ---- kernels ----

SegmentKey read_segment_key(py::handle item, std::size_t n) {
    const MeasuredItems items(item, n);
    const std::int32_t start_i = items.int32(0);
    const std::int32_t end_i = items.int32(1);
    return SegmentKey{start_i, end_i, items.int32(2)};
}

std::vector<SegmentKey> read_segment_specs(py::handle specs, const char* length_message) {
    std::vector<SegmentKey> out;
    for (py::handle item : py::iter(specs)) {
        if (sequence_length(item) != 3) {
            throw std::runtime_error(length_message);
        }
        out.push_back(read_segment_key(item, 3));
    }
    return out;
}

std::vector<SegmentRequest> read_segment_requests(py::handle requests) {
    std::vector<SegmentRequest> out;
    for (py::handle request : py::iter(requests)) {
        const std::size_t n = sequence_length(request);
        if (n != 4 && n != 5) {
            throw std::runtime_error(
                "segment request must be a 4-tuple of (start_i, end_i, data_type, jd) or "
                "5-tuple of (start_i, end_i, data_type, jd, jd2)");
        }
        SegmentRequest item;
        item.key = read_segment_key(request, n);
        const MeasuredItems items(request, n);
        item.jd = items.real(3);
        item.jd2 = n == 5 ? items.real(4) : 0.0;
        out.push_back(item);
    }
    return out;
}

BodyRoutes read_body_routes(const py::dict& specs) {
    // A snapshot of the items with their own references: iterating a route
    // may run Python code that changes or empties the dictionary.
    const auto entries = py::reinterpret_steal<py::list>(PyDict_Items(specs.ptr()));
    if (!entries) {
        throw py::error_already_set();
    }
    BodyRoutes out;
    for (py::handle entry : entries) {
        const py::handle name = PyTuple_GET_ITEM(entry.ptr(), 0);
        std::vector<SegmentKey> route;
        for (py::handle item : py::iter(PyTuple_GET_ITEM(entry.ptr(), 1))) {
            const py::tuple spec = py::isinstance<py::tuple>(item)
                                       ? py::reinterpret_borrow<py::tuple>(item)
                                       : py::tuple(py::reinterpret_borrow<py::object>(item));
            if (spec.size() != 3) {
                throw std::runtime_error("body segment spec must be a 3-tuple");
            }
            route.push_back(read_segment_key(spec, 3));
        }
        out.emplace_back(name.cast<std::string>(), std::move(route));
    }
    return out;
}

py::dict daf_catalog_to_dict(const DafCatalog& catalog) {
    const py::list summaries = list_of(catalog.summaries.size(), [&catalog](std::size_t i) {
        const DafSummary& s = catalog.summaries[i];
        py::tuple descriptor(s.doubles.size() + s.ints.size());
        std::size_t k = 0;
        for (const double d : s.doubles) {
            descriptor[k++] = py::float_(d);
        }
        for (const std::int32_t v : s.ints) {
            descriptor[k++] = py::int_(v);
        }
        py::dict entry;
        entry["name"] = py::bytes(s.name);
        entry["descriptor"] = std::move(descriptor);
        return entry;
    });
    py::dict out;
    // The ID word is raw file bytes: undecodable bytes become U+FFFD.
    PyObject* locidw = PyUnicode_DecodeUTF8(
        catalog.locidw.data(), static_cast<Py_ssize_t>(catalog.locidw.size()), "replace");
    if (locidw == nullptr) {
        throw py::error_already_set();
    }
    out["locidw"] = py::reinterpret_steal<py::str>(locidw);
    out["locfmt"] = py::str(catalog.locfmt);
    out["nd"] = py::int_(catalog.nd);
    out["ni"] = py::int_(catalog.ni);
    out["fward"] = py::int_(catalog.fward);
    out["bward"] = py::int_(catalog.bward);
    out["free"] = py::int_(catalog.free);
    out["little_endian"] = py::bool_(catalog.little_endian);
    out["summaries"] = summaries;
    return out;
}

py::dict pck_catalog_to_dict(const DafCatalog& catalog) {
    py::dict out = daf_catalog_to_dict(catalog);
    for (const char* key : {"fward", "bward", "free"}) {
        if (PyDict_DelItemString(out.ptr(), key) != 0) {
            throw py::error_already_set();
        }
    }
    return out;
}

py::tuple values_and_rates(const std::vector<double>& values, const std::vector<double>& derivatives) {
    return py::make_tuple(to_list(values.begin(), values.end()), to_list(derivatives.begin(), derivatives.end()));
}

py::tuple record_to_tuple(const double* record, std::size_t components, std::size_t n) {
    return tuple_of(components, [=](std::size_t c) { return to_tuple(record + c * n, record + (c + 1) * n); });
}

py::dict chebyshev_payload_to_dict(const ChebyshevPayload& p) {
    py::list records = records_to_python<py::list>(
        p.coefficients.data(), static_cast<std::size_t>(p.record_count),
        static_cast<std::size_t>(p.component_count), static_cast<std::size_t>(p.coefficient_count));
    py::dict out;
    out["init"] = p.init;
    out["intlen"] = p.intlen;
    out["record_count"] = p.record_count;
    out["component_count"] = p.component_count;
    out["coefficient_count"] = p.coefficient_count;
    out["coefficients"] = std::move(records);
    return out;
}

py::dict type13_payload_to_dict(const Type13Payload& p) {
    const auto n = static_cast<std::size_t>(p.state_count);
    const auto floats = [n](const double* values) { return to_tuple(values, values + n); };
    py::list states = list_of(6, [&](std::size_t j) { return floats(p.states.data() + j * n); });
    py::dict out;
    out["epochs_jd"] = floats(p.epochs_jd.data());
    out["states"] = std::move(states);
    out["window_size"] = p.window_size;
    return out;
}

py::tuple position_velocity_tuple(const PositionVelocity& pv) {
    return py::make_tuple(to_list(pv.position.begin(), pv.position.end()),
                          to_list(pv.velocity.begin(), pv.velocity.end()));
}

py::list planetary_rows_to_list(const std::vector<PlanetaryPosition>& rows) {
    return list_of(rows.size(), [&rows](std::size_t i) {
        const PlanetaryPosition& r = rows[i];
        return py::make_tuple(r.name, r.longitude, r.latitude, r.distance, r.speed, r.retrograde);
    });
}

// ---- timescales ----

namespace {

NutationTerm read_nutation_row(py::handle row) {
    const std::size_t n = sequence_length(row);
    if (n < 3) {
        throw std::runtime_error("Nutation term rows must contain at least 3 entries");
    }
    NutationTerm term;
    if (n - 2 > term.multipliers.size()) {
        throw std::runtime_error("Nutation term rows exceed the supported 14 arguments");
    }
    term.sin_coefficient = item_as<double>(row, 0);
    term.cos_coefficient = item_as<double>(row, 1);
    for (std::size_t j = 2; j < n; ++j) {
        term.multipliers[j - 2] = item_as<std::int32_t>(row, j);
    }
    term.argument_count = n - 2;
    return term;
}

}  // namespace

std::vector<NutationTerm> read_nutation_rows(py::handle rows) {
    const std::size_t n = sequence_length(rows);
    std::vector<NutationTerm> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(read_nutation_row(sequence_item(rows, i)));
    }
    return out;
}

// ---- astrology ----

namespace {

// obj.name, or a null object when obj has no such attribute; any other error
// raised while looking it up passes through.
py::object optional_attr(py::handle obj, const char* name) {
    PyObject* value = PyObject_GetAttrString(obj.ptr(), name);
    if (value == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
        return py::object();
    }
    return py::reinterpret_steal<py::object>(value);
}

// A number as a double by Python's float protocol (__float__, __index__).
double attr_double(py::handle value) {
    if (PyFloat_CheckExact(value.ptr())) return PyFloat_AS_DOUBLE(value.ptr());
    const double x = PyFloat_AsDouble(value.ptr());
    if (x == -1.0 && PyErr_Occurred() != nullptr) throw py::error_already_set();
    return x;
}

bool attr_truth(py::handle value) {
    const int truth = PyObject_IsTrue(value.ptr());
    if (truth < 0) throw py::error_already_set();
    return truth != 0;
}

bool present(const py::object& value) { return value && !value.is_none(); }

}  // namespace

NativeSpeculumPoint read_speculum_point(py::handle obj) {
    if (py::isinstance<NativeSpeculumPoint>(obj)) return obj.cast<const NativeSpeculumPoint&>();
    NativeSpeculumPoint p;
    if (const py::object name = optional_attr(obj, "name"); present(name)) {
        p.name = py::str(name).cast<std::string>();
    }
    p.ra = attr_double(obj.attr("ra"));
    p.dec = attr_double(obj.attr("dec"));
    p.ha = attr_double(obj.attr("ha"));
    if (const py::object v = optional_attr(obj, "dsa"); present(v)) p.dsa = attr_double(v);
    if (const py::object v = optional_attr(obj, "nsa"); present(v)) p.nsa = attr_double(v);
    if (const py::object v = optional_attr(obj, "upper"); present(v)) p.upper = attr_truth(v);
    if (const py::object v = optional_attr(obj, "f"); present(v)) p.f = attr_double(v);
    const py::object eastern = optional_attr(obj, "is_eastern");
    p.is_eastern = eastern ? attr_truth(eastern) : p.ha < 0.0;
    return p;
}

std::vector<NativeSpeculumPoint> read_speculum_points(py::handle seq) {
    const std::size_t n = sequence_length(seq);
    std::vector<NativeSpeculumPoint> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(read_speculum_point(sequence_item(seq, i)));
    return out;
}

namespace {

// A new (a, b) tuple of floats through the C API: the matrices build up to
// millions of them with the interpreter lock held.
PyObject* float_pair(double a, double b) {
    PyObject* first = PyFloat_FromDouble(a);
    if (first == nullptr) throw py::error_already_set();
    PyObject* second = PyFloat_FromDouble(b);
    if (second == nullptr) {
        Py_DECREF(first);
        throw py::error_already_set();
    }
    PyObject* pair = PyTuple_New(2);
    if (pair == nullptr) {
        Py_DECREF(first);
        Py_DECREF(second);
        throw py::error_already_set();
    }
    PyTuple_SET_ITEM(pair, 0, first);
    PyTuple_SET_ITEM(pair, 1, second);
    // A tuple of two floats can hold no reference cycle: leave it out of the
    // cyclic collector, which the interpreter would otherwise traverse for
    // every few hundred of the N x N tuples built here.
    PyObject_GC_UnTrack(pair);
    return pair;
}

}  // namespace

py::list arc_pair_matrix(const std::vector<ArcPair>& pairs, std::size_t n) {
    return list_of(n, [&pairs, n](std::size_t i) {
        const ArcPair* row = pairs.data() + i * n;
        // The pairs are untracked (float_pair): no pause for them.
        return list_of(n, [row](std::size_t j) { return float_pair(row[j][0], row[j][1]); }, false);
    });
}

py::list component_list(const HarmonicComponent* first, std::size_t count) {
    return list_of(count, [first](std::size_t i) {
        const HarmonicComponent& c = first[i];
        return py::make_tuple(c.harmonic, c.amplitude, c.phase_deg);
    });
}

std::vector<HarmonicComponent> components_from_tuples(
    const std::vector<std::tuple<std::int32_t, double, double>>& tuples) {
    std::vector<HarmonicComponent> out;
    out.reserve(tuples.size());
    for (const auto& [harmonic, amplitude, phase] : tuples) out.push_back(HarmonicComponent{harmonic, amplitude, phase});
    return out;
}

// ---- lola ----

std::vector<double> read_doubles_or_empty(py::handle seq, const std::string& label) {
    if (sequence_length(seq) == 0) {
        return {};
    }
    return read_doubles(seq, label);
}

std::vector<std::int32_t> read_int32s_or_empty(py::handle seq, const std::string& label) {
    if (sequence_length(seq) == 0) {
        return {};
    }
    return read_int32s(seq, label);
}

// ---- penumbral ----

ShadowRow shadow_row_from(const std::array<double, 8>& v) {
    ShadowRow row;
    row.plane_point = Vec3{v[0], v[1], v[2]};
    row.axis = Vec3{v[3], v[4], v[5]};
    row.cone_radius_km = v[6];
    row.cone_slope = v[7];
    return row;
}

std::vector<ShadowRow> shadow_rows_from(const std::vector<std::array<double, 8>>& rows) {
    std::vector<ShadowRow> out;
    out.reserve(rows.size());
    for (const auto& r : rows) {
        out.push_back(shadow_row_from(r));
    }
    return out;
}

PenumbralGeometry penumbral_geometry_from(const std::array<double, 15>& v) {
    PenumbralGeometry g;
    g.shadow.plane_point = Vec3{v[0], v[1], v[2]};
    g.shadow.axis = Vec3{v[3], v[4], v[5]};
    g.axis_projection_km = v[6];
    g.shadow.cone_radius_km = v[7];
    g.shadow.cone_slope = v[8];
    g.basis_u = Vec3{v[9], v[10], v[11]};
    g.basis_v = Vec3{v[12], v[13], v[14]};
    return g;
}

py::tuple centered_differential_pair(const CenteredDifferential& r) {
    const std::array<double, 7> numbers{r.value_lo, r.value_hi, r.derivative_lo, r.derivative_hi,
                                        r.center_lo, r.center_hi, r.radius};
    return py::make_tuple(to_list(numbers.begin(), numbers.end()), py::bool_(r.centered));
}

py::list penumbral_candidate_xyz(const PenumbralEnvelopeCandidate& c) {
    return to_list(c.xyz_itrf_km.begin(), c.xyz_itrf_km.end());
}

// ---- search ----

IEvaluator& required_evaluator(const std::shared_ptr<IEvaluator>& evaluator, const char* operation,
                               const char* role) {
    if (!evaluator) {
        throw std::invalid_argument(std::string(operation) + ": " + role + " evaluator must not be None");
    }
    return *evaluator;
}

// ---- geometry ----

py::tuple spherical_tuple(const SphericalTriple& s) {
    return py::make_tuple(s.longitude_deg, s.latitude_deg, s.distance);
}

py::tuple angle_pair_tuple(const AnglePair& a) { return py::make_tuple(a.first_deg, a.second_deg); }

}  // namespace zerin::native::binding
