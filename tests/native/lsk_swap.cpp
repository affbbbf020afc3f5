// Loads of the process-wide leap-second model racing against conversions.
//
// usage: lsk_swap KERNEL_A KERNEL_B BAD_KERNEL
// One thread alternately loads A, B and the malformed kernel (whose load must
// fail); three threads convert fixed UTC epochs meanwhile. Every conversion
// must equal, bit for bit, the value under A or the value under B: a reader
// never sees a half-installed model and a failed load changes nothing.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "zerin/native/timescales/leap_seconds.hpp"

using namespace zerin::native;

namespace {

const double kEpochs[] = {2441317.5, 2441499.4999999995, 2451545.0, 2457754.5, 2460000.25};
constexpr int kEpochCount = sizeof kEpochs / sizeof kEpochs[0];

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: lsk_swap KERNEL_A KERNEL_B BAD_KERNEL\n");
        return 2;
    }
    double under_a[kEpochCount];
    double under_b[kEpochCount];
    load_naif_lsk(argv[1]);
    for (int i = 0; i < kEpochCount; ++i) under_a[i] = jd_utc_to_et_seconds_past_j2000(kEpochs[i]);
    load_naif_lsk(argv[2]);
    for (int i = 0; i < kEpochCount; ++i) under_b[i] = jd_utc_to_et_seconds_past_j2000(kEpochs[i]);
    for (int i = 0; i < kEpochCount; ++i) {
        if (same_bits(under_a[i], under_b[i])) {
            std::fprintf(stderr, "kernels A and B must give different results\n");
            return 2;
        }
    }

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::atomic<long> conversions{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            int i = r;
            while (!done.load()) {
                const double et = jd_utc_to_et_seconds_past_j2000(kEpochs[i]);
                if (!same_bits(et, under_a[i]) && !same_bits(et, under_b[i])) {
                    failures.fetch_add(1);
                }
                conversions.fetch_add(1);
                i = (i + 1) % kEpochCount;
            }
        });
    }
    int bad_loads_accepted = 0;
    for (int n = 0; n < 300; ++n) {
        load_naif_lsk(argv[1 + n % 2]);
        try {
            load_naif_lsk(argv[3]);
            ++bad_loads_accepted;
        } catch (const std::runtime_error&) {
        }
    }
    done.store(true);
    for (auto& t : readers) t.join();

    // The last good load was B (n = 299); the failed load after it kept B.
    for (int i = 0; i < kEpochCount; ++i) {
        if (!same_bits(jd_utc_to_et_seconds_past_j2000(kEpochs[i]), under_b[i])) {
            std::fprintf(stderr, "model after the last failed load is not B\n");
            return 1;
        }
    }
    if (failures.load() != 0 || bad_loads_accepted != 0) {
        std::fprintf(stderr, "torn results: %d, malformed kernels accepted: %d\n", failures.load(),
                     bad_loads_accepted);
        return 1;
    }
    std::printf("conversions: %ld\n", conversions.load());
    return 0;
}
