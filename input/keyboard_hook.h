#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/keyboard_api.h"

namespace input {

class KeyboardClient;

// One registered client's wishes, as the hook procedure reads them.
struct HookEntry {
    std::int32_t mode = 0;
    bool learning = false;
    std::array<std::uint8_t, 256> swallow{};
    std::uint64_t refreshTick = 0;
};

// One hook thread as its starter and its stopper see it; the thread signals through it once it has
// tried to install the hook.
struct HookThreadRecord {
    std::mutex mutex;
    std::condition_variable signalled;
    bool attempted = false;        // guarded by mutex
    bool installed = false;        // guarded by mutex
    std::uint32_t threadId = 0;    // guarded by mutex
    std::uint64_t generation = 0;  // set before the thread starts
};

// The process-wide low-level keyboard hook that every KeyboardClient of the module shares: the
// registered entries, the hook thread and the state of every key. Used only by KeyboardClient.
class KeyboardHook {
  public:
    static KeyboardHook& Instance() noexcept;

    // True when the window in front belongs to this process; no window counts as another's.
    static bool ForegroundIsOurs() noexcept;

    // Under `mutex`: starts the hook thread and waits until it has tried to install the hook. False
    // when no running hook thread came of it (also while a failed start lies less than a second
    // back); `finished` then holds a thread that has ended, to be joined once `mutex` is released.
    bool StartThreadLocked(platform::KeyboardHandle& finished) noexcept;

    // Posts WM_QUIT to a hook thread, again while a post fails and the thread still runs, then
    // joins and closes it. A thread that still cannot be told to quit after about a second is
    // left running, its handle closed. Called without `mutex`.
    static void StopThread(const std::shared_ptr<HookThreadRecord>& record,
                           platform::KeyboardHandle handle) noexcept;
    // Waits for a thread to end and closes its handle.
    static void JoinThread(platform::KeyboardHandle handle) noexcept;

    // A key-up that the hook never sees (the secure desktop takes it) must not leave a key held:
    // while no window of this process is in front, no key counts as held.
    void ForgetHeldKeys() noexcept;

    std::mutex mutex;
    std::map<const KeyboardClient*, HookEntry> entries;  // guarded by mutex
    platform::KeyboardHandle thread = nullptr;           // guarded by mutex
    std::shared_ptr<HookThreadRecord> threadRecord;      // guarded by mutex
    std::int32_t users = 0;                              // guarded by mutex
    std::uint64_t generation = 0;                        // guarded by mutex; one per started thread
    bool startFailed = false;                            // guarded by mutex
    std::uint64_t lastFailedStartMs = 0;                 // guarded by mutex
    bool pinned = false;                                 // guarded by mutex

    // What became of the first key-down of the press in progress of each key: its auto-repeats
    // and its key-up meet the same fate. Used by the hook thread.
    enum PressFate : std::uint8_t { kNoPress = 0, kPassedPress = 1, kSwallowedPress = 2 };

    // keyDown is written by the hook thread (and cleared by any thread), read by any thread.
    std::array<std::atomic<std::uint8_t>, 256> keyDown{};
    std::array<std::atomic<std::uint8_t>, 256> pressFate{};
    std::atomic<std::int32_t> pressCounter{0};
    std::atomic<std::int32_t> lastPressedVk{0};

  private:
    KeyboardHook() = default;
    static std::uint32_t ThreadMain(void* parameter);
    static std::intptr_t HookProc(int code, std::uintptr_t wParam, std::intptr_t lParam);
    void ClearKeys() noexcept;
};

}  // namespace input
