#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/keyboard_api.h"
#include "platform/simulated/sim_export.h"

// The simulated desktop keyboard: per-thread message queues, low-level hooks that run on the
// thread that installed them while it waits in GetMessageW, the window in front, and threads with
// handles. The simulated system calls below have the shapes of the platform::KeyboardApi entries.
namespace simdev {

// --- the system calls ---
SIMDEV_API std::uint64_t KbGetTickCount64() noexcept;
SIMDEV_API int KbPeekMessageW(platform::MSG* message, platform::KeyboardHandle window,
                              std::uint32_t filterMin, std::uint32_t filterMax,
                              std::uint32_t removeFlags) noexcept;
SIMDEV_API std::uint32_t KbGetCurrentThreadId() noexcept;
SIMDEV_API int KbGetModuleHandleExW(std::uint32_t flags, const void* address,
                                    platform::KeyboardHandle* module) noexcept;
SIMDEV_API platform::KeyboardHandle KbSetWindowsHookExW(int hookId,
                                                        platform::HookProcedure procedure,
                                                        platform::KeyboardHandle module,
                                                        std::uint32_t threadId) noexcept;
SIMDEV_API int KbGetMessageW(platform::MSG* message, platform::KeyboardHandle window,
                             std::uint32_t filterMin, std::uint32_t filterMax) noexcept;
SIMDEV_API int KbTranslateMessage(const platform::MSG* message) noexcept;
SIMDEV_API std::intptr_t KbDispatchMessageW(const platform::MSG* message) noexcept;
SIMDEV_API int KbUnhookWindowsHookEx(platform::KeyboardHandle hook) noexcept;
SIMDEV_API std::intptr_t KbCallNextHookEx(platform::KeyboardHandle hook, int code,
                                          std::uintptr_t wParam, std::intptr_t lParam) noexcept;
SIMDEV_API platform::KeyboardHandle KbGetForegroundWindow() noexcept;
SIMDEV_API std::uint32_t KbGetWindowThreadProcessId(platform::KeyboardHandle window,
                                                    std::uint32_t* processId) noexcept;
SIMDEV_API std::uint32_t KbGetCurrentProcessId() noexcept;
SIMDEV_API int KbPostThreadMessageW(std::uint32_t threadId, std::uint32_t message,
                                    std::uintptr_t wParam, std::intptr_t lParam) noexcept;
SIMDEV_API std::uint32_t KbWaitForSingleObject(platform::KeyboardHandle handle,
                                               std::uint32_t timeoutMs) noexcept;
SIMDEV_API platform::KeyboardHandle KbCreateThread(platform::ThreadBody body,
                                                   void* parameter) noexcept;
SIMDEV_API int KbCloseHandle(platform::KeyboardHandle handle) noexcept;

// --- the test's side ---
enum class Foreground { Ours, Other, None };
SIMDEV_API void SetForeground(Foreground window) noexcept;

// What became of one key event: every installed hook passed it on and it reached the window in
// front (or nothing, with no window in front), or a hook swallowed it. NoAnswer: a hook thread did
// not run its procedure within a few seconds (a hung or stopped hook thread).
enum class KeyFate { Reached, Swallowed, NoAnswer };

// Key events as a keyboard makes them: WM_SYSKEYDOWN/UP for Alt itself and for keys while Alt is
// held, unless Ctrl is held too (AltGr); WM_KEYUP for an Alt released after another key went down
// or up with it; WM_KEYDOWN/UP otherwise. A second press of a held key is an auto-repeat.
SIMDEV_API KeyFate PressKey(std::uint32_t vk);
SIMDEV_API KeyFate ReleaseKey(std::uint32_t vk);
// True while the last event of vk that got past the hooks was a key-down: a key the system and
// the windows see held.
SIMDEV_API bool KeyDownReached(std::uint32_t vk);

// The next `count` calls of the named system call fail.
SIMDEV_API void FailHookInstalls(int count) noexcept;
SIMDEV_API void FailThreadPosts(int count) noexcept;
// Every PostThreadMessageW fails until the simulated clock has moved `ms` on from now. A timed
// KbWaitForSingleObject that times out moves the clock by its timeout.
SIMDEV_API void FailThreadPostsFor(std::uint64_t ms) noexcept;
// Thread creation is refused through simdev::RefuseThreads (sim_clock.h).

// Runs `action` once, on the hook thread, right after the next GetTickCount64 that a hook
// procedure makes (as if another thread ran at that moment).
SIMDEV_API void OnNextHookTickRead(std::function<void()> action);

SIMDEV_API int InstalledHookCount();
// Threads made by KbCreateThread that have not ended yet.
SIMDEV_API int RunningThreadCount();
// Waits (bounded) until at most `count` of them run; false on timeout.
SIMDEV_API bool WaitForRunningThreads(int count, std::chrono::milliseconds timeout);
// Posts WM_QUIT to every thread with a hook installed, as a test's way to end a hook thread whose
// owner let it go; returns the number of messages posted.
SIMDEV_API int QuitHookThreads();
// KbWaitForSingleObject(INFINITE) calls that gave up after a few seconds of real time.
SIMDEV_API int AbandonedWaitCount();
// Modules pinned through GET_MODULE_HANDLE_EX_FLAG_PIN.
SIMDEV_API int PinCount();

// For the start of a test: our window in front, no keys held, no failures or actions pending.
// Hooks and threads of clients still alive are left alone.
SIMDEV_API void ResetKeyboard();

}  // namespace simdev
