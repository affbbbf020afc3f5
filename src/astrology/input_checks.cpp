// Checks shared by the astrology functions on codes and result sizes.
#include "zerin/native/astrology/input_checks.hpp"

#include <unistd.h>

#include <limits>
#include <new>

namespace zerin::native {

std::string first_character(const std::string& code) {
    // Well-formed UTF-8 (RFC 3629, table 3-7 of the Unicode standard): the
    // lead byte gives the length and the range of the second byte.
    const auto byte = [&code](std::size_t i) { return static_cast<unsigned char>(code[i]); };
    const unsigned lead = byte(0);
    std::size_t length = 0;
    unsigned low = 0x80U;
    unsigned high = 0xBFU;
    if (lead < 0x80U) {
        length = 1;
    } else if (lead >= 0xC2U && lead <= 0xDFU) {
        length = 2;
    } else if (lead >= 0xE0U && lead <= 0xEFU) {
        length = 3;
        if (lead == 0xE0U) low = 0xA0U;   // no overlong forms
        if (lead == 0xEDU) high = 0x9FU;  // no surrogates
    } else if (lead >= 0xF0U && lead <= 0xF4U) {
        length = 4;
        if (lead == 0xF0U) low = 0x90U;   // no overlong forms
        if (lead == 0xF4U) high = 0x8FU;  // nothing above U+10FFFF
    }
    bool valid = length != 0 && code.size() >= length;
    for (std::size_t i = 1; valid && i < length; ++i) {
        const unsigned b = byte(i);
        valid = i == 1 ? (b >= low && b <= high) : (b >= 0x80U && b <= 0xBFU);
    }
    // A byte string that is not UTF-8 text there: U+FFFD REPLACEMENT CHARACTER.
    return valid ? code.substr(0, length) : std::string("\xEF\xBF\xBD");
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
