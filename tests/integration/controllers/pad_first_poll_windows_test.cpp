// Windows only: the first pad poll of an instance waits for the first device enumeration for about
// half a second of the real clock at most. The render call that polls first must return even when
// the enumeration thread cannot run at all: while another thread holds the loader lock, no new
// thread of the process gets to its first instruction (its start notifies the loaded DLLs).
#include <windows.h>

#include <chrono>
#include <thread>

#include "front_window_fixture.h"
#include "tests/support/test_latch.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The wait is 500 ms of the system's tick, which moves in steps and may lag behind a little.
constexpr auto kShortestWait = 400ms;
// Ten times the wait: a busy machine does not stretch it that far; a cap that is missing or
// counted in the wrong unit shows as a wait that lasts until the loader lock goes.
constexpr auto kLongestWait = 5s;
constexpr auto kHoldLimit = 20s;

using LockLoaderLock = LONG(NTAPI*)(ULONG flags, ULONG* disposition, ULONG_PTR* cookie);
using UnlockLoaderLock = LONG(NTAPI*)(ULONG flags, ULONG_PTR cookie);

class PadFirstPollWindowsTest : public FrontWindowTest {
  protected:
    // An instance whose render calls have started everything but the pads.
    ffglhost::InstanceId InstanceWithoutPads() {
        ffglhost::InstanceId instance = Instantiate(64, 64);
        Set(instance, "Pad P1", "Off");
        Set(instance, "Keyboard", "Off");
        Render(instance, 2);
        Set(instance, "Pad P1", "Auto");
        return instance;
    }
    // The real time the next render call takes.
    Clock::duration TimedRender(ffglhost::InstanceId instance) {
        const auto start = Clock::now();
        Render(instance, 1);
        return Clock::now() - start;
    }
};

TEST_F(PadFirstPollWindowsTest, TheFirstPollGoesOnWhenTheEnumerationCannotRun) {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    ASSERT_NE(ntdll, nullptr);
    const auto lockLoader = reinterpret_cast<LockLoaderLock>(
        reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
    const auto unlockLoader = reinterpret_cast<UnlockLoaderLock>(
        reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
    ASSERT_NE(lockLoader, nullptr);
    ASSERT_NE(unlockLoader, nullptr);
    ffglhost::InstanceId instance = InstanceWithoutPads();

    TestLatch locked(1);
    TestLatch polled(1);
    bool held = false;
    // Started before the lock is taken: a thread started while it is held would not run.
    std::thread holder([&] {
        ULONG_PTR cookie = 0;
        held = lockLoader(0, nullptr, &cookie) >= 0;
        locked.CountDown();
        (void)polled.Wait(kHoldLimit);
        if (held) unlockLoader(0, cookie);
    });
    const bool lockTaken = locked.Wait();
    const Clock::duration waited = lockTaken && held ? TimedRender(instance) : Clock::duration{};
    polled.CountDown();
    holder.join();
    ASSERT_TRUE(lockTaken && held) << "the loader lock could not be taken";

    EXPECT_GE(waited, kShortestWait) << "the first poll did not wait for the enumeration";
    EXPECT_LT(waited, kLongestWait)
        << "the first poll waited " << std::chrono::duration<double>(waited).count() << " s";
    EXPECT_EQ(TessaramundTestAccess::PadBits(Plugin(instance)), 0u);
}

TEST_F(PadFirstPollWindowsTest, TheFirstPollOnTheSystemReturnsAndFindsNoPad) {
    ffglhost::InstanceId instance = InstanceWithoutPads();
    const Clock::duration waited = TimedRender(instance);
    EXPECT_LT(waited, kLongestWait)
        << "the first poll waited " << std::chrono::duration<double>(waited).count() << " s";
    EXPECT_EQ(TessaramundTestAccess::PadBits(Plugin(instance)), 0u);
}

}  // namespace
