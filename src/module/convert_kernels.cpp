// Converters of the kernels folder: segment specs and requests, DAF catalogs, Chebyshev and type-13 payloads.
#include "convert_kernels.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zerin::native::binding {


// Only items 0, 1 and 2 are converted, as start_i, end_i and data_type in that order; any later
// items, such as a request's jd and jd2, are left for the caller to read. n must be the length the
// caller already measured.
SegmentKey read_segment_key(py::handle item, std::size_t n) {
    const MeasuredItems items(item, n);
    const std::int32_t start_i = items.int32(0);
    const std::int32_t end_i = items.int32(1);
    return SegmentKey{start_i, end_i, items.int32(2)};
}

// Works on any iterable, so the output is not reserved ahead. An empty iterable gives an empty
// vector. Any item whose length is not exactly 3 stops the whole read with the caller's message.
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
        // A 4-tuple such as (1, 2, 3, 2451545.0) gives jd 2451545.0 and jd2 0.0. A 5-tuple also
        // fills jd2 from item 4.
        if (n != 4 && n != 5) {
            throw std::runtime_error(
                "segment request must be a 4-tuple of (start_i, end_i, data_type, jd) or "
                "5-tuple of (start_i, end_i, data_type, jd, jd2)");
        }
        SegmentRequest item;
        item.key = read_segment_key(request, n);
        // A second measured view over the same request reads the float items 3 and 4, which
        // read_segment_key leaves untouched.
        const MeasuredItems items(request, n);
        item.jd = items.real(3);
        item.jd2 = n == 5 ? items.real(4) : 0.0;
        out.push_back(item);
    }
    return out;
}

// The int32 view is tried first and the int64 view only if that fails. wide_ is reset at the start
// so a failed re-read never keeps an earlier table's width.
bool SegmentKeyTable::read(py::handle obj) {
    wide_ = false;
    if (!int32s_.try_in_place(obj, 2, Element::int32)) {
        if (!int64s_.try_in_place(obj, 2, Element::int64)) {
            return false;
        }
        wide_ = true;
    }
    const std::vector<std::size_t>& shape = wide_ ? int64s_.shape() : int32s_.shape();
    // rows_ is set even when the column count is wrong. So an array of shape (4, 2) leaves rows()
    // at 4 while read returns false, and shape (4, 3) gives 4 and true.
    rows_ = shape[0];
    return shape[1] == 3;
}

// An int32 table fits by construction. An int64 table is scanned over all 3 * rows_ entries, so
// one value of 2147483648 anywhere fails it. keys() narrows with static_cast and no check, so this
// test is what keeps wide values intact.
bool SegmentKeyTable::fits_int32() const {
    if (!wide_) {
        return true;
    }
    const std::int64_t* v = int64s_.data();
    for (std::size_t i = 0; i < 3 * rows_; ++i) {
        if (v[i] < INT32_MIN || v[i] > INT32_MAX) {
            return false;
        }
    }
    return true;
}

// Row i takes the flat entries 3i, 3i+1 and 3i+2, so row 1 reads indices 3, 4 and 5 of whichever
// array is held.
std::vector<SegmentKey> SegmentKeyTable::keys() const {
    std::vector<SegmentKey> out(rows_);
    for (std::size_t i = 0; i < rows_; ++i) {
        const std::size_t k = 3 * i;
        out[i] = wide_ ? SegmentKey{static_cast<std::int32_t>(int64s_.data()[k]),
                                    static_cast<std::int32_t>(int64s_.data()[k + 1]),
                                    static_cast<std::int32_t>(int64s_.data()[k + 2])}
                       : SegmentKey{int32s_.data()[k], int32s_.data()[k + 1], int32s_.data()[k + 2]};
    }
    return out;
}

// Both arrays are passed the range. Whether each one copies is decided inside InputArray.
void SegmentKeyTable::copy_if_overlaps(const void* begin, std::size_t bytes) {
    int32s_.copy_if_overlaps(begin, bytes);
    int64s_.copy_if_overlaps(begin, bytes);
}

// A held contiguous buffer describes itself. A buffer-capable object that could not be held is
// reported as not C-contiguous. Anything else is named by its type, so a list gives "an object of
// type list".
std::string SegmentKeyTable::describe(py::handle obj) {
    const ContiguousBuffer buffer(obj);
    if (buffer.held()) {
        return buffer.describe();
    }
    if (PyObject_CheckBuffer(obj.ptr()) != 0) {
        return "a buffer that is not C-contiguous";
    }
    return "an object of type " + py::str(py::type::handle_of(obj).attr("__name__")).cast<std::string>();
}

py::dict daf_catalog_to_dict(const DafCatalog& catalog) {
    const py::list summaries = list_of(catalog.summaries.size(), [&catalog](std::size_t i) {
        const DafSummary& s = catalog.summaries[i];
        // Each descriptor holds the doubles first and then the ints. With ND 2 and NI 6 it is an
        // 8-item tuple with floats at 0 and 1 and ints at 2 to 7.
        py::tuple descriptor(s.doubles.size() + s.ints.size());
        std::size_t k = 0;
        for (const double d : s.doubles) {
            descriptor[k++] = py::float_(d);
        }
        for (const std::int32_t v : s.ints) {
            descriptor[k++] = py::int_(v);
        }
        py::dict entry;
        // The summary name stays raw bytes; only the ID word below is decoded.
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
    // The decoded string is a new reference, so steal takes ownership without adding one.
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

// The three keys are always set by daf_catalog_to_dict, so each delete finds its key. A failing
// delete still raises its Python error.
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
    // Component c is the slice record[c*n, (c+1)*n). With 3 components of 4 coefficients,
    // component 1 reads record[4] to record[7].
    return tuple_of(components, [=](std::size_t c) { return to_tuple(record + c * n, record + (c + 1) * n); });
}

py::dict chebyshev_payload_to_dict(const ChebyshevPayload& p) {
    // The coefficients are one flat array of record_count * component_count * coefficient_count
    // values. The counts are cast to size_t to walk it, and the records come back as a list, not a
    // tuple.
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
    // states is six consecutive rows of state_count values each. With state_count 5, row 4 (vy) is
    // states[20] to states[24]. epochs_jd is read as the first state_count values of its own
    // array.
    py::list states = list_of(6, [&](std::size_t j) { return floats(p.states.data() + j * n); });
    py::dict out;
    out["epochs_jd"] = floats(p.epochs_jd.data());
    out["states"] = std::move(states);
    out["window_size"] = p.window_size;
    return out;
}

// Exactly three doubles are read from each pointer.
py::tuple position_velocity_tuple(const double* position, const double* velocity) {
    return py::make_tuple(to_list(position, position + 3), to_list(velocity, velocity + 3));
}

}  // namespace zerin::native::binding
