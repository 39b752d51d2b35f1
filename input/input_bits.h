#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace input {

// Buttons held on one source, or merged for one player. Bits 0-15 are the libretro joypad ids;
// bits 16-23 stand for full deflections of the two analog sticks and never reach the core.
using InputBits = uint32_t;

// Entries of the joystick and Xbox maps.
enum class PadButton : int32_t {
    B = 0,
    A,
    Y,
    X,
    L,
    R,
    Select,
    Start,
    L2,
    R2,
    CUp,
    CDown,
    CLeft,
    CRight,
};

// Entries of the keyboard and MIDI maps.
enum class GameKey : int32_t {
    Up = 0,
    Down,
    Left,
    Right,
    B,
    A,
    Y,
    X,
    L,
    R,
    Select,
    Start,
    L2,
    R2,
    StickUp,
    StickDown,
    StickLeft,
    StickRight,
    CUp,
    CDown,
    CLeft,
    CRight,
};

inline constexpr int32_t kPadButtonCount = 14;
inline constexpr int32_t kGameKeyCount = 22;

inline constexpr std::array<const char*, kPadButtonCount> kPadButtonNames = {
    "B", "A", "Y", "X", "L", "R", "Select", "Start", "L2", "R2", "CUp", "CDown", "CLeft", "CRight"};

inline constexpr std::array<int32_t, kPadButtonCount> kPadButtonBits = {0, 8,  1,  9,  10, 11, 2,
                                                                        3, 12, 13, 16, 17, 18, 19};

inline constexpr std::array<const char*, kGameKeyCount> kGameKeyNames = {
    "Up",        "Down",       "Left",   "Right", "B",     "A",     "Y",       "X",
    "L",         "R",          "Select", "Start", "L2",    "R2",    "StickUp", "StickDown",
    "StickLeft", "StickRight", "CUp",    "CDown", "CLeft", "CRight"};

inline constexpr std::array<int32_t, kGameKeyCount> kGameKeyBits = {
    4, 5, 6, 7, 0, 8, 1, 9, 10, 11, 2, 3, 12, 13, 20, 21, 22, 23, 16, 17, 18, 19};

// XInput button state without the d-pad; 0x0400 and 0x0800 stand for the triggers.
using XboxButtonMask = uint16_t;

struct XboxButtonName {
    XboxButtonMask mask;
    const char* name;
};

// Row order is also the order of preference when several buttons arrive in one poll.
inline constexpr std::array<XboxButtonName, 12> kXboxButtonNames = {{
    {0x1000, "A"},
    {0x2000, "B"},
    {0x4000, "X"},
    {0x8000, "Y"},
    {0x0100, "LB"},
    {0x0200, "RB"},
    {0x0400, "LT"},
    {0x0800, "RT"},
    {0x0020, "Back"},
    {0x0010, "Start"},
    {0x0040, "LS"},
    {0x0080, "RS"},
}};

// Name of a PadButton index; "?" beyond the table.
const char* PadButtonName(uint32_t index) noexcept;
// Name of a GameKey index; "?" beyond the table.
const char* GameKeyName(uint32_t index) noexcept;

// PadButton whose name equals the whole text, ASCII letters without regard to case; -1 if none.
int32_t ParsePadButtonName(std::string_view text) noexcept;
// GameKey whose name equals the whole text, ASCII letters without regard to case; -1 if none.
int32_t ParseGameKeyName(std::string_view text) noexcept;

// InputBits bit of an entry; -1 for an index outside the table.
int32_t PadButtonBit(int32_t index) noexcept;
int32_t GameKeyBit(int32_t index) noexcept;

// "-" for 0, the row name for a single named mask, "?" for anything else.
const char* XboxMaskName(XboxButtonMask mask) noexcept;

// Every entry in index order.
std::vector<int32_t> AllPadButtons();
std::vector<int32_t> AllGameKeys();

}  // namespace input
