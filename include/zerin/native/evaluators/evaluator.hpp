// The epoch-to-state evaluator interface and its one-entry cache.
//
// A state is six doubles x, y, z, vx, vy, vz in the units of the underlying
// data (for SPK-backed evaluators: kilometres and kilometres per day, epochs
// as TDB Julian dates).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "zerin/native/geometry/vec3_mat3.hpp"

namespace zerin::native {

using StateVector = std::array<double, 6>;

// The position (components 0-2) and the velocity (components 3-5) of a state.
inline Vec3 position_of(const StateVector& s) { return Vec3{s[0], s[1], s[2]}; }
inline Vec3 velocity_of(const StateVector& s) { return Vec3{s[3], s[4], s[5]}; }

class IEvaluator {
public:
    IEvaluator() = default;
    IEvaluator(const IEvaluator&) = delete;
    IEvaluator& operator=(const IEvaluator&) = delete;
    virtual ~IEvaluator();

    // out[i] = evaluate(epochs[i]) for i in index order; the first failing
    // epoch ends the batch with its exception, and consecutive equal epochs
    // compute once. The cache is consulted and filled at the batch's ends
    // only (evaluator.cpp). A cancellation point every 256 epochs.
    virtual void evaluate_batch(const double* epochs, std::size_t count, StateVector* out);

    // Cached evaluation. Throws std::invalid_argument
    // "native evaluator epoch must be finite" for NaN or infinite t. The cache
    // mutex is never held while compute() runs; a failed compute leaves the
    // cache unchanged. A hit takes no lock (a consistent snapshot of the
    // entry, see below); a miss takes the mutex once, to store.
    StateVector evaluate(double t);

protected:
    // The state at t, without the cache. Must be safe to call concurrently.
    virtual StateVector compute(double t) = 0;

private:
    // The one-entry cache as a sequence lock: the epoch and the six state
    // components are kept as the bit patterns of the doubles in atomics
    // (plain moves on x86); sequence_ is odd while a store is under way, 0 while the cache
    // is empty, and advances by 2 with every store. A reader that sees the
    // same even, non-zero sequence before and after copying the entry has a
    // pair (epoch, state) from one store; otherwise it computes as on a miss.
    // Stores are serialised by cache_mutex_, so the last one to store wins.
    static constexpr std::size_t kCachedWords = 7;  // epoch, then the state
    std::atomic<std::uint64_t> sequence_{0};
    std::array<std::atomic<std::uint64_t>, kCachedWords> cached_{};
    std::mutex cache_mutex_;

    bool lookup(double t, StateVector& state) const;
    void store(double t, const StateVector& state);
};

using EvaluatorPtr = std::shared_ptr<IEvaluator>;

// Throws std::invalid_argument "native evaluator epoch must be finite" unless
// the exponent field of t is below all ones.
void require_finite_epoch(double t);

}  // namespace zerin::native
