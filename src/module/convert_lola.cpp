// Converters of the lola folder: optional float and integer arrays, triples of lists.
#include "convert_lola.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zerin::native::binding {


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

}  // namespace zerin::native::binding
