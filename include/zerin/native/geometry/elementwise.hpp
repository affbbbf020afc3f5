// Element-by-element application of a one-value function over arrays, for
// the array forms of per-instant functions.
#pragma once

#include <cstddef>

#include "zerin/native/geometry/cancellation.hpp"

namespace zerin::native {

// out[i] = f(in[i]) for i < n, in order; each element equals the one-value
// call bit for bit. `in` and `out` may be the same array. A failing element
// stops the loop with its error (the rest of `out` is then unspecified).
// Polls cancellation every 4096 elements.
template <typename F>
void map_values(const double* in, std::size_t n, double* out, F&& f) {
    for (std::size_t i = 0; i < n; ++i) {
        cancellation_point_every(i);
        out[i] = f(in[i]);
    }
}

}  // namespace zerin::native
