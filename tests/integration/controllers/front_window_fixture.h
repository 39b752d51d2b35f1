#pragma once

// Windows only: the plugin linked into the test, rendering through the harness into a GL context
// whose window stands in front as the host's window, on the real system (Wine in CI). Keys come
// from SendInput; the window's key messages are read from this thread's queue.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "input/keyboard_hook.h"
#include "script_devices.h"
#include "tests/fixtures/test_roms.h"
#include "tests/integration/render/render_fixture.h"
#include "tests/support/window_key_log.h"

// Runs input actions in the order given, on a thread of its own. Wine's SendInput returns only
// once the low-level hooks of every process have seen the key, and a busy process may take a
// while: meanwhile the render thread goes on refreshing the plugin's hook entry.
class InputSender {
  public:
    InputSender() : thread([this] { Run(); }) {}
    // Sends what is still queued, then ends the thread.
    ~InputSender() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        wake.notify_all();
        thread.join();
    }
    InputSender(const InputSender&) = delete;
    InputSender& operator=(const InputSender&) = delete;

    void Post(std::function<void()> action) {
        {
            std::lock_guard lock(mutex);
            actions.push_back(std::move(action));
        }
        wake.notify_all();
    }

  private:
    void Run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stop || !actions.empty(); });
            if (actions.empty()) return;
            std::function<void()> action = std::move(actions.front());
            actions.pop_front();
            lock.unlock();
            action();
            lock.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> actions;  // guarded by mutex
    bool stop = false;                          // guarded by mutex
    std::thread thread;
};

class FrontWindowTest : public RenderTest {
  protected:
    // The guard on every wait for the system's input, far beyond what a busy machine needs. Only
    // time bounds a wait: a render call without a game is quick, and on a busy machine SendInput
    // can take longer than many thousands of them.
    static constexpr std::chrono::seconds kWaitLimit{60};
    static constexpr int kFreshAttempts = 5;

    void SetUp() override {
        RenderTest::SetUp();
        if (HasFatalFailure()) return;
        window = static_cast<HWND>(context->Window());
        keys.emplace(window);
        sender.emplace();
        ffglhost::devices::SetHostWindow(window);
    }
    void TearDown() override {
        sender.reset();
        ffglhost::devices::SetHostWindow(nullptr);
        RenderTest::TearDown();
    }

    // As the harness's "focus ours" does.
    void BringWindowToFront() {
        ffglhost::devices::SetForeground(ffglhost::devices::Foreground::Ours);
        ASSERT_EQ(GetForegroundWindow(), window)
            << "the harness's window did not come to the front";
    }

    // Keys go down and up through SendInput on the sender's thread, in the order asked.
    void Press(UINT vk) {
        sender->Post([vk] { ffglhost::devices::PressKey(vk); });
    }
    void Release(UINT vk) {
        sender->Post([vk] { ffglhost::devices::ReleaseKey(vk); });
    }
    void Type(UINT vk) {
        Press(vk);
        Release(vk);
    }

    // One render call at a time, the window's messages taken after each, until `done` holds.
    template <typename Done>
    bool RenderUntil(ffglhost::InstanceId instance, Done done) {
        const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
        for (;;) {
            Render(instance, 1);
            if (HasFatalFailure()) return false;
            keys->Pump();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
        }
    }

    // Takes the window's messages, without rendering, until `done` holds.
    template <typename Done>
    bool PumpUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
        for (;;) {
            keys->Pump();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }

    // New presses the plugin's hook has taken in this process. The hook takes a press, and swallows
    // a key, only for an instance whose last render call lies at most 300 ms back by the system's
    // tick; on a busy machine the render thread can fall further behind than that.
    static std::int32_t HookPresses() {
        return input::KeyboardHook::Instance().pressCounter.load();
    }

    // Runs `attempt`, which types `presses` new presses and waits until all have come through,
    // until the hook took every one of them with the instance's entry fresh; false when no attempt
    // of a few did.
    template <typename Attempt>
    bool UntilTakenFresh(std::int32_t presses, Attempt attempt) {
        for (int tries = 0; tries < kFreshAttempts; ++tries) {
            keys->Forget();
            const std::int32_t before = HookPresses();
            attempt();
            if (HasFatalFailure()) return false;
            if (HookPresses() - before == presses) return true;
        }
        return false;
    }

    // color.nes in the NES core the plugin carries, rendered until its idle picture shows.
    ffglhost::InstanceId LoadColorNes() {
        ffglhost::InstanceId instance = Instantiate(64, 64);
        Set(instance, "ROM", std::string(TEST_ROM_DIR) + "/" + kColorNesFile);
        EXPECT_TRUE(RenderUntil(instance, [&] { return ShowsIdle(instance); }))
            << "color.nes did not come up";
        return instance;
    }
    bool ShowsIdle(ffglhost::InstanceId instance) {
        return Host(instance).gameLoaded && Near(Centre(), kNesIdleColour);
    }
    bool ShowsHeld(ffglhost::InstanceId instance) {
        return Host(instance).gameLoaded && Near(Centre(), kNesHeldColour);
    }
    Rgb Centre() {
        return PixelAt(context->ReadPixels(), context->Width() / 2, context->Height() / 2);
    }
    input::InputBits KeyBits(ffglhost::InstanceId instance) {
        return TessaramundTestAccess::KeyBits(Plugin(instance));
    }

    HWND window = nullptr;
    std::optional<WindowKeyLog> keys;
    std::optional<InputSender> sender;
};
