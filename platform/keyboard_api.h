#pragma once

#include <cstdint>

namespace platform {

// Window, hook, module and thread handles (HWND, HHOOK, HMODULE, HANDLE).
using KeyboardHandle = void*;

// Mirrors of the Win32 structures, field for field; keyboard_api_win32.cpp checks their sizes and
// offsets against the system's own.
struct POINT {
    std::int32_t x;
    std::int32_t y;
};

struct MSG {
    KeyboardHandle hwnd;
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    std::uint32_t time;
    POINT pt;
};

struct KBDLLHOOKSTRUCT {
    std::uint32_t vkCode;
    std::uint32_t scanCode;
    std::uint32_t flags;
    std::uint32_t time;
    std::uintptr_t dwExtraInfo;
};

inline constexpr std::uint32_t kWmQuit = 0x0012;        // WM_QUIT
inline constexpr std::uint32_t kWmKeyDown = 0x0100;     // WM_KEYDOWN
inline constexpr std::uint32_t kWmKeyUp = 0x0101;       // WM_KEYUP
inline constexpr std::uint32_t kWmSysKeyDown = 0x0104;  // WM_SYSKEYDOWN
inline constexpr std::uint32_t kWmSysKeyUp = 0x0105;    // WM_SYSKEYUP
inline constexpr std::uint32_t kWmUser = 0x0400;        // WM_USER
inline constexpr std::uint32_t kPmNoRemove = 0x0000;    // PM_NOREMOVE
inline constexpr int kWhKeyboardLl = 13;                // WH_KEYBOARD_LL
inline constexpr int kHcAction = 0;                     // HC_ACTION
inline constexpr std::uint32_t kModuleFlagPin = 0x1;    // GET_MODULE_HANDLE_EX_FLAG_PIN
inline constexpr std::uint32_t kModuleFlagUnchangedRefcount = 0x2;
inline constexpr std::uint32_t kModuleFlagFromAddress = 0x4;
inline constexpr std::uint32_t kWaitObject0 = 0x000;      // WAIT_OBJECT_0
inline constexpr std::uint32_t kWaitTimeout = 0x102;      // WAIT_TIMEOUT
inline constexpr std::uint32_t kWaitFailed = 0xFFFFFFFF;  // WAIT_FAILED
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFF;    // INFINITE

// LowLevelKeyboardProc and a thread body.
using HookProcedure = std::intptr_t (*)(int code, std::uintptr_t wParam, std::intptr_t lParam);
using ThreadBody = std::uint32_t (*)(void* parameter);

// The system calls of the low-level keyboard hook and its thread, shaped like the Win32 functions:
// the real ones on Windows, the simulated keyboard elsewhere. Every entry may be called from any
// thread; the message functions act on the calling thread's queue.
struct KeyboardApi {
    std::uint64_t (*getTickCount64)() noexcept;
    int (*peekMessageW)(MSG* message, KeyboardHandle window, std::uint32_t filterMin,
                        std::uint32_t filterMax, std::uint32_t removeFlags) noexcept;
    std::uint32_t (*getCurrentThreadId)() noexcept;
    int (*getModuleHandleExW)(std::uint32_t flags, const void* address,
                              KeyboardHandle* module) noexcept;
    KeyboardHandle (*setWindowsHookExW)(int hookId, HookProcedure procedure, KeyboardHandle module,
                                        std::uint32_t threadId) noexcept;
    // > 0 for a message, 0 for WM_QUIT, -1 on error.
    int (*getMessageW)(MSG* message, KeyboardHandle window, std::uint32_t filterMin,
                       std::uint32_t filterMax) noexcept;
    int (*translateMessage)(const MSG* message) noexcept;
    std::intptr_t (*dispatchMessageW)(const MSG* message) noexcept;
    int (*unhookWindowsHookEx)(KeyboardHandle hook) noexcept;
    std::intptr_t (*callNextHookEx)(KeyboardHandle hook, int code, std::uintptr_t wParam,
                                    std::intptr_t lParam) noexcept;
    KeyboardHandle (*getForegroundWindow)() noexcept;
    // Writes the owning process id (0 for no window) and returns the owning thread id.
    std::uint32_t (*getWindowThreadProcessId)(KeyboardHandle window,
                                              std::uint32_t* processId) noexcept;
    std::uint32_t (*getCurrentProcessId)() noexcept;
    int (*postThreadMessageW)(std::uint32_t threadId, std::uint32_t message, std::uintptr_t wParam,
                              std::intptr_t lParam) noexcept;
    std::uint32_t (*waitForSingleObject)(KeyboardHandle handle, std::uint32_t timeoutMs) noexcept;
    // CreateThread with default security and stack: the thread's handle, null when the system
    // refuses a thread. The handle stays valid until closeHandle, also after the thread ended.
    KeyboardHandle (*createThread)(ThreadBody body, void* parameter) noexcept;
    int (*closeHandle)(KeyboardHandle handle) noexcept;
};

const KeyboardApi& GetKeyboardApi() noexcept;

}  // namespace platform
