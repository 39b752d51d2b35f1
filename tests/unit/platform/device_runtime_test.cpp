// The controllers' runtime on the system's side; the simulated side has its own tests.
#include "platform/device_runtime.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// tickCountMs from the process-wide runtime must never decrease across 1000 reads.
TEST(DeviceRuntime, TheTickCountNeverGoesBack) {
    const platform::DeviceRuntime& runtime = platform::GetDeviceRuntime();
    std::uint64_t previous = runtime.tickCountMs();
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t now = runtime.tickCountMs();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(DeviceRuntime, AWaitEndsWhenItsConditionHoldsOrItsDeadlineHasPassed) {
    const platform::DeviceRuntime& runtime = platform::GetDeviceRuntime();
    std::mutex mutex;
    std::condition_variable wake;
    std::unique_lock lock(mutex);
    // A predicate that already holds ends the wait with true, without reaching the deadline a
    // minute away.
    EXPECT_TRUE(runtime.waitUntil(wake, lock, runtime.tickCountMs() + 60'000, [] { return true; }));
    // A deadline of now with a false predicate returns false; in both cases the caller holds the
    // lock again on return.
    EXPECT_FALSE(runtime.waitUntil(wake, lock, runtime.tickCountMs(), [] { return false; }));
    EXPECT_TRUE(lock.owns_lock());
}

TEST(DeviceRuntime, AStartedThreadRunsItsBodyAndAWakeEndsTheWait) {
    const platform::DeviceRuntime& runtime = platform::GetDeviceRuntime();
    std::mutex mutex;
    std::condition_variable wake;
    bool ran = false;
    // startThread returns a joinable std::thread; the body sets ran under the mutex, so the
    // waiter's predicate sees the change.
    std::thread worker = runtime.startThread([&] {
        std::lock_guard guard(mutex);
        ran = true;
        wake.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        // The predicate also covers a notify that arrives before the wait begins.
        EXPECT_TRUE(
            runtime.waitUntil(wake, lock, runtime.tickCountMs() + 60'000, [&] { return ran; }));
    }
    // The thread is joined before mutex, wake and ran go out of scope, since the body refers to
    // them.
    worker.join();
}

}  // namespace
