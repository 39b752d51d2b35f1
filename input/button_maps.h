#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "input/input_bits.h"
#include "input/midi_binding.h"

namespace input {

// In every map 0 means unbound.
using JoyMap = std::array<int32_t, kPadButtonCount>;          // WinMM button numbers 1-32
using XboxMap = std::array<XboxButtonMask, kPadButtonCount>;  // single named masks
using KeyMap = std::array<uint32_t, kGameKeyCount>;           // virtual-key codes
using MidiMap = std::array<MidiBinding, kGameKeyCount>;

inline constexpr JoyMap kDefaultJoyMap = {3, 2, 4, 1, 5, 6, 9, 10, 7, 8, 0, 0, 0, 0};

inline constexpr XboxMap kDefaultXboxMap = {0x1000, 0x2000, 0x4000, 0x8000, 0x0100, 0x0200, 0x0020,
                                            0x0010, 0x0400, 0x0800, 0,      0,      0,      0};

inline constexpr KeyMap kDefaultKeyMap = {38, 40, 37, 39, 90, 88, 65, 83, 81, 87, 8,
                                          13, 69, 82, 0,  0,  0,  0,  0,  0,  0,  0};

inline constexpr MidiMap kDefaultMidiMap = {};

// Value readers of the map texts: the entry value a VALUE text stands for, or nothing when the map
// does not accept it. "-" reads as 0 in all four.
std::optional<int32_t> ReadJoyValue(std::string_view value) noexcept;
std::optional<XboxButtonMask> ReadXboxValue(std::string_view value) noexcept;
std::optional<uint32_t> ReadKeyValue(std::string_view value) noexcept;
std::optional<MidiBinding> ReadMidiValue(std::string_view value) noexcept;

// Parsers of "NAME=VALUE" tokens separated by white space, commas or semicolons. Tokens that name
// no entry or carry a value the map does not accept are skipped; later tokens win. The map is
// written only when at least one token applied, which is what they return. A null text reads as
// the empty text.
bool ParseJoyButtons(std::string_view text, JoyMap& map) noexcept;
bool ParseXboxButtons(std::string_view text, XboxMap& map) noexcept;
bool ParseKeyButtons(std::string_view text, KeyMap& map) noexcept;
bool ParseMidiButtons(std::string_view text, MidiMap& map) noexcept;
bool ParseJoyButtons(const char* text, JoyMap& map) noexcept;
bool ParseXboxButtons(const char* text, XboxMap& map) noexcept;
bool ParseKeyButtons(const char* text, KeyMap& map) noexcept;
bool ParseMidiButtons(const char* text, MidiMap& map) noexcept;

// Formatters: "NAME=VALUE" tokens, one blank apart, for the entries of order in its order (every
// entry in index order when no order is given). Order entries outside the map are left out.
std::string FormatJoyButtons(const JoyMap& map);
std::string FormatJoyButtons(const JoyMap& map, std::span<const int32_t> order);
std::string FormatXboxButtons(const XboxMap& map);
std::string FormatXboxButtons(const XboxMap& map, std::span<const int32_t> order);
std::string FormatKeyButtons(const KeyMap& map);
std::string FormatKeyButtons(const KeyMap& map, std::span<const int32_t> order);
std::string FormatMidiButtons(const MidiMap& map);
std::string FormatMidiButtons(const MidiMap& map, std::span<const int32_t> order);

}  // namespace input
