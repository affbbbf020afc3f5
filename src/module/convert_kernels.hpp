// Converters of the kernels folder: segment specs and requests, DAF catalogs, Chebyshev and type-13 payloads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert.hpp"
#include "zerin/native/kernels.hpp"

namespace zerin::native::binding {


// The segment key of a spec or request whose length n (3, 4 or 5) is already
// known: its first three items as 32-bit ints, in order.
SegmentKey read_segment_key(py::handle item, std::size_t n);

// Every item of an iterable, measured (3 items, else std::runtime_error
// `length_message`) and converted in order.
std::vector<SegmentKey> read_segment_specs(py::handle specs, const char* length_message);

// (start_i, end_i, data_type, jd[, jd2]) requests, in order.
std::vector<SegmentRequest> read_segment_requests(py::handle requests);

// Segment keys read in place from an (n, 3) C-contiguous int32 or int64 array
// of (start_i, end_i, data_type) rows.
class SegmentKeyTable {
public:
    // True, with the array held, when obj is such an array.
    bool read(py::handle obj);
    // False when an int64 item lies outside the 32-bit range.
    bool fits_int32() const;
    std::size_t rows() const { return rows_; }
    // The keys in row order.
    std::vector<SegmentKey> keys() const;
    // The requests of the keys at the epochs jd[i] + jd2[i] (jd2 null: 0.0),
    // given to f as a SegmentRequestTable of the table's key width.
    template <typename F>
    void with_requests(const double* jd, const double* jd2, F&& f) const {
        if (wide_) {
            f(SegmentRequestTable<std::int64_t>{int64s_.data(), jd, jd2, rows_});
        } else {
            f(SegmentRequestTable<std::int32_t>{int32s_.data(), jd, jd2, rows_});
        }
    }
    void copy_if_overlaps(const void* begin, std::size_t bytes);
    // "int64 of shape (4, 3)", ...: what obj is, for error messages.
    static std::string describe(py::handle obj);

private:
    InputArray<std::int32_t> int32s_;
    InputArray<std::int64_t> int64s_;
    bool wide_ = false;
    std::size_t rows_ = 0;
};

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

// (position list, velocity list) of a state: three floats each.
py::tuple position_velocity_tuple(const double* position, const double* velocity);
inline py::tuple position_velocity_tuple(const PositionVelocity& pv) {
    return position_velocity_tuple(pv.position.data(), pv.velocity.data());
}

}  // namespace zerin::native::binding
