#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// Time, waits and threads of the controllers' background threads. On Windows they are the
// system's; on Linux the simulated devices', whose clock moves only when a test or the harness
// advances it, so that no test has to sleep.
struct DeviceRuntime {
    // Milliseconds of the monotonic clock (GetTickCount64 on Windows).
    std::uint64_t (*tickCountMs)() noexcept;
    // Waits on `wake` with `lock` held until `done()` is true or the clock has reached
    // `deadlineMs`; returns done(), evaluated with `lock` held.
    bool (*waitUntil)(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                      std::uint64_t deadlineMs, const std::function<bool()>& done);
    // Starts a thread running `body`; throws std::system_error when the system refuses one.
    std::thread (*startThread)(std::function<void()> body);
};

const DeviceRuntime& GetDeviceRuntime() noexcept;

}  // namespace platform
