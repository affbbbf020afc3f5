// Construction checks of SpkSegmentEvaluator that no file can reach: the
// kernel handle and the loader check a descriptor's coverage ("SPK descriptor
// coverage is invalid") before they build an evaluator, so the evaluator's
// own descriptor checks are exercised here, directly.
//
// Prints one line per case: the case name, a tab, then the message of the
// std::invalid_argument it raised, or "accepted" when it raised nothing.
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "zerin/native/kernels/spk_segment.hpp"

using namespace zerin::native;

namespace {

void report(const char* name, const std::function<void()>& build) {
    try {
        build();
        std::printf("%s\taccepted\n", name);
    } catch (const std::invalid_argument& error) {
        std::printf("%s\t%s\n", name, error.what());
    }
}

// One type-2 record of three rows of two coefficients: a valid payload.
SpkSegmentEvaluator chebyshev(std::int32_t data_type, std::uint64_t components, double start_jd,
                              double end_jd) {
    return SpkSegmentEvaluator(data_type, true, 1, components, 2, start_jd, end_jd, 0.0, 86400.0,
                               std::vector<double>(components * 2, 1.0));
}

SpkSegmentEvaluator type13(double start_jd, double end_jd) {
    return SpkSegmentEvaluator(std::vector<double>{0.0, 60.0}, std::vector<double>(12, 1.0), 1,
                               start_jd, end_jd);
}

}  // namespace

int main() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    report("chebyshev valid", [] { chebyshev(2, 3, 2451545.0, 2451546.0); });
    report("chebyshev NaN start", [nan] { chebyshev(2, 3, nan, 2451546.0); });
    report("chebyshev infinite end", [inf] { chebyshev(2, 3, 2451545.0, inf); });
    report("chebyshev reversed", [] { chebyshev(2, 3, 2451546.0, 2451545.0); });
    report("chebyshev type 5", [] { chebyshev(5, 3, 2451545.0, 2451546.0); });
    report("chebyshev type 2 with six rows", [] { chebyshev(2, 6, 2451545.0, 2451546.0); });
    report("chebyshev type 3 with three rows", [] { chebyshev(3, 3, 2451545.0, 2451546.0); });
    report("type13 valid", [] { type13(2451545.0, 2451546.0); });
    report("type13 NaN start", [nan] { type13(nan, 2451546.0); });
    report("type13 reversed", [] { type13(2451546.0, 2451545.0); });
    return 0;
}
