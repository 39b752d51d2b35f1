/*
 * Gives the option name of a keyboard mode, or "?" when the mode is out of range.
 */
#include "input/keyboard_mode.h"

namespace input {

const char* KeyboardModeName(uint32_t mode) noexcept {
    return mode < kKeyboardModeNames.size() ? kKeyboardModeNames[mode] : "?";
}

}  // namespace input
