// Cooperative cancellation of long native work.
//
// A caller that may want to stop a long computation installs a
// CancellationCheck on its thread for the duration of the call
// (ScopedCancellation). Long loops call cancellation_point() between units of
// work; it costs one thread-local load when nothing is installed, and one
// coarse clock read otherwise. At most once per kCancellationPollInterval the
// installed check runs; a check that decides to stop throws
// OperationCancelled, which unwinds the computation like any other error.
//
// OperationCancelled deliberately does not derive from std::exception, so a
// `catch (const std::exception&)` that turns a failed refinement into "no
// result" never swallows a cancellation.
#pragma once

#include <chrono>
#include <cstddef>

namespace zerin::native {

// Thrown by a CancellationCheck to stop the work of the current call.
struct OperationCancelled {};

// How often an installed check runs while work goes on.
inline constexpr std::chrono::milliseconds kCancellationPollInterval{20};

class CancellationCheck {
public:
    virtual ~CancellationCheck() = default;
    // Runs on the thread that installed the check, between units of work;
    // throws OperationCancelled to stop.
    virtual void check() = 0;
};

namespace detail {
struct CancellationState {
    CancellationCheck* check = nullptr;
    std::chrono::steady_clock::rep next_poll = 0;  // coarse monotonic clock, nanoseconds
};
inline thread_local CancellationState cancellation_state;
void poll_cancellation(CancellationState& state);
}  // namespace detail

// Installs `check` on the calling thread until the scope ends; the previous
// check (if any) is restored afterwards. Nested scopes replace the outer one.
class ScopedCancellation {
public:
    explicit ScopedCancellation(CancellationCheck& check);
    ~ScopedCancellation();
    ScopedCancellation(const ScopedCancellation&) = delete;
    ScopedCancellation& operator=(const ScopedCancellation&) = delete;

private:
    detail::CancellationState saved_;
};

// A point between units of work where the current call may be stopped.
inline void cancellation_point() {
    detail::CancellationState& state = detail::cancellation_state;
    if (state.check != nullptr) {
        detail::poll_cancellation(state);
    }
}

// For tight loops over many cheap items: a cancellation point every
// kStride items (item indices counted from 0).
inline void cancellation_point_every(std::size_t item) {
    constexpr std::size_t kStride = 4096;
    if ((item & (kStride - 1)) == 0) {
        cancellation_point();
    }
}

}  // namespace zerin::native
