// Python views of kernel data shared by the kernel bindings.
#include "kernel_dicts.hpp"

namespace zerin::native::binding {

py::dict daf_catalog_to_dict(const DafCatalog& catalog) {
    // The list is sized to the summary count up front, and each slot is then filled by index in
    // the loop.
    py::list summaries(catalog.summaries.size());
    for (std::size_t i = 0; i < catalog.summaries.size(); ++i) {
        const DafSummary& s = catalog.summaries[i];
        py::tuple descriptor(s.doubles.size() + s.ints.size());
        std::size_t k = 0;
        // The doubles fill the first slots and the ints follow. With 2 doubles and 6 ints, the
        // ints take slots 2 to 7.
        for (const double d : s.doubles) {
            descriptor[k++] = py::float_(d);
        }
        for (const std::int32_t v : s.ints) {
            descriptor[k++] = py::int_(v);
        }
        py::dict entry;
        entry["name"] = py::bytes(s.name);
        entry["descriptor"] = std::move(descriptor);
        summaries[i] = std::move(entry);
    }
    py::dict out;
    // The ID word is raw file bytes: undecodable bytes become U+FFFD.
    PyObject* locidw = PyUnicode_DecodeUTF8(
        catalog.locidw.data(), static_cast<Py_ssize_t>(catalog.locidw.size()), "replace");
    if (locidw == nullptr) {
        throw py::error_already_set();
    }
    // PyUnicode_DecodeUTF8 returns a new reference, which the steal adopts without adding another.
    out["locidw"] = py::reinterpret_steal<py::str>(locidw);
    out["locfmt"] = py::str(catalog.locfmt);
    out["nd"] = py::int_(catalog.nd);
    out["ni"] = py::int_(catalog.ni);
    out["fward"] = py::int_(catalog.fward);
    out["bward"] = py::int_(catalog.bward);
    out["free"] = py::int_(catalog.free);
    out["little_endian"] = py::bool_(catalog.little_endian);
    out["summaries"] = std::move(summaries);
    return out;
}

// Tuple c holds record[c*n] to record[c*n + n - 1]. With 2 components of 3 coefficients, the
// second tuple reads record[3], record[4] and record[5]. Zero components give an empty tuple.
py::tuple record_to_tuple(const double* record, std::size_t components, std::size_t n) {
    py::tuple rows(components);
    for (std::size_t c = 0; c < components; ++c) {
        py::tuple row(n);
        for (std::size_t k = 0; k < n; ++k) {
            row[k] = py::float_(record[c * n + k]);
        }
        rows[c] = std::move(row);
    }
    return rows;
}

}  // namespace zerin::native::binding
