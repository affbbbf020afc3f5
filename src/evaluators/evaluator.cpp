// IEvaluator: finite-epoch check and one-entry state cache.
#include "zerin/native/evaluators/evaluator.hpp"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "zerin/native/geometry/cancellation.hpp"

namespace zerin::native {

void require_finite_epoch(double t) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &t, sizeof bits);
    constexpr std::uint64_t exponent_mask = 0x7ff0000000000000ULL;
    if ((bits & exponent_mask) == exponent_mask) {
        throw std::invalid_argument("native evaluator epoch must be finite");
    }
}

IEvaluator::~IEvaluator() = default;

void IEvaluator::evaluate_batch(const double* epochs, std::size_t count, StateVector* out) {
    // The first epoch and the last one go through the cache, so a batch
    // starts from it and leaves it as per-epoch calls would. The epochs
    // between are computed directly: no cache lock per epoch, so threads
    // evaluating one evaluator do not contend for it. An epoch equal to the
    // one before it (numerically, as the cache compares) reuses that state.
    for (std::size_t i = 0; i < count; ++i) {
        if ((i & 255) == 0) {
            cancellation_point();  // an epoch of a deep composite graph may take microseconds
        }
        const double t = epochs[i];
        if (i != 0 && t == epochs[i - 1]) {
            out[i] = out[i - 1];
        } else if (i == 0 || i + 1 == count) {
            out[i] = evaluate(t);
        } else {
            require_finite_epoch(t);
            out[i] = compute(t);
        }
    }
}

namespace {

std::uint64_t bits_of(double x) {
    std::uint64_t b = 0;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

double double_of(std::uint64_t b) {
    double x = 0.0;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

}  // namespace

bool IEvaluator::lookup(double t, StateVector& state) const {
    const std::uint64_t before = sequence_.load(std::memory_order_acquire);
    if (before == 0 || (before & 1U) != 0) {
        return false;  // empty, or a store under way
    }
    // Acquire loads: the second read of the sequence cannot move before them,
    // and a word from a newer store makes that store's odd sequence visible.
    const double epoch = double_of(cached_[0].load(std::memory_order_acquire));
    for (std::size_t k = 0; k < state.size(); ++k) {
        state[k] = double_of(cached_[k + 1].load(std::memory_order_acquire));
    }
    if (sequence_.load(std::memory_order_relaxed) != before) {
        return false;  // overwritten while being read
    }
    // Numeric equality: 0.0 and -0.0 are the same epoch.
    return t == epoch;
}

void IEvaluator::store(double t, const StateVector& state) {
    const std::lock_guard<std::mutex> lock(cache_mutex_);
    const std::uint64_t sequence = sequence_.load(std::memory_order_relaxed);
    sequence_.store(sequence + 1, std::memory_order_relaxed);
    // Release stores: the odd sequence becomes visible before any new word.
    cached_[0].store(bits_of(t), std::memory_order_release);
    for (std::size_t k = 0; k < state.size(); ++k) {
        cached_[k + 1].store(bits_of(state[k]), std::memory_order_release);
    }
    sequence_.store(sequence + 2, std::memory_order_release);
}

StateVector IEvaluator::evaluate(double t) {
    require_finite_epoch(t);
    StateVector state;
    if (lookup(t, state)) {
        return state;
    }
    // No lock while computing: composites evaluate their operands, which may
    // include this very evaluator's siblings or the same evaluator twice.
    state = compute(t);
    store(t, state);
    return state;
}

}  // namespace zerin::native
