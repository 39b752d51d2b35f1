#pragma once

#include <array>
#include <cstdint>

namespace input {

// Value of "Keyboard". Every nonzero mode reads and swallows the mapped keys; only BlockAll blocks
// the rest.
enum class KeyboardMode : int32_t {
    Off = 0,
    GameKeys = 1,
    BlockAll = 2,
};

inline constexpr std::array<const char*, 3> kKeyboardModeNames = {"Off", "Game Keys", "Block All"};

// Option name of a mode; "?" above 2.
const char* KeyboardModeName(uint32_t mode) noexcept;

}  // namespace input
