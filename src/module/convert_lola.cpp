// Converters of the lola folder: coordinate and bin arrays read in place or
// copied.
#include "convert_lola.hpp"

#include <cstdint>
#include <string>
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

namespace {

template <typename T>
constexpr Element kElement = std::is_same_v<T, double> ? Element::float64 : Element::int32;

}  // namespace

template <typename T>
ArrayInput<T>::ArrayInput(py::handle obj, const std::string& label) : buffer_(obj) {
    if (buffer_.element(1) == kElement<T> && reinterpret_cast<std::uintptr_t>(buffer_.bytes()) % alignof(T) == 0) {
        data_ = reinterpret_cast<const T*>(buffer_.bytes());
        size_ = buffer_.extent(0);
        return;
    }
    if constexpr (std::is_same_v<T, double>) {
        copy_ = read_doubles_or_empty(obj, label);
    } else {
        copy_ = read_int32s_or_empty(obj, label);
    }
    data_ = copy_.data();
    size_ = copy_.size();
}

template <typename T>
void ArrayInput<T>::detach_if_overlapping(const void* begin, std::size_t bytes) {
    if (!copy_.empty() || size_ == 0) {
        return;
    }
    const auto* lo = static_cast<const unsigned char*>(begin);
    const auto* mine = reinterpret_cast<const unsigned char*>(data_);
    // Compared as addresses (std::less gives a total order on pointers).
    const auto a0 = reinterpret_cast<std::uintptr_t>(mine);
    const auto a1 = a0 + size_ * sizeof(T);
    const auto b0 = reinterpret_cast<std::uintptr_t>(lo);
    const auto b1 = b0 + bytes;
    if (a0 < b1 && b0 < a1) {
        copy_.assign(data_, data_ + size_);
        data_ = copy_.data();
    }
}

template class ArrayInput<double>;
template class ArrayInput<std::int32_t>;

}  // namespace zerin::native::binding
