/*
 * Tests the input tables that give each of the 14 pad buttons and 22 game keys a name and a bit in
 * InputBits, and that name device choices, keyboard modes and Xbox masks. Lookups answer "?" past
 * the end of their tables. Name parsing ignores case but must match the whole text, and returns -1
 * when nothing matches. A name that both the pad table and the game key table hold must drive the
 * same bit.
 */
#include "input/input_bits.h"

#include <gtest/gtest.h>

#include <string>

#include "input/device_choice.h"
#include "input/keyboard_mode.h"

using input::AllGameKeys;
using input::AllPadButtons;
using input::DeviceChoiceName;
using input::GameKeyBit;
using input::GameKeyName;
using input::InputBits;
using input::KeyboardModeName;
using input::kGameKeyCount;
using input::kPadButtonCount;
using input::PadButtonBit;
using input::PadButtonName;
using input::ParseGameKeyName;
using input::ParsePadButtonName;
using input::XboxButtonMask;
using input::XboxMaskName;

namespace {

TEST(InputBits, NameLookupsAnswerQuestionMarkBeyondTheirTables) {
    struct Case {
        // The lookups take uint32_t, so casting -1 checks the largest index rather than a negative
        // one.
        const char* (*lookup)(uint32_t);
        uint32_t index;
        std::string expected;
    };
    const Case cases[] = {
        {PadButtonName, 0, "B"},
        {PadButtonName, 13, "CRight"},
        {PadButtonName, 14, "?"},
        {PadButtonName, static_cast<uint32_t>(-1), "?"},
        {GameKeyName, 4, "B"},
        {GameKeyName, 21, "CRight"},
        {GameKeyName, 22, "?"},
        {DeviceChoiceName, 0, "Off"},
        {DeviceChoiceName, 1, "Auto"},
        {DeviceChoiceName, 5, "Xbox 4"},
        {DeviceChoiceName, 9, "USB Joystick 4"},
        {DeviceChoiceName, 10, "?"},
        {KeyboardModeName, 0, "Off"},
        {KeyboardModeName, 1, "Game Keys"},
        {KeyboardModeName, 2, "Block All"},
        {KeyboardModeName, 3, "?"},
        {KeyboardModeName, static_cast<uint32_t>(-1), "?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.lookup(c.index), c.expected) << c.index;
    }
}

TEST(InputBits, ButtonNamesParseWholeAndWithoutRegardToCase) {
    const std::pair<std::string_view, int32_t> padCases[] = {
        {"select", 6},
        {"SELECT", 6},
        {"Select", 6},
        {"cright", 13},
        {"l2", 8},
        {"Sel", -1},
        {" B", -1},
        {"B ", -1},
        {"", -1},
        {"C Right", -1},
        {"Up", -1},
        {"StickUp", -1},
        {"\xc2"
         "B",
         -1},
    };
    for (const auto& [text, expected] : padCases) {
        EXPECT_EQ(ParsePadButtonName(text), expected) << text;
    }
    EXPECT_EQ(ParseGameKeyName("stickright"), 17);
    EXPECT_EQ(ParseGameKeyName("B"), 4);
    EXPECT_EQ(ParseGameKeyName("Upp"), -1);
    // Every pad index and every game key index must parse back from its own name.
    for (int32_t i = 0; i < kPadButtonCount; ++i) {
        EXPECT_EQ(ParsePadButtonName(PadButtonName(i)), i);
    }
    for (int32_t i = 0; i < kGameKeyCount; ++i) {
        EXPECT_EQ(ParseGameKeyName(GameKeyName(i)), i);
    }
}

TEST(InputBits, PadAndGameKeyBitsAgreeOnSharedNames) {
    // A name shared by both tables drives the same bit, and no entry reaches bits 14, 15 or 24-31.
    for (int32_t pad = 0; pad < kPadButtonCount; ++pad) {
        // Every pad name must also be a game key name; the ASSERT stops at the first one that is
        // not.
        const int32_t key = ParseGameKeyName(PadButtonName(pad));
        ASSERT_GE(key, 0) << PadButtonName(pad);
        EXPECT_EQ(PadButtonBit(pad), GameKeyBit(key)) << PadButtonName(pad);
    }
    InputBits all = 0;
    for (int32_t key = 0; key < kGameKeyCount; ++key) {
        all |= InputBits{1} << GameKeyBit(key);
    }
    // 0x00FF3FFF sets bits 0 to 13 and 16 to 23, which is 22 bits for 22 keys. So each game key
    // has a bit of its own, and no two keys share one.
    EXPECT_EQ(all, 0x00FF3FFFu);
    // Out-of-range indices give -1 rather than a bit.
    EXPECT_EQ(PadButtonBit(14), -1);
    EXPECT_EQ(GameKeyBit(-1), -1);
}

TEST(InputBits, XboxMaskNamesOnlySingleNamedMasks) {
    const std::pair<uint32_t, std::string> cases[] = {
        {0, "-"},      {0x0010, "Start"}, {0x0020, "Back"}, {0x1000, "A"},      {0x0080, "RS"},
        {0x3000, "?"}, {0x0001, "?"},     {0x0008, "?"},    {0x10010, "Start"},  // only the low 16
                                                                                 // bits count
    };
    for (const auto& [mask, expected] : cases) {
        EXPECT_EQ(XboxMaskName(static_cast<XboxButtonMask>(mask)), expected) << mask;
    }
}

TEST(InputBits, AllListsHoldEveryIndexInOrder) {
    const std::vector<int32_t> pads = AllPadButtons();
    const std::vector<int32_t> keys = AllGameKeys();
    // The lists hold 0 to 13 for pads and 0 to 21 for keys, one entry per index in ascending
    // order.
    ASSERT_EQ(pads.size(), 14u);
    ASSERT_EQ(keys.size(), 22u);
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i], static_cast<int32_t>(i));
        if (i < pads.size()) {
            EXPECT_EQ(pads[i], static_cast<int32_t>(i));
        }
    }
}

}  // namespace
