/*
 * Checks the text form of MIDI bindings. ParseMidiBinding turns texts such as "N1:60" into codes
 * and gives 0 for any text it refuses. FormatMidiBinding turns a code back into text, or into "-"
 * for a code it does not accept. A sweep over both types, channels 1 to 16 and numbers 0 to 127
 * shows that every code from EncodeMidiBinding comes back unchanged through a format and a parse.
 */
#include "input/midi_binding.h"

#include <gtest/gtest.h>

using input::EncodeMidiBinding;
using input::FormatMidiBinding;
using input::MidiBinding;
using input::MidiBindingType;
using input::ParseMidiBinding;

namespace {

TEST(MidiBinding, TextsParseToTheirCodes) {
    // The expected codes add 0x1000 for a note or 0x2000 for a control change, then (channel - 1)
    // << 7, then the number: "Cc3:7" gives 0x2000 + 0x100 + 7 = 0x2107.
    const std::pair<std::string, MidiBinding> cases[] = {
        {"N1:60", 0x103C},
        {"N01:060", 0x103C},
        {"cc16:127", 0x27FF},
        {"Cc3:7", 0x2107},
        {"n16:0", 0x1780},
        {"N1:0", 0x1000},
        {"N0000000000000000000001:0000000000000000000127", 0x107F},
        // Refused.
        {"N0:60", 0},
        {"N17:1", 0},
        {"N1:128", 0},
        {"N1:", 0},
        {"N:1", 0},
        {"N1:6 0", 0},
        {"N1:60:1", 0},
        {"N1:+6", 0},
        {"N-1:6", 0},
        {" N1:6", 0},
        {"N1:6 ", 0},
        {"C1:2", 0},
        {"X1:2", 0},
        {"N", 0},
        {"CC", 0},
        {"", 0},
        {"-", 0},
        {"N99999999999999999999999:1", 0},
        {"N4294967297:1", 0},  // 2^32 + 1 must not wrap to channel 1
        {"N1:\xb1", 0},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ParseMidiBinding(text), expected) << '"' << text << '"';
    }
}

TEST(MidiBinding, CodesFormatAndWellFormedOnesParseBack) {
    const std::pair<MidiBinding, std::string> cases[] = {
        {0, "-"},          {0x0FFF, "-"},        {0x3000, "-"},    {0xFFFFFFFF, "-"},
        {0x103C, "N1:60"}, {0x27FF, "CC16:127"}, {0x1000, "N1:0"}, {0x2000, "CC1:0"},
    };
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(FormatMidiBinding(code), expected) << std::hex << code;
    }
    for (uint32_t type = 0; type <= 1; ++type) {
        for (uint32_t channel = 1; channel <= 16; ++channel) {
            for (uint32_t number = 0; number <= 127; ++number) {
                const MidiBinding code =
                    EncodeMidiBinding(static_cast<MidiBindingType>(type), channel, number);
                ASSERT_NE(code, 0u);
                ASSERT_EQ(ParseMidiBinding(FormatMidiBinding(code)), code);
            }
        }
    }
    // The encoder gives 0 for an out-of-range channel or number, the same value a refused text
    // parses to.
    EXPECT_EQ(EncodeMidiBinding(MidiBindingType::Note, 0, 1), 0u);
    EXPECT_EQ(EncodeMidiBinding(MidiBindingType::Note, 17, 1), 0u);
    EXPECT_EQ(EncodeMidiBinding(MidiBindingType::ControlChange, 1, 128), 0u);
}

}  // namespace
