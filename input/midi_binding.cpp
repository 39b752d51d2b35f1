/*
 * Packs a MIDI note or control-change trigger into one integer and converts it to and from text of
 * the form "N<channel>:<number>" or "CC<channel>:<number>". A value of 0 means no binding.
 */
#include "input/midi_binding.h"

#include "platform/ascii_text.h"

namespace input {

MidiBinding EncodeMidiBinding(MidiBindingType type, uint32_t channel, uint32_t number) noexcept {
    if (channel < 1 || channel > 16 || number > 127) {
        return 0;
    }
    // The number goes in bits 0-6, channel minus 1 in bits 7-10, and type plus 1 from bit 12. For
    // example, channel 10 and number 60 give 60 | 9<<7 = 1212 in the low bits, and the nonzero
    // type field keeps any valid binding from being 0.
    return number | (channel - 1) << 7 | ((static_cast<uint32_t>(type) & 0xFF) + 1) << 12;
}

std::string FormatMidiBinding(MidiBinding code) {
    const uint32_t kind = code >> 12;
    // A type field other than 1 or 2, including the 0 of no binding, prints as "-".
    if (kind != 1 && kind != 2) {
        return "-";
    }
    return (kind == 2 ? "CC" : "N") + std::to_string(((code >> 7) & 15) + 1) + ":" +
           std::to_string(code & 127);
}

MidiBinding ParseMidiBinding(std::string_view text) noexcept {
    MidiBindingType type;
    std::string_view rest;
    // Prefixes are matched without regard to case, so "cc1:7" is accepted.
    if (platform::ascii::StartsWithIgnoringCase(text, "CC")) {
        type = MidiBindingType::ControlChange;
        rest = text.substr(2);
    } else if (platform::ascii::StartsWithIgnoringCase(text, "N")) {
        type = MidiBindingType::Note;
        rest = text.substr(1);
    } else {
        return 0;
    }
    const size_t colon = rest.find(':');
    // This rejects text with no colon, an empty channel or an empty number.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == rest.size()) {
        return 0;
    }
    const std::string_view channelDigits = rest.substr(0, colon);
    const std::string_view numberDigits = rest.substr(colon + 1);
    size_t channelCount = 0;
    size_t numberCount = 0;
    const uint64_t channel = platform::ascii::LeadingDigits(channelDigits, channelCount);
    const uint64_t number = platform::ascii::LeadingDigits(numberDigits, numberCount);
    // Every character on both sides must be a digit, so "N1:6x" is rejected.
    if (channelCount != channelDigits.size() || numberCount != numberDigits.size()) {
        return 0;
    }
    if (channel < 1 || channel > 16 || number > 127) {
        return 0;
    }
    return EncodeMidiBinding(type, static_cast<uint32_t>(channel), static_cast<uint32_t>(number));
}

}  // namespace input
