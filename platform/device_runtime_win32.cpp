/*
 * Supplies the system runtime: GetTickCount64 for time, condition-variable waits bounded by that
 * clock, and plain std::thread for starting threads.
 */
#include <windows.h>

#include <chrono>

#include "platform/device_runtime.h"

namespace platform {

namespace {

std::uint64_t TickCount() noexcept { return GetTickCount64(); }

bool WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
               std::uint64_t deadlineMs, const std::function<bool()>& done) {
    // Each pass recomputes the time left, so a spurious or early wake waits only for the rest; for
    // example, a deadline of 5000 at 4990 waits 10 ms.
    while (!done()) {
        const std::uint64_t now = GetTickCount64();
        if (now >= deadlineMs) break;
        wake.wait_for(lock, std::chrono::milliseconds(deadlineMs - now));
    }
    return done();
}

std::thread StartThread(std::function<void()> body) { return std::thread(std::move(body)); }

constexpr DeviceRuntime kSystemRuntime{TickCount, WaitUntil, StartThread};

}  // namespace

const DeviceRuntime& GetDeviceRuntime() noexcept { return kSystemRuntime; }

}  // namespace platform
