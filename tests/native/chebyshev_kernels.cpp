// Runs the native Chebyshev kernels on records read from stdin and prints
// every result as a C99 hexadecimal float, for the test suite to compare bit
// for bit with models of the stated operation order.
//
// First output line: "avx2 0|1" (whether the automatic path is vectorised for
// three components). Then one line per input case:
//   input:  components n pad s c[0] ... c[components*n - 1]
//           (rows highest degree first; hexadecimal or decimal floats)
//   output: for each of scalar/forward, automatic/forward, scalar/file order,
//           automatic/file order: components values from the values-only
//           kernel, then components values and components derivatives from
//           the kernel with derivatives.
// Rows are stored `pad` doubles apart beyond n, the gap filled with NaN, so a
// kernel that reads past its row shows up as NaN.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "zerin/native/geometry/cpu_features.hpp"
#include "zerin/native/kernels/chebyshev.hpp"

using namespace zerin::native;

namespace {

bool read_double(double& out) {
    char token[128];
    if (std::scanf("%127s", token) != 1) return false;
    out = std::strtod(token, nullptr);
    return true;
}

void print_all(const std::vector<double>& v) {
    for (double x : v) std::printf(" %a", x);
}

}  // namespace

int main() {
    std::printf("avx2 %d\n", runtime_avx2_available() ? 1 : 0);
    unsigned long components = 0, n = 0, pad = 0;
    while (std::scanf("%lu %lu %lu", &components, &n, &pad) == 3) {
        double s = 0.0;
        if (!read_double(s)) return 2;
        const std::size_t stride = n + pad;
        std::vector<double> forward(components * stride, NAN);
        std::vector<double> file_order(components * stride, NAN);
        for (std::size_t i = 0; i < components; ++i) {
            for (std::size_t k = 0; k < n; ++k) {
                double c = 0.0;
                if (!read_double(c)) return 2;
                forward[i * stride + k] = c;
                file_order[i * stride + (n - 1 - k)] = c;
            }
        }
        for (const bool in_file_order : {false, true}) {
            for (const ChebyshevPath path : {ChebyshevPath::scalar, ChebyshevPath::automatic}) {
                std::vector<double> values_only(components), values(components),
                    derivatives(components);
                if (in_file_order) {
                    chebyshev_values_file_order(file_order.data(), stride, n, components, s,
                                                values_only.data(), path);
                    chebyshev_values_and_derivatives_file_order(file_order.data(), stride, n,
                                                                components, s, values.data(),
                                                                derivatives.data(), path);
                } else {
                    chebyshev_values(forward.data(), stride, n, components, s,
                                     values_only.data(), path);
                    chebyshev_values_and_derivatives(forward.data(), stride, n, components, s,
                                                     values.data(), derivatives.data(), path);
                }
                print_all(values_only);
                print_all(values);
                print_all(derivatives);
            }
        }
        std::printf("\n");
    }
    return 0;
}
