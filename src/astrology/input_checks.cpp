// Checks shared by the astrology functions on codes and result sizes.
#include "zerin/native/astrology/input_checks.hpp"

#include <unistd.h>

#include <limits>
#include <new>

namespace zerin::native {

std::string first_character(const std::string& code) {
    const auto lead = static_cast<unsigned char>(code.front());
    std::size_t length = 1;
    if ((lead & 0xE0U) == 0xC0U) {
        length = 2;
    } else if ((lead & 0xF0U) == 0xE0U) {
        length = 3;
    } else if ((lead & 0xF8U) == 0xF0U) {
        length = 4;
    }
    return code.substr(0, length);
}

void require_allocatable(std::uint64_t count, std::uint64_t item_bytes) {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    if (pages > 0 && page_size > 0) {
        limit = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    }
    if (item_bytes != 0 && count > limit / item_bytes) throw std::bad_alloc();
}

}  // namespace zerin::native
