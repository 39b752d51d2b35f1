/*
 * Tests the libretro callback functions and the LibretroHost fields they fill. The callbacks are
 * free functions that find their host through SetCurrentHost, so the Callbacks fixture installs a
 * host for each test and clears it afterwards, and one separate test calls every callback with no
 * host installed. The cases cover core variables, environment commands, copying video frames
 * within size bounds, input from per-port button and axis fields, and dropped audio. The remaining
 * tests check the display aspect fallbacks, that unload and run calls on a fresh host need no
 * core, and that destroying the current host clears the pointer.
 */
#include "host/libretro_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/libretro_host_test_access.h"

using host::AudioSampleBatchCallback;
using host::AudioSampleCallback;
using host::CurrentHost;
using host::EnvironmentCallback;
using host::InputPollCallback;
using host::InputStateCallback;
using host::LibretroHost;
using host::SetCurrentHost;
using host::VideoRefreshCallback;

namespace {

// Makes `host` the instance the callbacks find, as a call into its core would.
class Callbacks : public ::testing::Test {
  protected:
    void SetUp() override { SetCurrentHost(&host); }
    // Clearing the pointer keeps later tests from reaching this fixture's host after it is
    // destroyed.
    void TearDown() override { SetCurrentHost(nullptr); }
    LibretroHost host;
};

TEST_F(Callbacks, SetVariablesStoresTheFirstValueOfEachList) {
    // The expected values follow one rule: the text after the first "; " up to the first "|", or
    // with no "; " the whole text up to "|". So "Mode;Fast|Slow" gives "Mode;Fast", "A; b; c|d"
    // gives "b; c", and a null value gives an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"Region; Auto|NTSC|PAL", "Auto"},
        {"Region; PAL", "PAL"},
        {"Auto|NTSC", "Auto"},
        {"Mode;Fast|Slow", "Mode;Fast"},
        {nullptr, ""},
        {"Description; ", ""},
        {"A; b; c|d", "b; c"},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value != nullptr ? value : "(null)");
        // The list ends at a null key; the cast drops const because the command takes a plain
        // pointer.
        const retro_variable declared[] = {{"key", value}, {nullptr, nullptr}};
        EXPECT_TRUE(EnvironmentCallback(RETRO_ENVIRONMENT_SET_VARIABLES, (void*)declared));
        retro_variable query{"key", nullptr};
        EXPECT_TRUE(EnvironmentCallback(RETRO_ENVIRONMENT_GET_VARIABLE, &query));
        ASSERT_NE(query.value, nullptr);
        EXPECT_STREQ(query.value, expected);
    }
}

TEST_F(Callbacks, GetVariableAnswersOnlyDeclaredKeys) {
    const retro_variable first[] = {{"a", "A; x|y"}, {"b", "B; 1|2"}, {nullptr, nullptr}};
    const retro_variable again[] = {{"a", "A; z|x"}, {nullptr, nullptr}};
    EXPECT_TRUE(EnvironmentCallback(RETRO_ENVIRONMENT_SET_VARIABLES, (void*)first));
    // A second declaration updates a to its new first value z while b keeps 1, and a null list is
    // accepted without clearing either key.
    EXPECT_TRUE(EnvironmentCallback(RETRO_ENVIRONMENT_SET_VARIABLES, (void*)again));
    EXPECT_TRUE(EnvironmentCallback(RETRO_ENVIRONMENT_SET_VARIABLES, nullptr));
    retro_variable query{"a", nullptr};
    EXPECT_TRUE(EnvironmentCallback(RETRO_ENVIRONMENT_GET_VARIABLE, &query));
    EXPECT_STREQ(query.value, "z");
    query = {"b", nullptr};
    EXPECT_TRUE(EnvironmentCallback(RETRO_ENVIRONMENT_GET_VARIABLE, &query));
    EXPECT_STREQ(query.value, "1");
    // An undeclared key fails and also overwrites the stale value with null.
    query = {"never", "stale"};
    EXPECT_FALSE(EnvironmentCallback(RETRO_ENVIRONMENT_GET_VARIABLE, &query));
    EXPECT_EQ(query.value, nullptr);
    query = {nullptr, nullptr};
    EXPECT_FALSE(EnvironmentCallback(RETRO_ENVIRONMENT_GET_VARIABLE, &query));
    EXPECT_FALSE(EnvironmentCallback(RETRO_ENVIRONMENT_GET_VARIABLE, nullptr));
}

TEST_F(Callbacks, EnvironmentAnswersItsCommands) {
    LibretroHostTestAccess::SystemDirectory(host) = "/sys dir";
    LibretroHostTestAccess::SaveDirectory(host) = "/save dir";
    bool flag = false;
    EXPECT_TRUE(EnvironmentCallback(RETRO_ENVIRONMENT_GET_CAN_DUPE, &flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(EnvironmentCallback(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &flag));
    EXPECT_FALSE(flag);
    const char* text = nullptr;
    EXPECT_TRUE(EnvironmentCallback(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, &text));
    EXPECT_STREQ(text, "/sys dir");
    EXPECT_TRUE(EnvironmentCallback(RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY, &text));
    EXPECT_STREQ(text, "/save dir");
    retro_log_callback log{nullptr};
    EXPECT_TRUE(EnvironmentCallback(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &log));
    ASSERT_NE(log.log, nullptr);
    // Called with printf-style arguments only to show that the returned function accepts them.
    log.log(RETRO_LOG_ERROR, "%s %d\n", "ignored", 1);

    // Values up to 2 are accepted; 3 and 0xFFFFFFFF are refused and leave the stored format alone,
    // so the last accepted value, 1, remains.
    for (const std::uint32_t format : {2u, 3u, 0xFFFFFFFFu, 1u}) {
        std::uint32_t value = format;
        EXPECT_EQ(EnvironmentCallback(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &value), format <= 2);
    }
    EXPECT_EQ(host.pixelFormat, 1);

    // Unsupported commands, including GET_CAN_DUPE with the experimental flag set, return false
    // and leave their data untouched.
    for (const unsigned cmd : {RETRO_ENVIRONMENT_SET_HW_RENDER, RETRO_ENVIRONMENT_SET_MESSAGE,
                               RETRO_ENVIRONMENT_GET_CAN_DUPE | RETRO_ENVIRONMENT_EXPERIMENTAL,
                               RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION}) {
        std::uint64_t untouched = 0x1234;
        EXPECT_FALSE(EnvironmentCallback(cmd, &untouched)) << cmd;
        EXPECT_EQ(untouched, 0x1234u);
    }
    // Bare command numbers with null data must also be refused.
    for (const unsigned cmd : {3u, 9u, 10u, 15u, 17u, 27u, 31u})
        EXPECT_FALSE(EnvironmentCallback(cmd, nullptr)) << cmd;
}

TEST_F(Callbacks, VideoCopiesFramesAndKeepsThePreviousOneForANullFrame) {
    // A frame is copied as pitch times height bytes, 2048 × 224 = 458752, whatever its width.
    std::vector<std::uint8_t> frame(std::size_t{224} * 2048, 0xAB);
    VideoRefreshCallback(frame.data(), 256, 224, 2048);
    EXPECT_EQ(host.frameBuffer.size(), 224u * 2048u);
    EXPECT_EQ(host.frameBuffer.back(), 0xAB);
    EXPECT_EQ(host.frameWidth, 256u);
    EXPECT_EQ(host.frameHeight, 224u);
    EXPECT_EQ(host.framePitch, 2048u);
    EXPECT_TRUE(host.frameReady);

    host.frameReady = false;
    // A null frame keeps the previous size and bytes and does not set frameReady.
    VideoRefreshCallback(nullptr, 10, 10, 40);
    EXPECT_FALSE(host.frameReady);
    EXPECT_EQ(host.frameWidth, 256u);
    EXPECT_EQ(host.frameBuffer.size(), 224u * 2048u);

    std::vector<std::uint8_t> small(std::size_t{8} * 16, 0x11);
    // A smaller frame shrinks the buffer to 16 × 8 = 128 bytes.
    VideoRefreshCallback(small.data(), 4, 8, 16);
    EXPECT_EQ(host.frameBuffer.size(), 128u);
    EXPECT_EQ(host.frameBuffer.front(), 0x11);
}

TEST_F(Callbacks, AFrameTooLargeToHoldIsDropped) {
    std::vector<std::uint8_t> frame(std::size_t{64} * 4, 1);
    // A valid 256-byte frame is held first, so the refusals below can be seen to keep it.
    VideoRefreshCallback(frame.data(), 64, 1, 256);
    host.frameReady = false;
    // Pitch times height overflows 64 bits, or exceeds any picture; neither may be read or held.
    VideoRefreshCallback(frame.data(), 64, 0x10000, std::numeric_limits<std::size_t>::max() / 2);
    // Pitch 2^52 times height 256 is 2^60 bytes, which does not overflow, so this frame must be
    // refused on its size alone.
    VideoRefreshCallback(frame.data(), 64, 0x100, std::size_t{1} << 52);
    VideoRefreshCallback(frame.data(), 64, 0x10000, 0x10000);
    EXPECT_FALSE(host.frameReady);
    // None of the three refused frames changed the held frame.
    EXPECT_EQ(host.frameHeight, 1u);
    EXPECT_EQ(host.frameBuffer.size(), 256u);
}

TEST_F(Callbacks, InputStateAnswersFromThePortFields) {
    host.SetPortButtons(0, 0x0101u);
    // Bits 16 to 23 are dropped when stored, as the check below shows.
    host.SetPortButtons(1, (1u << 0) | (1u << 1) | (1u << 8) | 0x00FF0000u);
    host.SetPortButtons(2, 0xFFFFu);
    host.SetExtraButton(3, true);
    // Extra button 16 is not kept, while button 3 is.
    host.SetExtraButton(16, true);
    host.SetPortAxes(0, 100, -200, 300, -400);
    host.SetPortAxes(2, 1, 1, 1, 1);
    EXPECT_EQ(LibretroHostTestAccess::PortButtons(host, 1), (1u << 0) | (1u << 1) | (1u << 8));
    EXPECT_EQ(LibretroHostTestAccess::ExtraButtons(host), 1u << 3);

    struct Case {
        unsigned port, device, index, id;
        std::int16_t expected;
    };
    // Port 0's 0x0101 answers ids 0 and 8; extra button 3 answers only on port 0; port 2 answers 0
    // although its fields were set; ids 16 and 256 answer 0; a joypad subclass reads as a joypad;
    // analog index 0 gives x,y 100,-200 and index 1 gives 300,-400.
    const Case cases[] = {
        {0, RETRO_DEVICE_JOYPAD, 0, 0, 1},
        {0, RETRO_DEVICE_JOYPAD, 0, 8, 1},
        {0, RETRO_DEVICE_JOYPAD, 0, 1, 0},
        {0, RETRO_DEVICE_JOYPAD, 0, 3, 1},
        {1, RETRO_DEVICE_JOYPAD, 0, 3, 0},
        {1, RETRO_DEVICE_JOYPAD, 0, 1, 1},
        {2, RETRO_DEVICE_JOYPAD, 0, 0, 0},
        {0, RETRO_DEVICE_JOYPAD, 0, 256, 0},
        {0, RETRO_DEVICE_JOYPAD, 0, 16, 0},
        {0, RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 1), 0, 8, 1},
        {0, RETRO_DEVICE_ANALOG, 0, 0, 100},
        {0, RETRO_DEVICE_ANALOG, 0, 1, -200},
        {0, RETRO_DEVICE_ANALOG, 1, 0, 300},
        {0, RETRO_DEVICE_ANALOG, 1, 1, -400},
        {0, RETRO_DEVICE_ANALOG, 2, 0, 0},
        {1, RETRO_DEVICE_ANALOG, 0, 0, 0},
        {0, RETRO_DEVICE_MOUSE, 0, 0, 0},
        {0, RETRO_DEVICE_KEYBOARD, 0, 8, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InputStateCallback(c.port, c.device, c.index, c.id), c.expected)
            << c.port << " " << c.device << " " << c.index << " " << c.id;
    // Clearing the extra button removes it from the stored mask.
    host.SetExtraButton(3, false);
    EXPECT_EQ(LibretroHostTestAccess::ExtraButtons(host), 0u);
}

TEST_F(Callbacks, AudioWithoutAnOutputIsDroppedAndCounted) {
    const std::int16_t samples[8] = {};
    // With no audio output the batch still reports all 4 frames as taken, and a single sample is
    // accepted.
    EXPECT_EQ(AudioSampleBatchCallback(samples, 4), 4u);
    AudioSampleCallback(1, 2);
}

TEST(CallbacksWithoutHost, AnswerNothing) {
    // Makes sure no earlier test left a host installed.
    SetCurrentHost(nullptr);
    bool flag = false;
    EXPECT_FALSE(EnvironmentCallback(RETRO_ENVIRONMENT_GET_CAN_DUPE, &flag));
    // With no host the environment answers false and leaves flag untouched.
    EXPECT_FALSE(flag);
    const retro_variable declared[] = {{"k", "K; v"}, {nullptr, nullptr}};
    EXPECT_FALSE(EnvironmentCallback(RETRO_ENVIRONMENT_SET_VARIABLES, (void*)declared));
    EXPECT_EQ(InputStateCallback(0, RETRO_DEVICE_JOYPAD, 0, 0), 0);
    const std::int16_t samples[4] = {};
    // The audio batch still reports its 2 frames with no host, and the video and poll calls must
    // return without one.
    EXPECT_EQ(AudioSampleBatchCallback(samples, 2), 2u);
    const std::uint8_t pixel[4] = {};
    VideoRefreshCallback(pixel, 1, 1, 4);
    InputPollCallback();
}

TEST(LibretroHostFields, DisplayAspectFallsBackToTheBaseSizeThenFourThirds) {
    struct Case {
        float aspect;
        unsigned width, height;
        float expected;
    };
    // A positive aspect is used as given; otherwise base width over height, e.g. 320/240 = 1.3333
    // for -1; a zero height, or NaN with zero sizes, falls back to 4/3.
    const Case cases[] = {
        {0.0f, 256, 224, 256.0f / 224.0f},
        {0.0f, 256, 0, 1.3333334f},
        {1.5f, 256, 224, 1.5f},
        {-1.0f, 320, 240, 320.0f / 240.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0, 1.3333334f},
    };
    for (const Case& c : cases) {
        LibretroHost host;
        host.avInfo.geometry.aspect_ratio = c.aspect;
        host.avInfo.geometry.base_width = c.width;
        host.avInfo.geometry.base_height = c.height;
        EXPECT_FLOAT_EQ(host.GetDisplayAspect(), c.expected);
    }
}

TEST(LibretroHostFields, UnloadOfAFreshHostChangesNothingAndCallsNoCore) {
    LibretroHost host;
    // Two unloads in a row on a host without a core must change nothing, and RunFrame and Reset
    // must not need a core.
    host.Unload();
    host.Unload();
    host.RunFrame();
    host.Reset();
    EXPECT_FALSE(host.HasSram());
    EXPECT_EQ(LibretroHostTestAccess::Module(host), nullptr);
    EXPECT_EQ(host.frameWidth, 0u);
    EXPECT_TRUE(LibretroHostTestAccess::LoadedCorePath(host).empty());
}

TEST(LibretroHostFields, DestroyingTheCurrentHostClearsThePointer) {
    auto host = std::make_unique<LibretroHost>();
    SetCurrentHost(host.get());
    // The host's destructor clears the current pointer when it is the current host.
    host.reset();
    EXPECT_EQ(CurrentHost(), nullptr);
    LibretroHost other;
    SetCurrentHost(&other);
    { LibretroHost temporary; }
    EXPECT_EQ(CurrentHost(), &other);
    SetCurrentHost(nullptr);
}

}  // namespace
