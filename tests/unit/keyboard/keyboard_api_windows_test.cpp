// Windows test of the real keyboard table: a low-level hook installed through it on a thread of
// its own sees keys that SendInput types, and the thread stops on WM_QUIT. Runs headless (Wine).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "input/keyboard_client.h"
#include "platform/keyboard_api.h"

using input::kDefaultKeyMap;

namespace {

// The same 20-second bound appears twice: as a duration for the condition-variable waits and in
// milliseconds for waitForSingleObject.
constexpr auto kBound = std::chrono::seconds(20);
constexpr std::uint32_t kBoundMs = 20000;
// The hook counts only this key, so any other keyboard traffic on the desktop leaves downs and ups
// untouched.
constexpr WORD kKey = VK_F13;

// Shared by the hook thread and the test thread, always under mutex; changed is notified after
// each update. attempted is set whether or not the install succeeded, so the test's wait ends
// either way.
struct HookSeen {
    std::mutex mutex;
    std::condition_variable changed;
    bool attempted = false;
    bool installed = false;
    std::uint32_t threadId = 0;
    int downs = 0;
    int ups = 0;
};

HookSeen seen;

// Counts presses and releases of kKey and always passes the event to the next hook, so nothing is
// swallowed.
std::intptr_t RecordingHook(int code, std::uintptr_t wParam, std::intptr_t lParam) {
    const platform::KeyboardApi& api = platform::GetKeyboardApi();
    if (code == platform::kHcAction) {
        const auto* event = reinterpret_cast<const platform::KBDLLHOOKSTRUCT*>(lParam);
        // Only the low byte of vkCode is compared.
        if ((event->vkCode & 0xFF) == kKey) {
            std::lock_guard lock(seen.mutex);
            const bool down = wParam == platform::kWmKeyDown || wParam == platform::kWmSysKeyDown;
            ++(down ? seen.downs : seen.ups);
            seen.changed.notify_all();
        }
    }
    return api.callNextHookEx(nullptr, code, wParam, lParam);
}

std::uint32_t HookThread(void*) {
    const platform::KeyboardApi& api = platform::GetKeyboardApi();
    platform::MSG message{};
    // Peeking creates this thread's message queue before its id is published, so the later WM_QUIT
    // post to that id does not fail.
    api.peekMessageW(&message, nullptr, platform::kWmUser, platform::kWmUser,
                     platform::kPmNoRemove);
    platform::KeyboardHandle module = nullptr;
    // The module that contains RecordingHook is passed to the install, and the thread id of 0
    // makes the hook global; the refcount is left unchanged.
    api.getModuleHandleExW(
        platform::kModuleFlagFromAddress | platform::kModuleFlagUnchangedRefcount,
        reinterpret_cast<const void*>(&RecordingHook), &module);
    platform::KeyboardHandle hook =
        api.setWindowsHookExW(platform::kWhKeyboardLl, RecordingHook, module, 0);
    {
        std::lock_guard lock(seen.mutex);
        seen.threadId = api.getCurrentThreadId();
        seen.installed = hook != nullptr;
        seen.attempted = true;
    }
    seen.changed.notify_all();
    // The low-level hook runs on this thread only while it pumps messages; getMessageW returns 0
    // on WM_QUIT and -1 on error, and either ends the loop.
    while (api.getMessageW(&message, nullptr, 0, 0) > 0) {
        api.translateMessage(&message);
        api.dispatchMessageW(&message);
    }
    if (hook != nullptr) api.unhookWindowsHookEx(hook);
    // The test checks this exit code to tell a normal return from any other end.
    return 7;
}

void Type(WORD vk) {
    INPUT inputs[2] = {};
    inputs[0].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = vk;
    inputs[1] = inputs[0];
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    // An ASSERT in a void helper returns only from the helper, not from the test.
    ASSERT_EQ(SendInput(2, inputs, sizeof(INPUT)), 2u);
}

TEST(KeyboardApiWindows, ALowLevelHookOnItsOwnThreadSeesTypedKeysAndStopsOnQuit) {
    const platform::KeyboardApi& api = platform::GetKeyboardApi();
    EXPECT_GT(api.getTickCount64(), 0u);
    platform::KeyboardHandle thread = api.createThread(HookThread, nullptr);
    ASSERT_NE(thread, nullptr);
    std::uint32_t threadId = 0;
    {
        std::unique_lock lock(seen.mutex);
        // Waiting on attempted rather than installed lets a failed install fail fast on the next
        // assert instead of timing out.
        ASSERT_TRUE(seen.changed.wait_for(lock, kBound, [] { return seen.attempted; }));
        ASSERT_TRUE(seen.installed);
        threadId = seen.threadId;
    }
    // A zero timeout only polls: the thread must still be running in its loop.
    EXPECT_EQ(api.waitForSingleObject(thread, 0), platform::kWaitTimeout);

    Type(kKey);
    {
        std::unique_lock lock(seen.mutex);
        // The up comes after the down, so once one up is seen exactly one down must have been
        // counted.
        EXPECT_TRUE(seen.changed.wait_for(lock, kBound, [] { return seen.ups >= 1; }));
        EXPECT_EQ(seen.downs, 1);
    }

    ASSERT_NE(api.postThreadMessageW(threadId, platform::kWmQuit, 0, 0), 0);
    ASSERT_EQ(api.waitForSingleObject(thread, kBoundMs), platform::kWaitObject0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(static_cast<HANDLE>(thread), &code));
    EXPECT_EQ(code, 7u);
    EXPECT_NE(api.closeHandle(thread), 0);
    // The thread is gone: a post to it fails.
    EXPECT_EQ(api.postThreadMessageW(threadId, platform::kWmQuit, 0, 0), 0);
}

TEST(KeyboardApiWindows, TheForegroundTestAndTheModulePinAnswer) {
    const platform::KeyboardApi& api = platform::GetKeyboardApi();
    // 12345 is a sentinel that must be overwritten; for a null window the process id written is 0.
    std::uint32_t process = 12345;
    api.getWindowThreadProcessId(nullptr, &process);
    EXPECT_EQ(process, 0u);
    EXPECT_EQ(api.getCurrentProcessId(), GetCurrentProcessId());
    platform::KeyboardHandle module = nullptr;
    EXPECT_NE(api.getModuleHandleExW(platform::kModuleFlagFromAddress | platform::kModuleFlagPin,
                                     reinterpret_cast<const void*>(&RecordingHook), &module),
              0);
    // The test is linked into the executable, so the pinned module containing RecordingHook is the
    // executable's own.
    EXPECT_EQ(module, GetModuleHandleW(nullptr));
}

TEST(KeyboardApiWindows, AClientStartsTheRealHookThreadAndTheLastReleaseJoinsIt) {
    auto client = input::KeyboardClient::Create();
    const std::int32_t active[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    ASSERT_TRUE(client->Configure(1, kDefaultKeyMap, true, active));
    EXPECT_TRUE(client->Registered());
    Type('Z');
    // Whether the key counts depends on the window in front; the thread must stop either way.
    client->TakeLastKey();
    // Release clears the pointer and must stop the hook thread whether or not the key was taken.
    input::KeyboardClient::Release(client);
    EXPECT_EQ(client, nullptr);
}

}  // namespace
