// chebyshev_enclosure under changed floating-point modes.
//
// For each mode (x87 and SSE rounding set together by fesetround; the SSE
// rounding field of MXCSR alone, which fegetround does not see on x86-64;
// flush-to-zero; denormals-are-zero) the call must fail with its message
// before reading any coefficient, and must work again once the mode is
// restored. Prints one line per failed expectation; exit status 1 if any.
#include <cfenv>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>
#include <xmmintrin.h>

#include "zerin/native/penumbral/interval_enclosure.hpp"

using namespace zerin::native;

namespace {

int failures = 0;

const char* call_message(const std::vector<double>& coefficients) {
    static char buffer[256];
    try {
        chebyshev_enclosure(coefficients, {0.25, 0.25, 0.0, 0.0, 0.25, 0.25, 0.0}, true);
        return "";
    } catch (const std::invalid_argument& e) {
        std::snprintf(buffer, sizeof buffer, "%s", e.what());
        return buffer;
    }
}

void expect(const char* mode, const std::vector<double>& coefficients, const char* message) {
    const char* got = call_message(coefficients);
    if (std::strcmp(got, message) != 0) {
        std::printf("%s: expected \"%s\", got \"%s\"\n", mode, message, got);
        ++failures;
    }
}

}  // namespace

int main() {
    const char* nearest = "marriage_arithmetic_model_requires_round_to_nearest";
    const char* gradual = "marriage_arithmetic_model_requires_gradual_underflow";
    const std::vector<double> empty;
    const std::vector<double> series{1.0, 0.5, 0.25};
    expect("default", series, "");

    const int modes[] = {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    for (const int mode : modes) {
        std::fesetround(mode);
        expect("fesetround", empty, nearest);
        std::fesetround(FE_TONEAREST);
    }
    expect("after fesetround", series, "");

    const unsigned int saved = _mm_getcsr();
    const unsigned int rounding_bits[] = {0x2000u, 0x4000u, 0x6000u};  // down, up, towards zero
    for (const unsigned int bits : rounding_bits) {
        _mm_setcsr((saved & ~0x6000u) | bits);
        if (std::fegetround() != FE_TONEAREST) {
            std::printf("fegetround sees the MXCSR rounding field; SSE-only case not exercised\n");
        }
        expect("MXCSR rounding", empty, nearest);
        _mm_setcsr(saved);
    }
    _mm_setcsr(saved | 0x8000u);  // flush-to-zero
    expect("MXCSR FTZ", empty, gradual);
    _mm_setcsr(saved | 0x0040u);  // denormals-are-zero
    expect("MXCSR DAZ", empty, gradual);
    _mm_setcsr(saved | 0x8040u);
    expect("MXCSR FTZ+DAZ", series, gradual);
    _mm_setcsr(saved);
    expect("restored", series, "");
    expect("restored empty", empty, "nonempty Chebyshev coefficients required");
    return failures == 0 ? 0 : 1;
}
