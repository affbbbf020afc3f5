// Converters of the lola folder.
#include "convert_lola.hpp"

#include <string>
#include <vector>

namespace zerin::native::binding {

std::vector<double> read_doubles_or_empty(py::handle seq, const std::string& label) {
    if (sequence_length(seq) == 0) {
        return {};
    }
    return read_doubles(seq, label);
}

}  // namespace zerin::native::binding
