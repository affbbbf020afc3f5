// Reads and writes the SSE control and status register (MXCSR) of the
// calling thread, for tests that change only the SSE rounding and
// flush-to-zero / denormals-are-zero modes (fesetround changes the x87
// control word too). Built as a small shared library and called via ctypes.
#include <xmmintrin.h>

extern "C" {
unsigned int zerin_test_get_mxcsr() { return _mm_getcsr(); }
void zerin_test_set_mxcsr(unsigned int value) { _mm_setcsr(value); }
}
