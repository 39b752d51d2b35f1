// The simulated desktop keyboard: which messages a low-level hook receives for a sequence of key
// events, as Windows sends them.
#include "platform/simulated/sim_keyboard.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace {

// Key codes passed to PressKey and ReleaseKey, and expected back in the hook's records.
constexpr std::uint32_t kShift = 160;
constexpr std::uint32_t kCtrl = 162;
constexpr std::uint32_t kAlt = 164;
constexpr std::uint32_t kRightAlt = 165;
constexpr std::uint32_t kTab = 9;
constexpr std::uint32_t kZ = 90;

// One hook record: the key code and the message the hook received as wParam.
struct Seen {
    std::uint32_t vk;
    std::uintptr_t message;
    friend bool operator==(const Seen&, const Seen&) = default;
};

// Lets gtest print mismatching records, with the message shown in hex.
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << seen.vk << ":" << std::hex << seen.message << std::dec;
}

std::mutex seenMutex;
// Written on the hook thread and read on the test thread, so both sides take seenMutex.
std::vector<Seen> seen;  // guarded by seenMutex

// Records only calls whose code is kHcAction, reading the key code from the KBDLLHOOKSTRUCT that
// lParam points to. Every call is still passed on through KbCallNextHookEx.
std::intptr_t Record(int code, std::uintptr_t wParam, std::intptr_t lParam) {
    const auto* event = reinterpret_cast<const platform::KBDLLHOOKSTRUCT*>(lParam);
    std::lock_guard lock(seenMutex);
    if (code == platform::kHcAction) seen.push_back({event->vkCode, wParam});
    return simdev::KbCallNextHookEx(nullptr, code, wParam, lParam);
}

// A thread with a recording hook installed, pumping its messages until it is told to quit.
class RecordingHook {
  public:
    // The thread peeks once without removing anything before installing the hook, the usual
    // Windows way to give a thread its message queue before its id is used. It then publishes its
    // id, or 0 if the hook failed. The constructor blocks on that value, which is also why
    // capturing the local promise by reference is sound. The loop pumps until KbGetMessageW
    // returns 0 or less, then unhooks.
    RecordingHook() {
        std::promise<std::uint32_t> started;
        std::future<std::uint32_t> id = started.get_future();
        thread = std::thread([&started] {
            platform::MSG message{};
            simdev::KbPeekMessageW(&message, nullptr, platform::kWmUser, platform::kWmUser,
                                   platform::kPmNoRemove);
            platform::KeyboardHandle hook =
                simdev::KbSetWindowsHookExW(platform::kWhKeyboardLl, Record, nullptr, 0);
            started.set_value(hook != nullptr ? simdev::KbGetCurrentThreadId() : 0);
            if (hook == nullptr) return;
            while (simdev::KbGetMessageW(&message, nullptr, 0, 0) > 0) {
            }
            simdev::KbUnhookWindowsHookEx(hook);
        });
        threadId = id.get();
    }
    // A quit is posted only when the hook was installed; otherwise the thread has already
    // returned, and the join just reaps it.
    ~RecordingHook() {
        if (threadId != 0) simdev::KbPostThreadMessageW(threadId, platform::kWmQuit, 0, 0);
        thread.join();
    }
    RecordingHook(const RecordingHook&) = delete;
    RecordingHook& operator=(const RecordingHook&) = delete;

    bool Installed() const { return threadId != 0; }

  private:
    std::thread thread;
    std::uint32_t threadId = 0;
};

class SimKeyboardTest : public ::testing::Test {
  protected:
    // Both the keyboard state and the shared record list start empty for each test.
    void SetUp() override {
        simdev::ResetKeyboard();
        std::lock_guard lock(seenMutex);
        seen.clear();
    }
    void TearDown() override { simdev::ResetKeyboard(); }
};

// One hook serves all cases, and each case ends with every key released, so its modifier state
// does not reach the next one. Trace for Alt+Tab: Alt down is a system key-down, Tab down and up
// while Alt is held are system messages, and because another key was used, Alt's release is an
// ordinary key-up. With Ctrl held (AltGr), no message is a system one.
TEST_F(SimKeyboardTest, AltAndKeysWhileAltIsHeldWithoutCtrlAreSystemKeys) {
    struct Step {
        std::uint32_t vk;
        bool down;
        std::uintptr_t message;
    };
    constexpr std::uintptr_t kDown = platform::kWmKeyDown;
    constexpr std::uintptr_t kUp = platform::kWmKeyUp;
    constexpr std::uintptr_t kSysDown = platform::kWmSysKeyDown;
    constexpr std::uintptr_t kSysUp = platform::kWmSysKeyUp;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a plain key", {{kZ, true, kDown}, {kZ, false, kUp}}},
        {"Alt alone: its key-up opens the menu",
         {{kAlt, true, kSysDown}, {kAlt, true, kSysDown}, {kAlt, false, kSysUp}}},
        {"right Alt and the generic Alt alone",
         {{kRightAlt, true, kSysDown},
          {kRightAlt, false, kSysUp},
          {18, true, kSysDown},
          {18, false, kSysUp}}},
        {"Alt+Tab: Alt's key-up is an ordinary one",
         {{kAlt, true, kSysDown},
          {kTab, true, kSysDown},
          {kTab, false, kSysUp},
          {kAlt, false, kUp}}},
        {"Alt comes down while Z is held",
         {{kZ, true, kDown}, {kAlt, true, kSysDown}, {kZ, false, kSysUp}, {kAlt, false, kUp}}},
        {"Shift+Alt+Z",
         {{kShift, true, kDown},
          {kAlt, true, kSysDown},
          {kZ, true, kSysDown},
          {kZ, false, kSysUp},
          {kAlt, false, kUp},
          {kShift, false, kUp}}},
        {"Ctrl+Alt+Z (AltGr) has no system key",
         {{kCtrl, true, kDown},
          {kAlt, true, kDown},
          {kZ, true, kDown},
          {kZ, false, kUp},
          {kAlt, false, kUp},
          {kCtrl, false, kUp}}},
        {"Ctrl let go while Alt is held",
         {{kAlt, true, kSysDown},
          {kCtrl, true, kDown},
          {kCtrl, false, kSysUp},
          {kAlt, false, kUp}}},
    };
    const RecordingHook hook;
    ASSERT_TRUE(hook.Installed());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Seen> expected;
        for (const Step& step : c.steps) {
            const simdev::KeyFate fate =
                step.down ? simdev::PressKey(step.vk) : simdev::ReleaseKey(step.vk);
            // Every event must reach the hook, or the recorded list could not match.
            EXPECT_EQ(fate, simdev::KeyFate::Reached);
            expected.push_back({step.vk, step.message});
        }
        std::lock_guard lock(seenMutex);
        EXPECT_EQ(seen, expected);
        // Records are compared and cleared after each case, so a mismatch stays with its own case.
        seen.clear();
    }
}

}  // namespace
