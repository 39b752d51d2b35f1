// The plugin object's parameter store, driven directly (no GL context needed).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "input/button_maps.h"
#include "tests/fixtures/core_suffix.h"
#include "tests/support/tessaramund_test_access.h"

using input::JoyMap;
using input::kDefaultJoyMap;
using input::kDefaultKeyMap;
using input::kDefaultXboxMap;
using input::KeyMap;
using input::MidiMap;
using input::XboxMap;
using plugin::kParamCount;
using plugin::ParamIndex;
using plugin::Tessaramund;

using Access = TessaramundTestAccess;

namespace {

// Shorthand that turns a ParamIndex into the plain unsigned index the plugin's parameter calls
// take, through ToIndex.
constexpr unsigned Index(ParamIndex index) { return ToIndex(index); }

// Each test gets its own freshly built plugin object, so no parameter state carries from one test
// to the next.
class ParametersTest : public ::testing::Test {
  protected:
    // Reads the volume the audio side actually uses, through the test access and an atomic load.
    // This is not the Volume parameter the host reads back with GetFloatParameter; the two differ
    // whenever Mute is on.
    float Volume() { return Access::Audio(*plugin).volume.load(); }
    std::unique_ptr<Tessaramund> plugin = std::make_unique<Tessaramund>();
};

}  // namespace

// Mute starts at 1, so the effective volume is 0 even though the stored Volume parameter already
// holds 0.8.
TEST_F(ParametersTest, ANewObjectIsSilentBeforeTheHostPushesAnything) {
    EXPECT_EQ(Volume(), 0.0f);
    EXPECT_EQ(plugin->GetFloatParameter(Index(ParamIndex::Mute)), 1.0f);
    EXPECT_EQ(plugin->GetFloatParameter(Index(ParamIndex::Volume)), 0.8f);
    EXPECT_EQ(plugin->GetFloatParameter(Index(ParamIndex::Keyboard)), 1.0f);
}

// Trace: Volume 0.3 while muted leaves the effective volume at 0; unmuting makes it 0.3 at once,
// with no render call in between; muting again drops it to 0. A value above 1 such as 1.7 is kept
// as is, both as the parameter and as the effective volume.
TEST_F(ParametersTest, VolumeFollowsMuteAtOnceAndIsStoredUnclamped) {
    plugin->SetFloatParameter(Index(ParamIndex::Volume), 0.3f);
    EXPECT_EQ(Volume(), 0.0f);
    plugin->SetFloatParameter(Index(ParamIndex::Mute), 0.0f);
    EXPECT_EQ(Volume(), 0.3f);
    plugin->SetFloatParameter(Index(ParamIndex::Mute), 1.0f);
    EXPECT_EQ(Volume(), 0.0f);
    plugin->SetFloatParameter(Index(ParamIndex::Mute), 0.0f);
    plugin->SetFloatParameter(Index(ParamIndex::Volume), 1.7f);
    EXPECT_EQ(plugin->GetFloatParameter(Index(ParamIndex::Volume)), 1.7f);
    EXPECT_EQ(Volume(), 1.7f);
}

TEST_F(ParametersTest, StateRequestsFollowRisingEdgesAndStayUntilConsumed) {
    const unsigned save = Index(ParamIndex::SaveState);
    plugin->SetFloatParameter(save, 1.0f);
    plugin->SetFloatParameter(save, 0.0f);
    EXPECT_TRUE(Access::SaveRequested(*plugin));  // pressed and released before a render call
    EXPECT_FALSE(Access::LoadRequested(*plugin));
    const unsigned load = Index(ParamIndex::LoadState);
    plugin->SetFloatParameter(load, 0.5f);  // not above 0.5
    EXPECT_FALSE(Access::LoadRequested(*plugin));
    plugin->SetFloatParameter(load, 0.51f);
    EXPECT_TRUE(Access::LoadRequested(*plugin));
    // Reset without a game does nothing and succeeds.
    for (float value : {1.0f, 1.0f, 0.0f, 1.0f})
        EXPECT_EQ(plugin->SetFloatParameter(Index(ParamIndex::Reset), value), FF_SUCCESS);
}

// The ROM text starts empty, so setting it to "" is no change and marks no load. "/games/a.nes" is
// a change, and the text reads back unchanged.
TEST_F(ParametersTest, OnlyAChangedRomOrCoreTextMarksALoad) {
    const unsigned rom = Index(ParamIndex::Rom);
    EXPECT_EQ(plugin->SetTextParameter(rom, ""), FF_SUCCESS);
    EXPECT_FALSE(Access::LoadPending(*plugin));
    plugin->SetTextParameter(rom, "/games/a.nes");
    EXPECT_TRUE(Access::LoadPending(*plugin));
    EXPECT_STREQ(plugin->GetTextParameter(rom), "/games/a.nes");

    // Fresh objects show that the first non-empty text marks a load by itself, and that nullptr
    // counts as the same empty text and so marks nothing.
    auto fresh = std::make_unique<Tessaramund>();
    fresh->SetTextParameter(rom, "/games/a.nes");
    EXPECT_TRUE(Access::LoadPending(*fresh));
    auto same = std::make_unique<Tessaramund>();
    same->SetTextParameter(Index(ParamIndex::Core), nullptr);  // null is the empty text
    EXPECT_FALSE(Access::LoadPending(*same));
    same->SetTextParameter(Index(ParamIndex::Core), "/cores/x_libretro" CORE_SUFFIX);
    EXPECT_TRUE(Access::LoadPending(*same));
}

// Changing AudioOut asks for an audio reopen only while a game is running; with none, nothing is
// left pending.
TEST_F(ParametersTest, AudioOutWithoutAGameRequestsNoRestart) {
    plugin->SetFloatParameter(Index(ParamIndex::AudioOut), 2.0f);
    EXPECT_FALSE(Access::AudioReopenPending(*plugin));
}

// Each map text is parsed from the defaults, so a binding from an earlier text does not survive.
// "B=7" sets entry 0, then "A=12" sets entry 1 while entry 0 reverts. MIDI starts all unbound (0),
// and trailing junk does not stop "A=N1:60" from binding entry 5. Every text is stored exactly as
// given, and an unparsable one like "garbage" leaves the defaults.
TEST_F(ParametersTest, EachMapTextStartsFromTheDefaultsAndIsStoredVerbatim) {
    const unsigned joy = Index(ParamIndex::JoyButtons);
    plugin->SetTextParameter(joy, "B=7");
    JoyMap expected = kDefaultJoyMap;
    expected[0] = 7;
    EXPECT_EQ(Access::JoyMap(*plugin), expected);
    plugin->SetTextParameter(joy, "A=12");  // B returns to its default
    expected = kDefaultJoyMap;
    expected[1] = 12;
    EXPECT_EQ(Access::JoyMap(*plugin), expected);
    plugin->SetTextParameter(joy, "");
    EXPECT_EQ(Access::JoyMap(*plugin), kDefaultJoyMap);
    EXPECT_STREQ(plugin->GetTextParameter(joy), "");

    plugin->SetTextParameter(Index(ParamIndex::MidiButtons), "A=N1:60 junk");
    EXPECT_NE(Access::MidiMap(*plugin)[5], 0u);
    plugin->SetTextParameter(Index(ParamIndex::MidiButtons), "B=N1:61");
    EXPECT_EQ(Access::MidiMap(*plugin)[5], 0u);  // MIDI starts from all unbound
    EXPECT_STREQ(plugin->GetTextParameter(Index(ParamIndex::MidiButtons)), "B=N1:61");

    // "Start=SPACE" changes only entry 11 of the key map; entry 0 keeps its default.
    plugin->SetTextParameter(Index(ParamIndex::KeyButtons), "Start=SPACE");
    EXPECT_EQ(Access::KeyMap(*plugin)[0], kDefaultKeyMap[0]);
    EXPECT_NE(Access::KeyMap(*plugin)[11], kDefaultKeyMap[11]);
    plugin->SetTextParameter(Index(ParamIndex::XboxButtons), "garbage");
    EXPECT_EQ(Access::XboxMap(*plugin), kDefaultXboxMap);
}

// Float parameters refuse text both ways: a set returns FF_FAIL and a get returns nullptr. Index
// 36 is one past the last parameter, so every call on it fails, and the float read gives 0.
TEST_F(ParametersTest, TextsOnlyGoToTextParametersAndIndicesStopAt35) {
    for (ParamIndex index : {ParamIndex::Pause, ParamIndex::Volume, ParamIndex::AudioOut,
                             ParamIndex::MapPad, ParamIndex::Midi, ParamIndex::MapMidi}) {
        EXPECT_EQ(plugin->SetTextParameter(Index(index), "x"), FF_FAIL);
        EXPECT_EQ(plugin->GetTextParameter(Index(index)), nullptr);
    }
    EXPECT_EQ(plugin->SetTextParameter(36, "x"), FF_FAIL);
    EXPECT_EQ(plugin->SetFloatParameter(36, 1.0f), FF_FAIL);
    EXPECT_EQ(plugin->GetFloatParameter(36), 0.0f);
    // A float set on a text parameter succeeds and reads back, but it does not mark a ROM load.
    EXPECT_EQ(plugin->SetFloatParameter(Index(ParamIndex::Rom), 0.7f), FF_SUCCESS);
    EXPECT_EQ(plugin->GetFloatParameter(Index(ParamIndex::Rom)), 0.7f);
    EXPECT_FALSE(Access::LoadPending(*plugin));
}

// Every index accepts NaN, both infinities and a near-maximum float without failing.
TEST_F(ParametersTest, NonFiniteValuesAreStoredWithoutHarm) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (unsigned index = 0; index < kParamCount; ++index) {
        for (float value : {nan, inf, -inf, 3e38f}) {
            EXPECT_EQ(plugin->SetFloatParameter(index, value), FF_SUCCESS);
        }
    }
    // The float display never overflows the kit's buffer, whatever the value.
    plugin->SetFloatParameter(Index(ParamIndex::Speed), 3e38f);
    const char* display = plugin->GetParameterDisplay(Index(ParamIndex::Speed));
    ASSERT_NE(display, nullptr);
    // strnlen stops at 17, so a result of 17 would mean the display ran past 16 characters,
    // without reading any further.
    EXPECT_LE(strnlen(display, 17), 16u);
}
