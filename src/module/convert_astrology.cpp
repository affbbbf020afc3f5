// Converters of the astrology folder: speculum points, arc pairs, harmonic components, local angles.
#include "convert_astrology.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zerin::native::binding {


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

}  // namespace zerin::native::binding
