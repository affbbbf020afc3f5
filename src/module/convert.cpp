// Readers of Python sequences shared by the binding files.
#include "convert.hpp"

#include <cstdint>

namespace zerin::native::binding {

std::vector<double> read_doubles(py::handle seq, const std::string& label) {
    const std::size_t n = sequence_length(seq);
    if (n == 0) {
        throw std::runtime_error(label + " cannot be empty");
    }
    std::vector<double> out;
    out.reserve(n);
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
    const std::size_t n = sequence_length(seq);
    if (n == 0) {
        throw std::runtime_error(label + " cannot be empty");
    }
    std::vector<std::int32_t> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(item_as<std::int32_t>(seq, i));
    }
    return out;
}

Matrix2 read_rows(py::handle seq, const std::string& label) {
    Matrix2 m;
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
            m.values.reserve(m.rows * m.cols);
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
                m.values.reserve(m.records * m.rows * m.cols);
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
    py::list out(count);
    for (std::size_t k = 0; k < count; ++k) {
        const auto first = flat.begin() + static_cast<std::ptrdiff_t>(k * width);
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(k),
                        to_list(first, first + static_cast<std::ptrdiff_t>(width)).release().ptr());
    }
    return out;
}

PyScalarFunction::PyScalarFunction(py::object callable)
    : callable_(new py::object(std::move(callable)), [](py::object* p) {
          py::gil_scoped_acquire locked;
          delete p;
      }) {}

double PyScalarFunction::operator()(double x) const {
    py::gil_scoped_acquire locked;
    PyObject* result = PyObject_CallOneArg(callable_->ptr(), py::float_(x).ptr());
    if (result == nullptr) {
        throw py::error_already_set();
    }
    const py::object value = py::reinterpret_steal<py::object>(result);
    if (PyFloat_CheckExact(value.ptr())) {
        return PyFloat_AS_DOUBLE(value.ptr());
    }
    return value.cast<double>();
}

// ---- geometry ----

py::tuple spherical_tuple(const SphericalTriple& s) {
    return py::make_tuple(s.longitude_deg, s.latitude_deg, s.distance);
}

py::tuple angle_pair_tuple(const AnglePair& a) { return py::make_tuple(a.first_deg, a.second_deg); }

// ---- visibility ----

py::tuple doubles_tuple(const std::vector<double>& values) {
    py::tuple out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        PyObject* value = PyFloat_FromDouble(values[i]);
        if (value == nullptr) {
            throw py::error_already_set();
        }
        PyTuple_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), value);
    }
    return out;
}

}  // namespace zerin::native::binding
