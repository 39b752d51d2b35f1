// Buttons, directions and axes of one port, and the device names, from pads and sticks as a poll
// read them.
#include <gtest/gtest.h>

#include <string>

#include "input/pad_input.h"
#include "pad_fixture.h"

using input::DeviceChoice;
using input::InputBits;
using input::JoyMap;
using input::kDefaultJoyMap;
using input::PadButton;
using input::XboxMap;

namespace {

using input::JoystickInputBits;
using padtest::Gamepad;
using padtest::StickCaps;
using padtest::StickInfo;

// These are the direction bits of InputBits, used by the stick, hat and XInput tests below.
constexpr uint32_t kUp = 1u << 4, kDown = 1u << 5, kLeft = 1u << 6, kRight = 1u << 7;

// Gives all four axes one range and sets wCaps whole, which drops any flags StickCaps had; callers
// pass kJoyCapsHasPov and the like when they need them.
platform::JOYCAPSW RangeCaps(uint32_t minimum, uint32_t maximum, uint32_t wCaps = 0) {
    platform::JOYCAPSW caps = StickCaps();
    caps.wXmin = caps.wYmin = caps.wZmin = caps.wRmin = minimum;
    caps.wXmax = caps.wYmax = caps.wZmax = caps.wRmax = maximum;
    caps.wCaps = wCaps;
    return caps;
}

TEST(JoystickInputBits, AxesByThirdsAndTheHatOnTop) {
    struct Case {
        const char* what;
        uint32_t minimum, maximum, x, y, pov, wCaps;
        InputBits expected;
    };
    const uint32_t pov = platform::kJoyCapsHasPov;
    // With range 0 to 65535, x at 19660 gives left and 19661 gives nothing; y at 45876 gives down
    // and 45874 gives nothing. Positions outside the range count as the nearer end, and an empty
    // range gives no bits. The hat is in hundredths of a degree, with 0xFFFF as centred; 36000
    // still means up and 36001 means nothing. The hat overrides the stick only along the axes it
    // points on, and without kJoyCapsHasPov it is ignored.
    const Case cases[] = {
        {"centre", 0, 65535, 32767, 32767, 0xFFFF, pov, 0},
        {"thirds", 0, 65535, 19660, 45876, 0xFFFF, pov, kLeft | kDown},
        {"just inside", 0, 65535, 19661, 45874, 0xFFFF, pov, 0},
        {"below the minimum", 1000, 65535, 0, 0, 0xFFFF, 0, kLeft | kUp},
        {"above the maximum", 0, 1000, 5000, 5000, 0xFFFF, 0, kRight | kDown},
        {"no range", 500, 500, 0, 65535, 0xFFFF, 0, 0},
        {"hat 4500", 0, 65535, 32767, 32767, 4500, pov, kUp | kRight},
        {"hat 36000", 0, 65535, 32767, 32767, 36000, pov, kUp},
        {"hat 36001", 0, 65535, 32767, 32767, 36001, pov, 0},
        {"hat 13500", 0, 65535, 32767, 32767, 13500, pov, kRight | kDown},
        {"hat 22500", 0, 65535, 32767, 32767, 22500, pov, kDown | kLeft},
        {"hat 31500", 0, 65535, 32767, 32767, 31500, pov, kLeft | kUp},
        {"hat 9000, stick up", 0, 65535, 32767, 0, 9000, pov, kRight | kUp},
        {"hat 0 beats stick down", 0, 65535, 32767, 65535, 0, pov, kUp},
        {"hat without the cap", 0, 65535, 32767, 32767, 4500, 0, 0},
    };
    for (const Case& c : cases) {
        platform::JOYINFOEX info = StickInfo(0, c.x, c.y);
        info.dwPOV = c.pov;
        EXPECT_EQ(JoystickInputBits(RangeCaps(c.minimum, c.maximum, c.wCaps), info, kDefaultJoyMap),
                  c.expected)
            << c.what;
    }
}

TEST(JoystickInputBits, ButtonsGoThroughTheMapAndOutOfRangeNumbersAreIgnored) {
    // Map entries hold 1-based stick button numbers. A 0 leaves a pad button unbound, and 33 or -1
    // fall outside the 32 button bits and are skipped.
    JoyMap map{};
    map[0] = 1;                                 // B
    map[1] = 32;                                // A
    map[2] = 0;                                 // Y unbound
    map[3] = 33;                                // X: no such button
    map[4] = -1;                                // L: no such button
    map[static_cast<int>(PadButton::CUp)] = 1;  // one button, two entries
    const platform::JOYINFOEX info = StickInfo(0xFFFFFFFFu);
    // Every button is held, so the result holds exactly the bound entries: B and CUp from button
    // 1, and A from button 32.
    EXPECT_EQ(JoystickInputBits(StickCaps(), info, map), (1u << 0) | (1u << 8) | (1u << 16));
}

// The simulated system converts as WideCharToMultiByte does (the Windows test checks the same).
TEST(PadApi, Utf8ConversionWritesOnlyWhatFits) {
    const platform::PadApi& api = platform::GetPadApi();
    const char16_t name[] = u"S\u00E3o";
    char buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    // Three UTF-16 units become four bytes, because ã takes two of them.
    EXPECT_EQ(api.wideCharToUtf8(name, 3, buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 5), "S\xC3\xA3ox");      // no terminator was asked for
    EXPECT_EQ(api.wideCharToUtf8(name, 3, buffer, 3), 0);  // does not fit
    // A length of -1 converts through the terminator, which adds the fifth byte.
    EXPECT_EQ(api.wideCharToUtf8(name, -1, buffer, sizeof buffer), 5);
}

class PadReadingTest : public padtest::PadFixture {};

TEST_F(PadReadingTest, XInputButtonsGoThroughTheMapAndTheLeftStickAddsDirections) {
    struct Case {
        platform::XINPUT_GAMEPAD pad;
        InputBits expected;
    };
    // The XInput left stick needs more than 16000 either way, and its y grows upwards. Left and
    // right pressed together both stay set, and each trigger past 100 sets its own bit.
    const Case cases[] = {
        {Gamepad(0x2000 | 0x0001), (1u << 8) | kUp},  // Xbox B drives A
        {Gamepad(0x0004 | 0x0008), kLeft | kRight},
        {Gamepad(0, 0, 0, 0, 16000), 0},
        {Gamepad(0, 0, 0, 0, 16001), kUp},
        {Gamepad(0, 0, 0, -16001, -16001), kLeft | kDown},
        {Gamepad(0, 0, 0, 16001, -16000), kRight},
        {Gamepad(0, 0, 0, 0, 0, 32767, 32767), 0},  // the right stick gives no bits
        {Gamepad(0x0040 | 0x0080), 0},              // LS and RS are unmapped by default
        {Gamepad(0, 101, 101), (1u << 12) | (1u << 13)},
    };
    simdev::PlugXInputPad(0);
    OpenAndPoll();
    for (const Case& c : cases) {
        simdev::SetXInputGamepad(0, c.pad);
        pads.Poll();
        EXPECT_EQ(pads.ReadButtons(DeviceChoice::Xbox1, 0), c.expected) << c.pad.wButtons;
    }
    // SetXboxMap replaces the whole map, and entries left zero are unbound, so Xbox A no longer
    // drives B. One Xbox button may drive two pad buttons.
    XboxMap map{};
    map[static_cast<int>(PadButton::CRight)] = 0x0040;
    map[static_cast<int>(PadButton::A)] = 0x0040;
    pads.SetXboxMap(map);
    simdev::SetXInputGamepad(0, Gamepad(0x0040 | 0x1000));
    pads.Poll();
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::Xbox1, 0), (1u << 19) | (1u << 8));
}

TEST_F(PadReadingTest, XInputAxesArePositiveRightAndDownWithoutOverflow) {
    simdev::PlugXInputPad(0);
    // At the extremes of both sticks, y is negated so that down becomes positive. -(-32768) does
    // not fit in int16_t, so it clamps to 32767, while x keeps -32768.
    simdev::SetXInputGamepad(0, Gamepad(0, 0, 0, -32768, -32768, 32767, 32767));
    OpenAndPoll();
    int16_t lx, ly, rx, ry;
    ASSERT_TRUE(pads.ReadAnalog(DeviceChoice::Xbox1, 0, lx, ly, rx, ry));
    EXPECT_EQ(lx, -32768);
    EXPECT_EQ(ly, 32767);
    EXPECT_EQ(rx, 32767);
    EXPECT_EQ(ry, -32767);
    simdev::SetXInputGamepad(0, Gamepad(0, 0, 0, 0, 0, 0, -32768));
    pads.Poll();
    ASSERT_TRUE(pads.ReadAnalog(DeviceChoice::Xbox1, 0, lx, ly, rx, ry));
    EXPECT_EQ(ry, 32767);
}

TEST_F(PadReadingTest, JoystickAxesScaleTheirRangeToFullDeflection) {
    struct Case {
        const char* what;
        uint32_t minimum, maximum, position;
        int16_t expected;
    };
    // Positions scale linearly from the range onto -32767..32767. For example, 250 in 0..1000 is
    // halfway to the minimum, giving -16383.5, which ends as -16383, and 32767 in 0..65535 ends as
    // 0. Positions outside the range clamp, and an empty or inverted range gives 0.
    const Case cases[] = {
        {"minimum", 0, 65535, 0, -32767},
        {"maximum", 0, 65535, 65535, 32767},
        {"middle", 0, 65535, 32767, 0},
        {"above the maximum", 0, 65535, 70000, 32767},
        {"below the minimum", 1000, 65535, 0, -32767},
        {"quarter", 0, 1000, 250, -16383},
        {"no range", 700, 700, 0, 0},
        {"inverted range", 800, 700, 0, 0},
    };
    simdev::PlugJoystick(0, StickCaps());
    OpenAndPoll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Capabilities are read only when a pass lists the stick, so each case plugs a new one.
        simdev::UnplugJoystick(0);
        NextPass();
        // The pass above dropped the old stick, so the next pass lists this one and reads its new
        // range.
        simdev::PlugJoystick(
            0, RangeCaps(c.minimum, c.maximum, platform::kJoyCapsHasZ | platform::kJoyCapsHasR));
        platform::JOYINFOEX info = StickInfo(0, c.position, c.position);
        info.dwZpos = info.dwRpos = c.position;
        simdev::SetJoystickInfo(0, info);
        NextPass();
        pads.Poll();
        int16_t lx, ly, rx, ry;
        ASSERT_TRUE(pads.ReadAnalog(DeviceChoice::UsbJoystick1, 0, lx, ly, rx, ry));
        EXPECT_EQ(lx, c.expected);
        EXPECT_EQ(ly, c.expected);  // taken as it comes: down is positive already
        EXPECT_EQ(rx, c.expected);
        EXPECT_EQ(ry, c.expected);
    }
}

TEST_F(PadReadingTest, TheRightStickOfAJoystickNeedsBothZAndR) {
    platform::JOYCAPSW caps = StickCaps();
    caps.wCaps = platform::kJoyCapsHasZ;
    simdev::PlugJoystick(0, caps);
    // Z and R sit at 0, which would read -32767 if used. With only kJoyCapsHasZ the right stick
    // stays at 0, while x at 0 and y at 65535 read as full left and full down.
    platform::JOYINFOEX info = StickInfo(0, 0, 65535);
    info.dwZpos = info.dwRpos = 0;
    simdev::SetJoystickInfo(0, info);
    OpenAndPoll();
    int16_t lx, ly, rx, ry;
    ASSERT_TRUE(pads.ReadAnalog(DeviceChoice::UsbJoystick1, 0, lx, ly, rx, ry));
    EXPECT_EQ(lx, -32767);
    EXPECT_EQ(ly, 32767);
    EXPECT_EQ(rx, 0);
    EXPECT_EQ(ry, 0);
}

TEST_F(PadReadingTest, DescribePressedInputsNamesWhatIsHeld) {
    simdev::PlugXInputPad(0);
    simdev::PlugXInputPad(1);
    simdev::SetXInputGamepad(0, Gamepad(0x1000 | 0x0001));
    platform::JOYCAPSW caps = StickCaps();
    caps.wCaps = platform::kJoyCapsHasPov;
    simdev::PlugJoystick(0, caps);
    simdev::PlugJoystick(1, StickCaps());
    platform::JOYINFOEX info = StickInfo(1u << 2);
    simdev::SetJoystickInfo(0, info);
    info = StickInfo((1u << 0) | (1u << 9), 0, 65535);
    simdev::SetJoystickInfo(1, info);
    OpenAndPoll();
    // Each device with something held gets one bracket with a trailing space, and the idle second
    // Xbox pad is left out. The first stick names bit 2 as botao 3, and the second adds directions
    // from its axes.
    EXPECT_EQ(pads.DescribePressedInputs(),
              "[Xbox 1: A Cima] [USB Joystick 1: botao 3] "
              "[USB Joystick 2: botao 1 botao 10 baixo esquerda] ");
    // Every XInput button bit and both triggers are pressed here, and their names come out in a
    // fixed order. The hat at 27000 is shown as 270 degrees, and stick 2 is unchanged.
    simdev::SetXInputGamepad(0, Gamepad(0xFFFF, 255, 255));
    info = StickInfo(0);
    info.dwPOV = 27000;
    simdev::SetJoystickInfo(0, info);
    pads.Poll();
    EXPECT_EQ(pads.DescribePressedInputs(),
              "[Xbox 1: A B X Y LB RB LT RT Back Start LS RS Cima Baixo Esq Dir] "
              "[USB Joystick 1: direcional(270 graus)] "
              "[USB Joystick 2: botao 1 botao 10 baixo esquerda] ");
}

TEST_F(PadReadingTest, ProductNamesAreReadWithinTheirFieldAndFitTheirBuffer) {
    struct Case {
        const char* what;
        std::u16string name;  // the whole field; no terminator when 32 units long
        std::string expected;
    };
    // Twenty-one euro signs make 63 bytes of UTF-8. The cases below show that a name keeps at most
    // 63 bytes and that a character which would pass that limit is dropped whole.
    const std::u16string euro21(21, u'\u20AC');
    std::string euro21Utf8;
    for (int i = 0; i < 21; ++i) euro21Utf8 += "\xE2\x82\xAC";
    // A full field of 32 units with no terminator stops at the field's end. The A that would make
    // 64 bytes is cut. The surrogate pair, which would need 4 bytes after 60, is cut whole rather
    // than split. A lone surrogate becomes U+FFFD.
    const Case cases[] = {
        {"full field", std::u16string(32, u'N'), std::string(32, 'N')},
        {"64 bytes of UTF-8", euro21 + u"A", euro21Utf8},
        {"a pair across the limit", std::u16string(20, u'\u20AC') + u"\U0001F3AE",
         euro21Utf8.substr(0, 60)},
        {"lone surrogate", u"P\xD800", "P\xEF\xBF\xBD"},
        {"accents", u"Manete S\u00E3o Paulo", "Manete S\xC3\xA3o Paulo"},
    };
    // Ids 0 to 4 are all listed, so case i shows up as USB Joystick i+1.
    for (uint32_t id = 0; id < std::size(cases); ++id) {
        platform::JOYCAPSW caps = StickCaps(u"");
        const std::u16string& name = cases[id].name;
        std::copy(name.begin(), name.end(), caps.szPname);
        std::fill(std::begin(caps.szRegKey), std::end(caps.szRegKey), u'R');
        simdev::PlugJoystick(id, caps);
    }
    OpenAndPoll();
    const std::vector<std::string> lines = pads.ListDevices();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], "USB Joystick " + std::to_string(i + 1) + ": " + cases[i].expected +
                                ", 12 botoes, VID 0079 PID 0006")
            << cases[i].what;
    }
}

}  // namespace
