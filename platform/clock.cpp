/*
 * Serves process time from the steady clock unless a test has installed another MonotonicClock
 * through an atomic pointer, which NowNs reads on every call.
 */
#include "platform/clock.h"

#include <chrono>

namespace platform {

namespace {
std::atomic<const MonotonicClock*> installedClock{nullptr};
}

std::int64_t SteadyClock::NowNs() const noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t NowNs() noexcept {
    static const SteadyClock steady;
    // Acquire pairs with the release store in SetClockForTesting, so everything written to the
    // installed clock before it was installed is visible here.
    const MonotonicClock* clock = installedClock.load(std::memory_order_acquire);
    return clock != nullptr ? clock->NowNs() : steady.NowNs();
}

void SetClockForTesting(const MonotonicClock* clock) noexcept {
    installedClock.store(clock, std::memory_order_release);
}

}  // namespace platform
