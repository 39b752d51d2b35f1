#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/simulated/sim_export.h"

// The simulated system's clock, waits and threads. Time stands still until AdvanceMs moves it;
// every thread blocked in WaitUntil re-checks its deadline then.
namespace simdev {

inline constexpr std::uint64_t kStartMs = 1'000'000;

SIMDEV_API std::uint64_t NowMs() noexcept;
SIMDEV_API void AdvanceMs(std::uint64_t ms);

// Waits on `wake` with `lock` held until done() or until the simulated clock reaches
// `deadlineMs`; returns done(). Releases and retakes `lock` once more before it returns.
SIMDEV_API bool WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                          std::uint64_t deadlineMs, const std::function<bool()>& done);

// Starts a thread, or throws std::system_error while refusals are pending.
SIMDEV_API std::thread StartThread(std::function<void()> body);
// The next `count` calls of StartThread fail as a system short of threads would.
SIMDEV_API void RefuseThreads(int count) noexcept;
SIMDEV_API std::uint64_t ThreadsStarted() noexcept;
// The next `count` threads that StartThread starts wait, before their body runs, until
// ReleaseThreadStarts: a busy system slow to schedule a new thread. WaitForHeldThreadStarts waits
// (bounded) until that many are waiting.
SIMDEV_API void HoldThreadStarts(int count);
SIMDEV_API void ReleaseThreadStarts();
SIMDEV_API bool WaitForHeldThreadStarts(int count, std::chrono::milliseconds timeout);

// For tests: blocks (at most `timeout` of real time) until at least `count` threads are inside
// WaitUntil; false on timeout.
SIMDEV_API bool WaitForWaiters(std::size_t count, std::chrono::milliseconds timeout);
SIMDEV_API std::size_t WaiterCount();

// Clock back to kStartMs, no refusals or holds pending and held threads let go; for the start of
// a test.
SIMDEV_API void ResetClock() noexcept;

}  // namespace simdev
