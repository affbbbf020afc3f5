// Native timings of the Chebyshev workloads, without any Python conversion.
//
//   bench_chebyshev DIR RECORDS COMPONENTS N REQUESTS EPOCHS INIT INTLEN REPEATS
//
// DIR holds raw little-endian arrays written by bench_chebyshev.py:
// series.bin (doubles, record layout), indices.bin (int32), s.bin,
// scales.bin and epochs.bin (doubles). Prints "name ns_per_item checksum"
// lines, each the best of REPEATS runs.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "zerin/native/kernels/chebyshev.hpp"

using namespace zerin::native;

namespace {

// Reads exactly count items of T as raw bytes, with no byte-order conversion. If the file holds
// fewer than count * sizeof(T) bytes, the stream fails and the program exits with status 2. Any
// bytes past that are ignored.
template <typename T>
std::vector<T> load(const std::string& path, std::size_t count) {
    std::vector<T> out(count);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(count * sizeof(T)));
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(2);
    }
    return out;
}

// Runs `run` repeats times and prints the fastest wall time divided by items, followed by the
// checksum from the last run. When repeats <= 0, best stays 1e300 and the checksum stays 0.
void report(const char* name, std::size_t items, int repeats, const std::function<double()>& run) {
    double best = 1e300;
    double checksum = 0.0;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        checksum = run();
        const auto t1 = std::chrono::steady_clock::now();
        // Only the minimum over the runs is kept, so a single slow run does not affect the printed
        // figure.
        best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    std::printf("%s %.3f %.17g\n", name, best / static_cast<double>(items), checksum);
}

}  // namespace

int main(int argc, char** argv) {
    // Ten arguments means the program name plus the nine parameters.
    if (argc != 10) {
        std::fprintf(stderr, "usage: %s DIR RECORDS COMPONENTS N REQUESTS EPOCHS INIT INTLEN REPEATS\n",
                     argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // The numeric arguments are not validated; text that is not a number parses as 0.
    const std::size_t records = std::strtoull(argv[2], nullptr, 10);
    const std::size_t m = std::strtoull(argv[3], nullptr, 10);
    const std::size_t n = std::strtoull(argv[4], nullptr, 10);
    const std::size_t requests = std::strtoull(argv[5], nullptr, 10);
    const std::size_t epoch_count = std::strtoull(argv[6], nullptr, 10);
    const double init = std::strtod(argv[7], nullptr);
    const double intlen = std::strtod(argv[8], nullptr);
    const int repeats = std::atoi(argv[9]);

    // Records lie back to back, each holding m * n doubles. For example, records = 4, m = 3, n = 8
    // loads 96 doubles.
    const auto series = load<double>(dir + "/series.bin", records * m * n);
    const auto indices = load<std::int32_t>(dir + "/indices.bin", requests);
    const auto s = load<double>(dir + "/s.bin", requests);
    const auto scales = load<double>(dir + "/scales.bin", requests);
    const auto epochs = load<double>(dir + "/epochs.bin", epoch_count);
    const ChebyshevSeriesView view{series.data(), records, m, n};

    // Runs the bulk call twice, first for values only and then with rates. Only the second
    // checksum adds the last rate.
    for (const bool rates : {false, true}) {
        report(rates ? "bulk_rates" : "bulk_values", requests, repeats, [&] {
            const ChebyshevBulkResult r = evaluate_chebyshev_bulk(view, indices, s, scales, rates);
            return r.values[0] + (rates ? r.rates.back() : 0.0);
        });
    }

    // The record kernels alone, per request, on each path.
    std::vector<double> values(requests * m), derivatives(requests * m);
    // Each kernel runs on the scalar path and on the automatic path, each with and without
    // derivatives.
    const struct {
        const char* name;
        ChebyshevPath path;
        bool with_derivatives;
    } kernels[] = {
        {"kernel_values_scalar", ChebyshevPath::scalar, false},
        {"kernel_values_automatic", ChebyshevPath::automatic, false},
        {"kernel_derivatives_scalar", ChebyshevPath::scalar, true},
        {"kernel_derivatives_automatic", ChebyshevPath::automatic, true},
    };
    for (const auto& k : kernels) {
        report(k.name, requests, repeats, [&] {
            for (std::size_t i = 0; i < requests; ++i) {
                // The record start is indices[i] * m * n. With m = 3, n = 8 and index 2, the
                // offset is 48.
                const double* record = series.data() + static_cast<std::size_t>(indices[i]) * m * n;
                // Request i writes its m outputs to values[i * m] onward, so i = 2 with m = 3
                // fills slots 6 to 8. Passing nullptr skips derivatives. Because the value-only
                // kernels run first, derivatives.back() stays 0 for them.
                chebyshev_values_and_derivatives(record, n, n, m, s[i], &values[i * m],
                                                 k.with_derivatives ? &derivatives[i * m] : nullptr,
                                                 k.path);
            }
            return values[0] + derivatives.back();
        });
    }

    // Timings here are per epoch rather than per request.
    ChebyshevEvaluator evaluator(init, intlen, records, m, n, series);
    std::vector<StateVector> states(epoch_count);
    report("evaluator_batch", epoch_count, repeats, [&] {
        evaluator.evaluate_batch(epochs.data(), epochs.size(), states.data());
        // The checksum is the x component of the first state plus the z component of the last
        // state.
        return states[0][0] + states.back()[2];
    });
    return 0;
}
