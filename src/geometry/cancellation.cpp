// Cooperative cancellation: the thread-local check and its coarse clock.
#include "zerin/native/geometry/cancellation.hpp"

#include <time.h>

namespace zerin::native {

namespace {

// Nanoseconds of a monotonic clock. CLOCK_MONOTONIC_COARSE is read from the
// vDSO without a system call (a few nanoseconds) at the resolution of the
// kernel tick (1-4 ms), ample for a poll interval of 20 ms.
std::chrono::steady_clock::rep coarse_now_ns() {
#ifdef CLOCK_MONOTONIC_COARSE
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<std::chrono::steady_clock::rep>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
#else
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
#endif
}

constexpr std::chrono::steady_clock::rep kPollIntervalNs =
    std::chrono::duration_cast<std::chrono::nanoseconds>(kCancellationPollInterval).count();

}  // namespace

namespace detail {

void poll_cancellation(CancellationState& state) {
    const auto now = coarse_now_ns();
    if (now < state.next_poll) {
        return;
    }
    state.next_poll = now + kPollIntervalNs;
    state.check->check();
}

}  // namespace detail

ScopedCancellation::ScopedCancellation(CancellationCheck& check) : saved_(detail::cancellation_state) {
    // The first poll waits one interval: calls shorter than that never run
    // the check.
    detail::cancellation_state = detail::CancellationState{&check, coarse_now_ns() + kPollIntervalNs};
}

ScopedCancellation::~ScopedCancellation() { detail::cancellation_state = saved_; }

}  // namespace zerin::native
