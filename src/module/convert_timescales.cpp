// Converters of the timescales folder: nutation series rows.
#include "convert_timescales.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zerin::native::binding {


namespace {

// A row [s, c, 1, 0, 2] gives argument_count 3. Fewer than 3 entries fails the first check, and
// more multipliers than term.multipliers can hold fails the second.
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
    // Multiplier slots past argument_count are not written and keep their default values.
    for (std::size_t j = 2; j < n; ++j) {
        term.multipliers[j - 2] = item_as<std::int32_t>(row, j);
    }
    term.argument_count = n - 2;
    return term;
}

}  // namespace

// Rows are read by index after one length query, so any failing row stops the read with nothing
// returned.
std::vector<NutationTerm> read_nutation_rows(py::handle rows) {
    const std::size_t n = sequence_length(rows);
    std::vector<NutationTerm> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(read_nutation_row(sequence_item(rows, i)));
    }
    return out;
}

}  // namespace zerin::native::binding
