/*
 * Binds every KeyboardApi entry to the simdev simulated keyboard, so code written against the
 * Win32 shape runs unchanged off Windows.
 */
#include "platform/keyboard_api.h"
#include "platform/simulated/sim_keyboard.h"

namespace platform {

namespace {

// The initializer is positional: its order must follow the KeyboardApi fields exactly.
constexpr KeyboardApi kSimulatedKeyboard{
    simdev::KbGetTickCount64,      simdev::KbPeekMessageW,
    simdev::KbGetCurrentThreadId,  simdev::KbGetModuleHandleExW,
    simdev::KbSetWindowsHookExW,   simdev::KbGetMessageW,
    simdev::KbTranslateMessage,    simdev::KbDispatchMessageW,
    simdev::KbUnhookWindowsHookEx, simdev::KbCallNextHookEx,
    simdev::KbGetForegroundWindow, simdev::KbGetWindowThreadProcessId,
    simdev::KbGetCurrentProcessId, simdev::KbPostThreadMessageW,
    simdev::KbWaitForSingleObject, simdev::KbCreateThread,
    simdev::KbCloseHandle,
};

}  // namespace

const KeyboardApi& GetKeyboardApi() noexcept { return kSimulatedKeyboard; }

}  // namespace platform
