// Converters of the lola folder: coordinate and bin arrays read in place or
// copied, triples of lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert.hpp"
#include "zerin/native/lola.hpp"

namespace zerin::native::binding {

// A sequence of floats (or int32s) where an empty sequence is an empty
// array; a non-empty one is read by read_doubles (read_int32s).
std::vector<double> read_doubles_or_empty(py::handle seq, const std::string& label);
std::vector<std::int32_t> read_int32s_or_empty(py::handle seq, const std::string& label);

// A one-dimensional input array of T (double or std::int32_t). A
// C-contiguous, native-order, aligned buffer of that type (a NumPy array,
// array.array, memoryview) is read in place: the buffer stays exported while
// this object lives (so it cannot be resized or freed) and data() may be read
// without the lock. Anything else is copied with read_doubles_or_empty
// (read_int32s_or_empty), with their messages. Must be destroyed with the
// lock held.
template <typename T>
class ArrayInput {
public:
    ArrayInput(py::handle obj, const std::string& label);
    ArrayInput(const ArrayInput&) = delete;
    ArrayInput& operator=(const ArrayInput&) = delete;

    const T* data() const { return data_; }
    std::size_t size() const { return size_; }

    // Takes a private copy of the values when they are read in place and
    // share memory with the `bytes` bytes at `begin` (an out buffer), so a
    // kernel never reads what it has just written.
    void detach_if_overlapping(const void* begin, std::size_t bytes);

private:
    ContiguousBuffer buffer_;
    std::vector<T> copy_;
    const T* data_ = nullptr;
    std::size_t size_ = 0;
};

using DoublesInput = ArrayInput<double>;
using Int32sInput = ArrayInput<std::int32_t>;

// A tuple of three lists of floats.
template <typename Arrays>
py::tuple three_lists(const Arrays& a) {
    return py::make_tuple(to_list(a[0].begin(), a[0].end()), to_list(a[1].begin(), a[1].end()),
                          to_list(a[2].begin(), a[2].end()));
}

}  // namespace zerin::native::binding
