/*
 * Tests KeyName and ParseKeyName, which convert key codes to names and back. Letters and digits
 * are named by their character, the number pad and F keys by their number, some keys by a word,
 * and any other code as VK followed by its decimal value. Parsing accepts aliases and any case. It
 * refuses numbers out of range and unknown words, returning 0 for any refused text.
 */
#include "input/key_names.h"

#include <gtest/gtest.h>

#include <set>

using input::KeyName;
using input::ParseKeyName;

namespace {

TEST(KeyNames, EveryCodeUpTo255RoundTripsThroughItsName) {
    std::set<std::string> seen;
    for (uint32_t code = 0; code <= 255; ++code) {
        const std::string name = KeyName(code);
        EXPECT_EQ(ParseKeyName(name), static_cast<int32_t>(code)) << name;
        // Each name must be distinct, or two codes could not both parse back to themselves.
        EXPECT_TRUE(seen.insert(name).second) << "duplicate name " << name;
    }
}

TEST(KeyNames, NamesFollowTheirRules) {
    const std::pair<uint32_t, std::string> cases[] = {
        {0, "-"},
        {8, "BACKSPACE"},
        {48, "0"},
        {65, "A"},
        {90, "Z"},
        {91, "VK91"},
        {1, "VK1"},
        {96, "NUMPAD0"},
        {105, "NUMPAD9"},
        {106, "MULTIPLY"},
        {112, "F1"},
        {135, "F24"},
        {136, "VK136"},
        {226, "OEM_102"},
        {255, "VK255"},
        {256, "VK256"},
        {4000000000u, "VK4000000000"},
    };
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(KeyName(code), expected) << code;
    }
}

TEST(KeyNames, ParseAcceptsAliasesCaseAndNumberForms) {
    const std::pair<std::string, int32_t> cases[] = {
        {"numpad5", 101},
        {"Enter", 13},
        {"ctrl", 17},
        {"oem_102", 226},
        {"control", 17},
        {"return", 13},
        {"escape", 27},
        {"esc", 27},
        {"a", 65},
        {"F", 70},
        {"V", 86},
        {"F1X", 112},
        {"F01", 112},
        {"f24", 135},
        {"F1 ", 112},
        {"VK091", 91},
        {"vk65", 65},
        {"VK5 ", 5},
        // Refused forms.
        {"F0", 0},
        {"F25", 0},
        {"F99999999999999999999999", 0},
        {"NUMPAD10", 0},
        {"NUMPADX", 0},
        {"VK0", 0},
        {"VK256", 0},
        {"VK 5", 0},
        {"VK", 0},
        {"VK99999999999999999999999", 0},
        {"VK4294967361", 0},  // 2^32 + 65 must not wrap to 'A'
        {"", 0},
        {"-", 0},
        {" UP", 0},
        {"UP ", 0},
        {"A ", 0},
        {"!", 0},
        {"\xe9", 0},
        {"ENTERX", 0},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ParseKeyName(text), expected) << '"' << text << '"';
    }
}

}  // namespace
