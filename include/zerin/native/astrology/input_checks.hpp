// Checks shared by the astrology functions on codes and result sizes.
#pragma once

#include <cstdint>
#include <string>

namespace zerin::native {

// The first character of a non-empty code as its whole UTF-8 sequence (one to
// four bytes), so that a message quoting it stays valid text; U+FFFD when the
// code (given as bytes) does not begin with well-formed UTF-8.
std::string first_character(const std::string& code);

// Throws std::bad_alloc when `count` items of `item_bytes` bytes each could
// not be held in the machine's physical memory. Asking the allocator is not
// enough: with overcommitted virtual memory a huge allocation succeeds and
// filling it gets the process killed. `item_bytes` includes what the caller
// builds per item afterwards (the Python objects of a result).
void require_allocatable(std::uint64_t count, std::uint64_t item_bytes);

}  // namespace zerin::native
