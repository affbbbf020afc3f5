// Native checks of the evaluator cache, observed through evaluators that count
// their computes.
//
//   evaluator_cache cache     single-threaded cache semantics
//   evaluator_cache threads   several threads over one shared composite graph
//
// Prints one line per failed check and exits 1 on any failure. An alarm turns
// a deadlock into a failure instead of a hang.
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "zerin/native/evaluators/composites.hpp"
#include "zerin/native/evaluators/evaluator.hpp"

using namespace zerin::native;

namespace {

int failures = 0;
int checks = 0;

void check(bool ok, const std::string& what) {
    ++checks;
    if (!ok) {
        ++failures;
        std::printf("FAIL: %s\n", what.c_str());
    }
}

bool same_bits(const StateVector& a, const StateVector& b) {
    return std::memcmp(a.data(), b.data(), sizeof(StateVector)) == 0;
}

// A smooth, deterministic state of the epoch; component 5 records the sign
// bit of the epoch it was computed for, so a cache hit at -0.0 after 0.0 is
// visible. Epochs above `fail_above` throw.
class CountingEvaluator final : public IEvaluator {
public:
    explicit CountingEvaluator(double phase, double fail_above = INFINITY)
        : phase_(phase), fail_above_(fail_above) {}
    int computes() const { return computes_.load(); }

    static StateVector state_at(double phase, double t) {
        return {std::sin(t + phase), std::cos(t * 0.5 + phase), t * phase, phase - t,
                std::sin(3.0 * t - phase), std::signbit(t) ? -1.0 : 1.0};
    }

protected:
    StateVector compute(double t) override {
        computes_.fetch_add(1);
        if (t > fail_above_) {
            throw std::runtime_error("counting evaluator: epoch refused");
        }
        return state_at(phase_, t);
    }

private:
    double phase_;
    double fail_above_;
    std::atomic<int> computes_{0};
};

// compute(t) evaluates this very evaluator at t + 1 (down to t >= 3): a cache
// mutex held across compute would deadlock here.
class ReentrantEvaluator final : public IEvaluator {
protected:
    StateVector compute(double t) override {
        StateVector s{};
        if (t < 3.0) {
            s = evaluate(t + 1.0);
        }
        s[0] += 1.0;
        return s;
    }
};

template <typename F>
bool throws_message(F&& f, const char* message) {
    try {
        f();
    } catch (const std::invalid_argument& e) {
        return std::strcmp(e.what(), message) == 0;
    } catch (...) {
        return false;
    }
    return false;
}

void cache_checks() {
    const char* non_finite = "native evaluator epoch must be finite";

    {  // The first evaluation computes even at 0.0, the cache's initial epoch.
        auto e = std::make_shared<CountingEvaluator>(0.25);
        e->evaluate(0.0);
        check(e->computes() == 1, "first evaluate at 0.0 computes");
    }
    {  // 0.0 and -0.0 are one epoch: -0.0 returns the state cached for 0.0.
        auto e = std::make_shared<CountingEvaluator>(0.25);
        const StateVector plus = e->evaluate(0.0);
        const StateVector minus = e->evaluate(-0.0);
        check(e->computes() == 1, "-0.0 after 0.0 is a cache hit");
        check(same_bits(plus, minus) && minus[5] == 1.0, "-0.0 returns the state of 0.0");
        e->evaluate(1.0);
        e->evaluate(-0.0);
        e->evaluate(0.0);
        check(e->computes() == 3, "0.0 after -0.0 is a cache hit");
    }
    {  // A shared operand under two RelativeEvaluators computes once per epoch.
        auto earth = std::make_shared<CountingEvaluator>(0.5);
        auto moon = std::make_shared<CountingEvaluator>(1.5);
        auto sun = std::make_shared<CountingEvaluator>(2.5);
        auto moon_from_earth = std::make_shared<RelativeEvaluator>(moon, earth);
        auto sun_from_earth = std::make_shared<RelativeEvaluator>(sun, earth);
        const double epochs[] = {10.0, 10.5, 11.0};
        for (double t : epochs) {
            const StateVector a = moon_from_earth->evaluate(t);
            const StateVector b = sun_from_earth->evaluate(t);
            const StateVector e = CountingEvaluator::state_at(0.5, t);
            const StateVector m = CountingEvaluator::state_at(1.5, t);
            const StateVector s = CountingEvaluator::state_at(2.5, t);
            bool exact = true;
            for (int i = 0; i < 6; ++i) {
                exact = exact && a[i] == m[i] - e[i] && b[i] == s[i] - e[i];
            }
            check(exact, "relative states are operand differences");
        }
        check(earth->computes() == 3, "shared operand computes once per epoch");
        check(moon->computes() == 3 && sun->computes() == 3, "each operand computes once per epoch");
        moon_from_earth->evaluate(11.0);
        check(moon->computes() == 3 && earth->computes() == 3, "a repeated epoch computes nothing");
        // Both operands the same evaluator: one compute, six zeros.
        auto self = std::make_shared<RelativeEvaluator>(earth, earth);
        const StateVector z = self->evaluate(12.0);
        check(earth->computes() == 4, "an evaluator used twice in one graph computes once");
        check(z == StateVector{}, "relative of an evaluator to itself is zero");
    }
    {  // Non-finite epochs fail before the cache or compute is touched.
        auto e = std::make_shared<CountingEvaluator>(0.25);
        auto neg = std::make_shared<NegateEvaluator>(e);
        e->evaluate(2.0);
        for (double t : {NAN, -NAN, INFINITY, -INFINITY}) {
            check(throws_message([&] { e->evaluate(t); }, non_finite), "non-finite epoch rejected");
            check(throws_message([&] { neg->evaluate(t); }, non_finite),
                  "non-finite epoch rejected by a composite");
        }
        check(e->computes() == 1, "non-finite epochs compute nothing");
        e->evaluate(2.0);
        check(e->computes() == 1, "cache intact after non-finite epochs");
        double batch[] = {2.0, 3.0, NAN, 4.0};
        StateVector out[4];
        check(throws_message([&] { e->evaluate_batch(batch, 4, out); }, non_finite),
              "evaluate_batch stops at the first non-finite epoch");
        check(e->computes() == 2, "evaluate_batch computed only the epochs before the NaN");
    }
    {  // A failed compute leaves the cache as it was.
        auto e = std::make_shared<CountingEvaluator>(0.75, 100.0);
        const StateVector before = e->evaluate(5.0);
        bool threw = false;
        try {
            e->evaluate(200.0);
        } catch (const std::runtime_error&) {
            threw = true;
        }
        check(threw, "the operand's failure propagates");
        const StateVector after = e->evaluate(5.0);
        check(e->computes() == 2 && same_bits(before, after), "failed compute keeps the old cache");
        try {
            e->evaluate(200.0);
        } catch (const std::runtime_error&) {
        }
        check(e->computes() == 3, "a failed epoch is not cached");
        // Through a composite: neither the composite nor the operand caches.
        auto neg = std::make_shared<NegateEvaluator>(e);
        neg->evaluate(5.0);
        threw = false;
        try {
            neg->evaluate(300.0);
        } catch (const std::runtime_error&) {
            threw = true;
        }
        check(threw, "composite passes the operand's exception through");
        const int computes = e->computes();
        neg->evaluate(5.0);
        check(e->computes() == computes, "composite cache kept after a failed operand");
    }
    {  // evaluate_batch runs every element through the cache.
        auto e = std::make_shared<CountingEvaluator>(0.25);
        const double batch[] = {1.0, 1.0, 2.0, 2.0, 1.0, -0.0, 0.0};
        StateVector out[7];
        e->evaluate_batch(batch, 7, out);
        check(e->computes() == 4, "consecutive equal epochs compute once");
        check(same_bits(out[0], out[1]) && same_bits(out[0], out[4]), "batch repeats equal");
    }
    {  // Re-entrant evaluation: no mutex is held while compute runs.
        auto e = std::make_shared<ReentrantEvaluator>();
        check(e->evaluate(0.0)[0] == 4.0, "re-entrant evaluation completes");
    }
    {  // Operands stay alive as long as the composite.
        std::shared_ptr<IEvaluator> top;
        std::weak_ptr<IEvaluator> leaf_watch;
        {
            auto leaf = std::make_shared<CountingEvaluator>(0.25);
            leaf_watch = leaf;
            top = std::make_shared<NegateEvaluator>(std::make_shared<NegateEvaluator>(leaf));
        }
        check(!leaf_watch.expired(), "composite keeps its operand alive");
        check(same_bits(top->evaluate(7.0), CountingEvaluator::state_at(0.25, 7.0)),
              "double negation is the identity");
        top.reset();
        check(leaf_watch.expired(), "operand released with its last composite");
    }
}

// Several threads evaluate one graph whose leaves are shared by several
// composites; every state must equal the single-threaded result for its epoch
// (a torn cache, epoch of one evaluation with the state of another, shows up
// as a mismatch).
void thread_checks(int threads, int rounds) {
    auto build = [] {
        auto a = std::make_shared<CountingEvaluator>(0.5);
        auto b = std::make_shared<CountingEvaluator>(1.5);
        auto c = std::make_shared<CountingEvaluator>(2.5);
        auto ab = std::make_shared<RelativeEvaluator>(a, b);
        auto ac = std::make_shared<RelativeEvaluator>(a, c);
        auto sum = std::make_shared<SumEvaluator>(ab, std::make_shared<NegateEvaluator>(ac));
        return std::make_shared<RelativeEvaluator>(sum, ab);
    };
    constexpr int kEpochs = 64;
    std::vector<double> epochs(kEpochs);
    for (int i = 0; i < kEpochs; ++i) epochs[i] = 2451545.0 + 0.37 * i;

    const auto reference_graph = build();
    std::vector<StateVector> expected(kEpochs);
    for (int i = 0; i < kEpochs; ++i) expected[i] = reference_graph->evaluate(epochs[i]);

    const auto graph = build();
    std::atomic<int> mismatches{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> pool;
    for (int w = 0; w < threads; ++w) {
        pool.emplace_back([&, w] {
            ready.fetch_add(1);
            while (ready.load() < threads) {
            }
            std::vector<StateVector> out(kEpochs);
            for (int r = 0; r < rounds; ++r) {
                // Each thread walks the epochs with its own stride so that the
                // threads keep missing and overwriting each other's caches.
                for (int k = 0; k < kEpochs; ++k) {
                    const int i = (k * (2 * w + 1) + r) % kEpochs;
                    if (!same_bits(graph->evaluate(epochs[i]), expected[i])) mismatches.fetch_add(1);
                }
                graph->evaluate_batch(epochs.data(), epochs.size(), out.data());
                for (int i = 0; i < kEpochs; ++i) {
                    if (!same_bits(out[i], expected[i])) mismatches.fetch_add(1);
                }
            }
        });
    }
    for (auto& t : pool) t.join();
    check(mismatches.load() == 0,
          "threaded results equal single-threaded ones (" + std::to_string(mismatches.load()) +
              " mismatches)");
}

}  // namespace

int main(int argc, char** argv) {
    alarm(240);
    const std::string mode = argc > 1 ? argv[1] : "cache";
    if (mode == "cache") {
        cache_checks();
    } else if (mode == "threads") {
        const int threads = argc > 2 ? std::atoi(argv[2]) : 4;
        const int rounds = argc > 3 ? std::atoi(argv[3]) : 2000;
        thread_checks(threads, rounds);
    } else {
        std::printf("unknown mode %s\n", mode.c_str());
        return 2;
    }
    std::printf("%d checks, %d failures\n", checks, failures);
    return failures == 0 ? 0 : 1;
}
