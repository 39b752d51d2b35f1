// The simulated clock: waits end when time is advanced past their deadline or their condition
// holds, and thread starts can be refused.
#include "platform/simulated/sim_clock.h"

#include <gtest/gtest.h>

#include <future>
#include <system_error>

#include "platform/device_runtime.h"

namespace {

// Real-time limit for waiting on the worker thread, so a stuck wait fails the test instead of
// hanging it.
constexpr auto kBound = std::chrono::seconds(20);

class SimClockTest : public ::testing::Test {
  protected:
    // Resetting around each test keeps simulated time and waiters from carrying over between
    // tests.
    void SetUp() override { simdev::ResetClock(); }
    void TearDown() override { simdev::ResetClock(); }
};

TEST_F(SimClockTest, AWaitEndsOnlyWhenTimeReachesItsDeadline) {
    std::mutex mutex;
    std::condition_variable wake;
    const std::uint64_t deadline = simdev::NowMs() + 500;
    auto result = std::async(std::launch::async, [&] {
        std::unique_lock lock(mutex);
        return simdev::WaitUntil(wake, lock, deadline, [] { return false; });
    });
    // WaitForWaiters confirms the worker is really waiting before time moves, so the advance
    // cannot arrive before the wait starts.
    ASSERT_TRUE(simdev::WaitForWaiters(1, kBound));
    // At 499 ms the deadline is not reached and the waiter is still registered. One more
    // millisecond reaches it, and the wait returns false because its condition never held.
    simdev::AdvanceMs(499);
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    ASSERT_EQ(simdev::WaiterCount(), 1u);
    simdev::AdvanceMs(1);
    ASSERT_EQ(result.wait_for(kBound), std::future_status::ready);
    EXPECT_FALSE(result.get());
    EXPECT_EQ(simdev::WaiterCount(), 0u);
}

// A notify with the condition true ends the wait with true, and simulated time stays at kStartMs.
TEST_F(SimClockTest, AWaitEndsWhenItsConditionIsNotifiedWithoutTimeMoving) {
    std::mutex mutex;
    std::condition_variable wake;
    bool ready = false;
    auto result = std::async(std::launch::async, [&] {
        std::unique_lock lock(mutex);
        return simdev::WaitUntil(wake, lock, simdev::NowMs() + 1000, [&] { return ready; });
    });
    ASSERT_TRUE(simdev::WaitForWaiters(1, kBound));
    {
        std::lock_guard lock(mutex);
        ready = true;
    }
    wake.notify_all();
    ASSERT_EQ(result.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(result.get());
    EXPECT_EQ(simdev::NowMs(), simdev::kStartMs);
}

// The device runtime's tick count follows AdvanceMs. RefuseThreads(1) makes exactly the next
// startThread throw system_error, and the start after it succeeds and adds one to ThreadsStarted.
TEST_F(SimClockTest, ThePlatformRuntimeIsTheSimulatedOne) {
    const platform::DeviceRuntime& runtime = platform::GetDeviceRuntime();
    simdev::AdvanceMs(250);
    EXPECT_EQ(runtime.tickCountMs(), simdev::kStartMs + 250);
    simdev::RefuseThreads(1);
    EXPECT_THROW(runtime.startThread([] {}), std::system_error);
    const std::uint64_t before = simdev::ThreadsStarted();
    std::thread started = runtime.startThread([] {});
    started.join();
    EXPECT_EQ(simdev::ThreadsStarted(), before + 1);
}

}  // namespace
