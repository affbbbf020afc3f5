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

StateVector IEvaluator::evaluate(double t) {
    require_finite_epoch(t);
    {
        std::lock_guard<std::mutex> lock(cache_mutex_);
        // Numeric equality: 0.0 and -0.0 are the same epoch.
        if (cache_valid_ && t == cached_epoch_) {
            return cached_state_;
        }
    }
    // No lock while computing: composites evaluate their operands, which may
    // include this very evaluator's siblings or the same evaluator twice.
    const StateVector state = compute(t);
    {
        std::lock_guard<std::mutex> lock(cache_mutex_);
        cached_state_ = state;
        cached_epoch_ = t;
        cache_valid_ = true;
    }
    return state;
}

}  // namespace zerin::native
