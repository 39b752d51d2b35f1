/*
 * Implements KeyboardApi with the real Win32 calls. Compile-time checks first prove that the
 * platform mirrors of POINT, MSG and KBDLLHOOKSTRUCT, and the message, flag and wait constants,
 * match windows.h. That match is what lets each wrapper reinterpret_cast a platform pointer to the
 * system type instead of converting it. Each wrapper turns the void* handles into the typed Win32
 * handle and forwards its arguments as they are. StartThread alone adds state: a heap block that
 * carries the body and its parameter to the new thread. GetKeyboardApi hands out one constant
 * table of these wrappers.
 */
#include <windows.h>

#include <cstddef>
#include <new>

#include "platform/keyboard_api.h"

namespace platform {

// A layout mismatch stops the build here, rather than letting the casts below read fields at the
// wrong offsets.
static_assert(sizeof(POINT) == sizeof(::POINT));
static_assert(offsetof(POINT, y) == offsetof(::POINT, y));
static_assert(sizeof(MSG) == sizeof(::MSG));
static_assert(offsetof(MSG, message) == offsetof(::MSG, message));
static_assert(offsetof(MSG, wParam) == offsetof(::MSG, wParam));
static_assert(offsetof(MSG, lParam) == offsetof(::MSG, lParam));
static_assert(offsetof(MSG, time) == offsetof(::MSG, time));
static_assert(offsetof(MSG, pt) == offsetof(::MSG, pt));
static_assert(sizeof(KBDLLHOOKSTRUCT) == sizeof(::KBDLLHOOKSTRUCT));
static_assert(offsetof(KBDLLHOOKSTRUCT, vkCode) == offsetof(::KBDLLHOOKSTRUCT, vkCode));
static_assert(offsetof(KBDLLHOOKSTRUCT, flags) == offsetof(::KBDLLHOOKSTRUCT, flags));
static_assert(offsetof(KBDLLHOOKSTRUCT, dwExtraInfo) == offsetof(::KBDLLHOOKSTRUCT, dwExtraInfo));
// Callers pass these constants straight through to the system calls, so each must equal the
// system's own value.
static_assert(kWmQuit == WM_QUIT && kWmKeyDown == WM_KEYDOWN && kWmKeyUp == WM_KEYUP);
static_assert(kWmSysKeyDown == WM_SYSKEYDOWN && kWmSysKeyUp == WM_SYSKEYUP && kWmUser == WM_USER);
static_assert(kPmNoRemove == PM_NOREMOVE && kWhKeyboardLl == WH_KEYBOARD_LL);
static_assert(kHcAction == HC_ACTION && kModuleFlagPin == GET_MODULE_HANDLE_EX_FLAG_PIN);
static_assert(kModuleFlagUnchangedRefcount == GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
static_assert(kModuleFlagFromAddress == GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS);
static_assert(kWaitObject0 == WAIT_OBJECT_0 && kWaitTimeout == WAIT_TIMEOUT);
static_assert(kWaitFailed == WAIT_FAILED && kInfinite == INFINITE);

namespace {

// The hook procedure and the system's share one shape on 64-bit Windows.
static_assert(sizeof(HookProcedure) == sizeof(HOOKPROC));

std::uint64_t TickCount() noexcept { return GetTickCount64(); }

int Peek(MSG* message, KeyboardHandle window, std::uint32_t filterMin, std::uint32_t filterMax,
         std::uint32_t removeFlags) noexcept {
    return PeekMessageW(reinterpret_cast<::MSG*>(message), static_cast<HWND>(window), filterMin,
                        filterMax, removeFlags);
}

std::uint32_t ThreadId() noexcept { return GetCurrentThreadId(); }

// The local starts null, so *module is written on every path, failure included. With
// kModuleFlagFromAddress the pointer is taken as an address inside the module, not as a name.
int ModuleHandle(std::uint32_t flags, const void* address, KeyboardHandle* module) noexcept {
    HMODULE handle = nullptr;
    const BOOL ok = GetModuleHandleExW(flags, static_cast<LPCWSTR>(address), &handle);
    *module = handle;
    return ok;
}

KeyboardHandle SetHook(int hookId, HookProcedure procedure, KeyboardHandle module,
                       std::uint32_t threadId) noexcept {
    return SetWindowsHookExW(hookId, reinterpret_cast<HOOKPROC>(procedure),
                             static_cast<HINSTANCE>(module), threadId);
}

int NextMessage(MSG* message, KeyboardHandle window, std::uint32_t filterMin,
                std::uint32_t filterMax) noexcept {
    return GetMessageW(reinterpret_cast<::MSG*>(message), static_cast<HWND>(window), filterMin,
                       filterMax);
}

int Translate(const MSG* message) noexcept {
    return TranslateMessage(reinterpret_cast<const ::MSG*>(message));
}

std::intptr_t Dispatch(const MSG* message) noexcept {
    return DispatchMessageW(reinterpret_cast<const ::MSG*>(message));
}

int Unhook(KeyboardHandle hook) noexcept { return UnhookWindowsHookEx(static_cast<HHOOK>(hook)); }

std::intptr_t CallNext(KeyboardHandle hook, int code, std::uintptr_t wParam,
                       std::intptr_t lParam) noexcept {
    return CallNextHookEx(static_cast<HHOOK>(hook), code, wParam, lParam);
}

KeyboardHandle Foreground() noexcept { return GetForegroundWindow(); }

// The local process id starts at 0, so *processId is set whatever the call does. The function's
// own result is the owning thread id.
std::uint32_t WindowProcess(KeyboardHandle window, std::uint32_t* processId) noexcept {
    DWORD process = 0;
    const DWORD thread = GetWindowThreadProcessId(static_cast<HWND>(window), &process);
    *processId = process;
    return thread;
}

std::uint32_t ProcessId() noexcept { return GetCurrentProcessId(); }

int PostToThread(std::uint32_t threadId, std::uint32_t message, std::uintptr_t wParam,
                 std::intptr_t lParam) noexcept {
    return PostThreadMessageW(threadId, message, wParam, lParam);
}

std::uint32_t Wait(KeyboardHandle handle, std::uint32_t timeoutMs) noexcept {
    return WaitForSingleObject(static_cast<HANDLE>(handle), timeoutMs);
}

// Heap block that hands the body and its parameter to the new thread, since CreateThread passes
// only one pointer.
struct ThreadStart {
    ThreadBody body;
    void* parameter;
};

// Copies the block before deleting it, so the new thread frees the start block exactly once. The
// body's return value becomes the thread's exit code.
DWORD WINAPI RunThread(LPVOID raw) {
    const ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    return start.body(start.parameter);
}

// Returns null on either failure. When CreateThread fails, the block never reached a thread, so it
// is freed here; on success RunThread frees it.
KeyboardHandle StartThread(ThreadBody body, void* parameter) noexcept {
    auto* start = new (std::nothrow) ThreadStart{body, parameter};
    if (start == nullptr) return nullptr;
    HANDLE thread = CreateThread(nullptr, 0, RunThread, start, 0, nullptr);
    if (thread == nullptr) delete start;
    return thread;
}

int Close(KeyboardHandle handle) noexcept { return CloseHandle(static_cast<HANDLE>(handle)); }

// The table is positional: its order must match the KeyboardApi fields.
constexpr KeyboardApi kSystemKeyboard{
    TickCount, Peek,         ThreadId, ModuleHandle, SetHook,    NextMessage,
    Translate, Dispatch,     Unhook,   CallNext,     Foreground, WindowProcess,
    ProcessId, PostToThread, Wait,     StartThread,  Close,
};

}  // namespace

const KeyboardApi& GetKeyboardApi() noexcept { return kSystemKeyboard; }

}  // namespace platform
