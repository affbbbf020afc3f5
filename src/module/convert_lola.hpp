// Converters of the lola folder: empty-or-read float sequences, triples of lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert.hpp"
#include "zerin/native/lola.hpp"

namespace zerin::native::binding {

// A sequence of floats where an empty sequence is an empty array; a
// non-empty one is read by read_doubles.
std::vector<double> read_doubles_or_empty(py::handle seq, const std::string& label);

// A tuple of three lists of floats.
template <typename Arrays>
py::tuple three_lists(const Arrays& a) {
    return py::make_tuple(to_list(a[0].begin(), a[0].end()), to_list(a[1].begin(), a[1].end()),
                          to_list(a[2].begin(), a[2].end()));
}

}  // namespace zerin::native::binding
