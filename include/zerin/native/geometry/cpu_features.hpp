// Processor features checked at run time.
#pragma once

namespace zerin::native {

// True when the processor supports AVX2 and the operating system saves the
// YMM register state (CPUID leaf 1 OSXSAVE/AVX, XGETBV XCR0 bits 1-2, CPUID
// leaf 7 EBX bit 5). Queried once per process; every later call reads the
// same record, which also selects the vectorised Chebyshev kernels.
bool runtime_avx2_available() noexcept;

}  // namespace zerin::native
