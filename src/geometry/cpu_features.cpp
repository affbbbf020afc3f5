// Process-wide processor feature record (AVX2 with OS register support).
#include "zerin/native/geometry/cpu_features.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#include <cstdint>

namespace zerin::native {

namespace {

bool query_avx2() noexcept {
#if defined(ZERIN_FORCE_SCALAR)
    // Scalar-only build: the AVX2 units are not compiled in, whatever the processor offers.
    return false;
#elif defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0, nullptr) < 7) {
        return false;
    }
    __cpuid(1, eax, ebx, ecx, edx);
    const bool osxsave = (ecx & (1u << 27)) != 0;
    const bool avx = (ecx & (1u << 28)) != 0;
    if (!osxsave || !avx) {
        return false;
    }
    // XGETBV(0): the OS must save both the SSE (bit 1) and AVX (bit 2) state.
    std::uint32_t xcr0_lo = 0, xcr0_hi = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    if ((xcr0_lo & 0x6u) != 0x6u) {
        return false;
    }
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & (1u << 5)) != 0;
#else
    return false;
#endif
}

}  // namespace

bool runtime_avx2_available() noexcept {
    // A function-local static is initialised exactly once, thread-safely.
    static const bool available = query_avx2();
    return available;
}

}  // namespace zerin::native
