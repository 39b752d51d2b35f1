#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

// Monotonic nanoseconds. The plugin reads time only through Now(), so tests can drive it.
class MonotonicClock {
  public:
    virtual ~MonotonicClock() = default;
    virtual std::int64_t NowNs() const noexcept = 0;
};

class SteadyClock final : public MonotonicClock {
  public:
    std::int64_t NowNs() const noexcept override;
};

// A clock that moves only when told to.
class ManualClock final : public MonotonicClock {
  public:
    explicit ManualClock(std::int64_t startNs = 1'000'000'000) noexcept : now(startNs) {}
    std::int64_t NowNs() const noexcept override { return now.load(); }
    void Set(std::int64_t ns) noexcept { now.store(ns); }
    void Advance(std::int64_t ns) noexcept { now.fetch_add(ns); }

  private:
    std::atomic<std::int64_t> now;
};

// The process-wide clock: the steady clock unless a test installed another one.
std::int64_t NowNs() noexcept;

// Installs `clock` (not owned; null restores the steady clock). For tests.
void SetClockForTesting(const MonotonicClock* clock) noexcept;

}  // namespace platform
