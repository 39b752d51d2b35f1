/*
 * Tests the text form of the joystick, Xbox, keyboard and MIDI button maps. The Format functions
 * write space-separated Name=value pairs, optionally for just the indices of an order. The Parse
 * functions read such text back, change only the entries named validly, and return true when at
 * least one entry was applied. Changed, WithPads and WithKeys build expected maps by copying a map
 * and overwriting entries by enum index. The cases cover the default texts, the separators and
 * value grammar of each parser, the values each one refuses, and round trips from formatting to
 * parsing.
 */
#include "input/button_maps.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

using input::EncodeMidiBinding;
using input::FormatJoyButtons;
using input::FormatKeyButtons;
using input::FormatMidiButtons;
using input::FormatXboxButtons;
using input::GameKey;
using input::JoyMap;
using input::kDefaultJoyMap;
using input::kDefaultKeyMap;
using input::kDefaultMidiMap;
using input::kDefaultXboxMap;
using input::KeyMap;
using input::kXboxButtonNames;
using input::MidiBindingType;
using input::MidiMap;
using input::PadButton;
using input::ParseJoyButtons;
using input::ParseKeyButtons;
using input::ParseMidiButtons;
using input::ParseXboxButtons;
using input::XboxButtonMask;
using input::XboxMap;

namespace {

// Learn orders as the plugin uses them: the first 8 pad buttons and the first 12 game keys.
const std::vector<int32_t> kPadOrder = {0, 1, 2, 3, 4, 5, 6, 7};
const std::vector<int32_t> kKeyOrder = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

template <typename Entry, typename Map>
Map Changed(Map map, std::initializer_list<std::pair<Entry, typename Map::value_type>> changes) {
    for (const auto& [entry, value] : changes) {
        map[static_cast<size_t>(entry)] = value;
    }
    return map;
}

template <typename Map>
Map WithPads(Map map,
             std::initializer_list<std::pair<PadButton, typename Map::value_type>> changes) {
    return Changed<PadButton>(map, changes);
}

template <typename Map>
Map WithKeys(Map map, std::initializer_list<std::pair<GameKey, typename Map::value_type>> changes) {
    return Changed<GameKey>(map, changes);
}

TEST(ButtonMaps, DefaultTextsOverTheLearnOrders) {
    // With an order, only the listed indices appear, and in the order's sequence. The default MIDI
    // map binds nothing, so every entry prints as "-".
    EXPECT_EQ(FormatJoyButtons(kDefaultJoyMap, kPadOrder),
              "B=3 A=2 Y=4 X=1 L=5 R=6 Select=9 Start=10");
    EXPECT_EQ(FormatXboxButtons(kDefaultXboxMap, kPadOrder),
              "B=A A=B Y=X X=Y L=LB R=RB Select=Back Start=Start");
    EXPECT_EQ(FormatKeyButtons(kDefaultKeyMap, kKeyOrder),
              "Up=UP Down=DOWN Left=LEFT Right=RIGHT B=Z A=X Y=A X=S L=Q R=W Select=BACKSPACE "
              "Start=ENTER");
    EXPECT_EQ(FormatMidiButtons(kDefaultMidiMap, kKeyOrder),
              "Up=- Down=- Left=- Right=- B=- A=- Y=- X=- L=- R=- Select=- Start=-");
}

TEST(ButtonMaps, FormattersWithoutOrderNameEveryEntry) {
    // Without an order every entry is listed: 14 pad entries and 22 game keys. Unbound entries
    // print as "-".
    EXPECT_EQ(FormatJoyButtons(kDefaultJoyMap),
              "B=3 A=2 Y=4 X=1 L=5 R=6 Select=9 Start=10 L2=7 R2=8 CUp=- CDown=- CLeft=- "
              "CRight=-");
    EXPECT_EQ(FormatXboxButtons(kDefaultXboxMap),
              "B=A A=B Y=X X=Y L=LB R=RB Select=Back Start=Start L2=LT R2=RT CUp=- CDown=- "
              "CLeft=- CRight=-");
    EXPECT_EQ(FormatKeyButtons(kDefaultKeyMap),
              "Up=UP Down=DOWN Left=LEFT Right=RIGHT B=Z A=X Y=A X=S L=Q R=W Select=BACKSPACE "
              "Start=ENTER L2=E R2=R StickUp=- StickDown=- StickLeft=- StickRight=- CUp=- "
              "CDown=- CLeft=- CRight=-");
    // An empty order gives the empty text; entries outside the map are left out.
    EXPECT_EQ(FormatJoyButtons(kDefaultJoyMap, std::span<const int32_t>()), "");
    // Indices -1 and 14 fall outside the 14-entry map and are dropped. Index 1 comes before 0 in
    // the order, so A comes before B in the text.
    const std::vector<int32_t> odd = {-1, 1, 14, 0};
    EXPECT_EQ(FormatJoyButtons(kDefaultJoyMap, odd), "A=2 B=3");
    // 0x3000 sets two bits and 0x0001 has no name, so both print "?".
    EXPECT_EQ(FormatXboxButtons(WithPads(kDefaultXboxMap, {{PadButton::B, XboxButtonMask{0x3000}},
                                                           {PadButton::A, XboxButtonMask{0x0001}}}),
                                std::vector<int32_t>{0, 1}),
              "B=? A=?");
}

TEST(ButtonMaps, JoystickGrammarAndValues) {
    using P = PadButton;
    struct Case {
        const char* text;
        bool applied;
        JoyMap expected;
    };
    // Spaces, tabs, line breaks, commas and semicolons all separate entries, so a text of
    // separators alone applies nothing. Names match in any case. A later entry for the same name
    // wins, and two names may share a value. Spaces around "=" split the entry into separate
    // tokens, none of them valid. A value keeps its leading digits, accepts a plus sign and
    // leading zeros, and must lie between 1 and 32, with "-" meaning 0. Overflowing numbers are
    // refused rather than wrapped. Keyboard-only names and prefixes of names are not pad names.
    // Bad tokens are skipped while the valid ones in the same text still apply.
    const Case cases[] = {
        {"", false, kDefaultJoyMap},
        {" \t\r\n\v\f,;,, ;", false, kDefaultJoyMap},
        {"b=7,a=8;x=-", true, WithPads(kDefaultJoyMap, {{P::B, 7}, {P::A, 8}, {P::X, 0}})},
        {"B=3 B=5", true, WithPads(kDefaultJoyMap, {{P::B, 5}})},
        {"B=3 A=3", true, WithPads(kDefaultJoyMap, {{P::B, 3}, {P::A, 3}})},
        {"\n\tSTART=12\r\n", true, WithPads(kDefaultJoyMap, {{P::Start, 12}})},
        {"B = 3", false, kDefaultJoyMap},
        {"B =3 B= 3", false, kDefaultJoyMap},
        {"B3 =3 B", false, kDefaultJoyMap},
        {"B=3x", true, WithPads(kDefaultJoyMap, {{P::B, 3}})},
        {"B=+4", true, WithPads(kDefaultJoyMap, {{P::B, 4}})},
        {"B=03", true, WithPads(kDefaultJoyMap, {{P::B, 3}})},
        {"B=32", true, WithPads(kDefaultJoyMap, {{P::B, 32}})},
        {"B=1=2", true, WithPads(kDefaultJoyMap, {{P::B, 1}})},
        {"B=-", true, WithPads(kDefaultJoyMap, {{P::B, 0}})},
        {"B=0", false, kDefaultJoyMap},
        {"B=33", false, kDefaultJoyMap},
        {"B=-1", false, kDefaultJoyMap},
        {"B=--", false, kDefaultJoyMap},
        {"B=+", false, kDefaultJoyMap},
        {"B=", false, kDefaultJoyMap},
        {"=5", false, kDefaultJoyMap},
        {"B=99999999999999999999999", false, kDefaultJoyMap},
        {"B=4294967299", false, kDefaultJoyMap},  // 2^32 + 3 must not wrap to 3
        {"B=-4294967293", false, kDefaultJoyMap},
        {"Up=3 StickUp=3 Sel=3", false, kDefaultJoyMap},
        {"B=\xff L2=\xc3\xa9 \x80=1 R2=11", true, WithPads(kDefaultJoyMap, {{P::R2, 11}})},
        {"cright=2 nonsense B=0 B==4", true, WithPads(kDefaultJoyMap, {{P::CRight, 2}})},
    };
    for (const Case& c : cases) {
        JoyMap map = kDefaultJoyMap;
        EXPECT_EQ(ParseJoyButtons(c.text, map), c.applied) << '"' << c.text << '"';
        EXPECT_EQ(map, c.expected) << '"' << c.text << '"';
    }
}

TEST(ButtonMaps, XboxKeyAndMidiValues) {
    struct XboxCase {
        const char* text;
        XboxMap expected;
    };
    using P = PadButton;
    const XboxCase xboxCases[] = {
        {"Start=menu", WithPads(kDefaultXboxMap, {{P::Start, XboxButtonMask{0x0010}}})},
        {"Select=View", WithPads(kDefaultXboxMap, {{P::Select, XboxButtonMask{0x0020}}})},
        {"Start=back", WithPads(kDefaultXboxMap, {{P::Start, XboxButtonMask{0x0020}}})},
        {"l=lb cup=rs", WithPads(kDefaultXboxMap, {{P::L, XboxButtonMask{0x0100}},
                                                   {P::CUp, XboxButtonMask{0x0080}}})},
        {"B=- A=rt",
         WithPads(kDefaultXboxMap, {{P::B, XboxButtonMask{0}}, {P::A, XboxButtonMask{0x0800}}})},
        {"L=0x100 L=LB1 L=256 L=? B=0 L=views", kDefaultXboxMap},
    };
    for (const XboxCase& c : xboxCases) {
        XboxMap map = kDefaultXboxMap;
        ParseXboxButtons(c.text, map);
        EXPECT_EQ(map, c.expected) << c.text;
    }

    using K = GameKey;
    struct KeyCase {
        const char* text;
        KeyMap expected;
    };
    const KeyCase keyCases[] = {
        {"B=0", WithKeys(kDefaultKeyMap, {{K::B, 48u}})},
        {"CUp=I", WithKeys(kDefaultKeyMap, {{K::CUp, 73u}})},
        {"up=numpad8;stickleft=vk200,select=-",
         WithKeys(kDefaultKeyMap, {{K::Up, 104u}, {K::StickLeft, 200u}, {K::Select, 0u}})},
        {"A=Return A=escape", WithKeys(kDefaultKeyMap, {{K::A, 27u}})},
        {"B=F25 B=VK0 B=NOPE B= B=~ Z=A", kDefaultKeyMap},
    };
    for (const KeyCase& c : keyCases) {
        KeyMap map = kDefaultKeyMap;
        ParseKeyButtons(c.text, map);
        EXPECT_EQ(map, c.expected) << c.text;
    }

    struct MidiCase {
        const char* text;
        MidiMap expected;
    };
    const MidiCase midiCases[] = {
        {"b=n1:60 L2=CC2:1", WithKeys(kDefaultMidiMap, {{K::B, 0x103Cu}, {K::L2, 0x2081u}})},
        {"StickUp=N1:1 StickUp=-", kDefaultMidiMap},
        {"B=0 B=N0:1 B=N1:128 B=1:60", kDefaultMidiMap},
    };
    for (const MidiCase& c : midiCases) {
        MidiMap map = kDefaultMidiMap;
        ParseMidiButtons(c.text, map);
        EXPECT_EQ(map, c.expected) << c.text;
    }
}

TEST(ButtonMaps, NothingAppliedLeavesTheMapAsItWas) {
    // The starting map differs from the default, so a parser that reset the map would fail the
    // equality check.
    const JoyMap start = WithPads(kDefaultJoyMap, {{PadButton::B, 20}, {PadButton::CUp, 11}});
    // A null pointer, an empty text, entries that are all invalid, and a pair without "=" must
    // each return false.
    for (const char* text : {static_cast<const char*>(nullptr), "", "B=0 Q=1", "B 3"}) {
        JoyMap map = start;
        EXPECT_FALSE(ParseJoyButtons(text, map));
        EXPECT_EQ(map, start);
    }
    XboxMap xbox = kDefaultXboxMap;
    KeyMap keys = kDefaultKeyMap;
    MidiMap midi = WithKeys(kDefaultMidiMap, {{GameKey::A, 0x1001u}});
    EXPECT_FALSE(ParseXboxButtons(static_cast<const char*>(nullptr), xbox));
    EXPECT_FALSE(ParseKeyButtons(static_cast<const char*>(nullptr), keys));
    EXPECT_FALSE(ParseMidiButtons(static_cast<const char*>(nullptr), midi));
    EXPECT_EQ(xbox, kDefaultXboxMap);
    EXPECT_EQ(keys, kDefaultKeyMap);
    EXPECT_EQ(midi, WithKeys(kDefaultMidiMap, {{GameKey::A, 0x1001u}}));
}

TEST(ButtonMaps, FormattedTextsParseBackToTheSameMap) {
    // Start each parse from a map that differs everywhere, so every entry must come from the text.
    JoyMap joy{};
    XboxMap xbox{};
    KeyMap keys{};
    MidiMap midi{};
    for (size_t i = 0; i < joy.size(); ++i) {
        // Both maps have 14 entries, so the Xbox entries cycle through the named masks. Entry 13
        // is then set to 0 so that the "-" form is also round-tripped.
        xbox[i] = kXboxButtonNames[i % kXboxButtonNames.size()].mask;
    }
    xbox[13] = 0;
    // Thirty-three rounds rotate the values 0 to 32 through every position. Every legal joystick
    // value, including the unbound 0, is therefore formatted and parsed at every entry.
    for (int32_t round = 0; round < 33; ++round) {
        for (size_t i = 0; i < joy.size(); ++i) {
            joy[i] = static_cast<int32_t>((round + i) % 33);
        }
        JoyMap parsed;
        // 77 is outside the legal range, so any entry the text failed to set would show up in the
        // comparison.
        parsed.fill(77);
        ASSERT_TRUE(ParseJoyButtons(FormatJoyButtons(joy), parsed));
        ASSERT_EQ(parsed, joy);
    }
    XboxMap parsedXbox;
    parsedXbox.fill(0x0003);
    ASSERT_TRUE(ParseXboxButtons(FormatXboxButtons(xbox), parsedXbox));
    EXPECT_EQ(parsedXbox, xbox);
    // base steps by the 22 keys per round: 0, 22, up to 242. The key values therefore cover 0 to
    // 255, with the last round wrapping around. The MIDI entries alternate two binding types,
    // cycle channels 1 to 16 and keep numbers below 128.
    for (uint32_t base = 0; base < 256; base += keys.size()) {
        for (size_t i = 0; i < keys.size(); ++i) {
            keys[i] = static_cast<uint32_t>((base + i) % 256);
            midi[i] = EncodeMidiBinding(static_cast<MidiBindingType>(i % 2),
                                        static_cast<uint32_t>(1 + i % 16),
                                        static_cast<uint32_t>((base + i) % 128));
        }
        // Entry 0 is cleared so that the unbound MIDI form is also round-tripped.
        midi[0] = 0;
        KeyMap parsedKeys;
        parsedKeys.fill(999);
        MidiMap parsedMidi;
        parsedMidi.fill(0x2FFF);
        ASSERT_TRUE(ParseKeyButtons(FormatKeyButtons(keys), parsedKeys));
        ASSERT_TRUE(ParseMidiButtons(FormatMidiButtons(midi), parsedMidi));
        ASSERT_EQ(parsedKeys, keys);
        ASSERT_EQ(parsedMidi, midi);
    }
}

}  // namespace
