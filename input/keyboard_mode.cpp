#include "input/keyboard_mode.h"

const char* KeyboardModeName(uint32_t mode) noexcept {
    return mode < kKeyboardModeNames.size() ? kKeyboardModeNames[mode] : "?";
}
