#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace input {

// One note or controller on one channel: bits 0-6 the number, 7-10 channel - 1, 12-13 type + 1.
// 0 means unbound.
using MidiBinding = uint32_t;

enum class MidiBindingType : uint32_t {
    Note = 0,
    ControlChange = 1,
};

// 0 unless 1 <= channel <= 16 and number <= 127.
MidiBinding EncodeMidiBinding(MidiBindingType type, uint32_t channel, uint32_t number) noexcept;

// "N<channel>:<number>", "CC<channel>:<number>", or "-" for anything that is no binding.
std::string FormatMidiBinding(MidiBinding code);

// Binding of a text in any case; 0 when the text is no binding.
MidiBinding ParseMidiBinding(std::string_view text) noexcept;

}  // namespace input
