// The render call with the real cores and the project's ROMs, and with fake cores where a count
// of core frames is needed.
#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

#include "render_fixture.h"
#include "tests/fixtures/fake_cores.h"
#include "tests/fixtures/test_roms.h"
#include "tests/support/libretro_host_test_access.h"

using audio::AudioOutput;
using host::LibretroHost;
using plugin::FramePacer;
using plugin::Tessaramund;

namespace {

// Both helpers join a folder fixed by the build with a bare file name, separated by a forward
// slash.
std::string RomPath(const char* name) { return std::string(TEST_ROM_DIR) + "/" + name; }
std::string CorePath(const char* name) { return std::string(TEST_CORE_DIR) + "/" + name; }

// Runs the fake core counts, read back from its serialized state.
std::uint32_t FakeRunCount(LibretroHost& host) {
    // Sizes the buffer from the host's own serialize size so the whole fake state fits. Fewer than
    // eight bytes cannot hold the count at offset 4.
    std::vector<std::uint8_t> state(LibretroHostTestAccess::SerializeSize(host));
    // A failed or too-small state gives ~0u (4294967295), so a comparison with a real count fails
    // rather than passing on zero.
    if (state.size() < 8 || !LibretroHostTestAccess::Serialize(host, state.data(), state.size()))
        return ~0u;
    std::uint32_t runs = 0;
    // Bytes 4 to 7 of the state hold the count in the machine's byte order. Copying them with
    // memcpy avoids an unaligned read.
    std::memcpy(&runs, state.data() + 4, sizeof runs);
    return runs;
}

// True when any event is for parameter `index` and has flag bit 0x04 set. Other parameters and
// events without that bit are ignored, and an empty list gives false.
bool HasValueEvent(const std::vector<ffglhost::ffabi::ParamEvent>& events, unsigned index) {
    for (const auto& event : events)
        if (event.index == index && (event.flags & 0x04u) != 0) return true;
    return false;
}

// A rectangle in viewport pixels, measured from the top-left, matching the top-to-bottom rows the
// pixels are read back in.
struct PictureArea {
    double left, top, width, height;
};

// Where the picture lands in a viewport: centred at the display aspect, or filling it.
PictureArea PictureAreaFor(std::uint32_t width, std::uint32_t height, double aspect,
                           bool keepAspect) {
    // With keepAspect, a 1920x1080 viewport (view 1.78) at aspect 4/3 keeps the full height and
    // narrows to 1920 × 1.333 / 1.778 = 1440, so left = 240. A 1000x1000 viewport (view 1.0) at
    // 4/3 keeps the width and gets a height of 750, so top = 125. Without keepAspect the area is
    // the whole viewport.
    double areaWidth = width;
    double areaHeight = height;
    const double view = static_cast<double>(width) / height;
    if (keepAspect && aspect > view) {
        areaHeight = height * view / aspect;
    } else if (keepAspect) {
        areaWidth = width * aspect / view;
    }
    // The leftover space is split evenly, so the right bar starts at width − left and the bottom
    // bar at height − top.
    return {(width - areaWidth) / 2, (height - areaHeight) / 2, areaWidth, areaHeight};
}

// One letterbox run: the ROM, the colour its idle screen shows, and the viewport size.
struct LetterboxCase {
    const char* rom;
    std::uint32_t colour;
    std::uint32_t width;
    std::uint32_t height;
};

// Test names and failure reports show the case, not its bytes.
void PrintTo(const LetterboxCase& c, std::ostream* out) {
    *out << c.rom << " at " << c.width << "x" << c.height;
}

// Runs the test below once for each LetterboxCase listed in the instantiation, using the
// RenderTest fixture.
class LetterboxTest : public RenderTest, public ::testing::WithParamInterface<LetterboxCase> {};

}  // namespace

TEST_P(LetterboxTest, TheGameFillsItsAspectAreaBetweenBlackBars) {
    const LetterboxCase& c = GetParam();
    ffglhost::InstanceId instance = Instantiate(c.width, c.height);
    Set(instance, "ROM", RomPath(c.rom));
    // Several calls run before anything is sampled, so the loaded game has drawn frames.
    Render(instance, 10);
    // The comma operator drains the log lines first, then streams only the ROM name into the
    // failure message.
    ASSERT_TRUE(Host(instance).gameLoaded) << (ffglhost::TakeLogLines(), c.rom);

    const PictureArea area =
        PictureAreaFor(c.width, c.height, Host(instance).GetDisplayAspect(), true);
    const double left = area.left;
    const double top = area.top;
    const double areaWidth = area.width;
    const double areaHeight = area.height;
    const auto pixels = context->ReadPixels();
    const std::uint32_t midX = c.width / 2;
    const std::uint32_t midY = c.height / 2;
    auto inside = [&](double x, double y) {
        return PixelAt(pixels, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    };
    EXPECT_TRUE(Near(inside(midX, midY), c.colour));
    // Samples sit three or four pixels inside each edge of the area, away from pixels the filter
    // may blend with a bar. For example, left + areaWidth − 4 is the fourth pixel in from the
    // right edge.
    EXPECT_TRUE(Near(inside(left + 3, midY), c.colour));
    EXPECT_TRUE(Near(inside(left + areaWidth - 4, midY), c.colour));
    EXPECT_TRUE(Near(inside(midX, top + 3), c.colour));
    EXPECT_TRUE(Near(inside(midX, top + areaHeight - 4), c.colour));
    // Bars are sampled only when at least eight pixels wide, so a missing or very thin bar is not
    // tested. c.width − left + 3 is three pixels into the right bar, and (0, 0) lies in the left
    // bar.
    if (left >= 8) {
        EXPECT_TRUE(IsBlack(inside(left - 4, midY)));
        EXPECT_TRUE(IsBlack(inside(c.width - left + 3, midY)));
        EXPECT_TRUE(IsBlack(inside(0, 0)));
    }
    if (top >= 8) {
        EXPECT_TRUE(IsBlack(inside(midX, top - 4)));
        EXPECT_TRUE(IsBlack(inside(midX, c.height - top + 3)));
        // The bottom-right corner lies in the bottom bar.
        EXPECT_TRUE(IsBlack(inside(c.width - 1, c.height - 1)));
    }
    // Every fourth byte from index 3 is a pixel's alpha, and each must be 255, so the bars are
    // written opaque as well as the picture.
    for (std::size_t i = 3; i < pixels.size(); i += 4) ASSERT_EQ(pixels[i], 255);

    // Without Keep Aspect the picture fills the viewport.
    Set(instance, "Keep Aspect", "0");
    // One more call redraws with the new setting. The corners, which were bars, must now show the
    // game colour.
    Render(instance, 1);
    const auto filled = context->ReadPixels();
    EXPECT_TRUE(Near(PixelAt(filled, 0, 0), c.colour));
    EXPECT_TRUE(Near(PixelAt(filled, c.width - 1, c.height - 1), c.colour));
    EXPECT_TRUE(Near(PixelAt(filled, 0, c.height - 1), c.colour));
}

INSTANTIATE_TEST_SUITE_P(
    Roms, LetterboxTest,
    ::testing::Values(LetterboxCase{kColorNesFile, kNesIdleColour, 1920, 1080},
                      LetterboxCase{kColorNesFile, kNesIdleColour, 1000, 1000},
                      LetterboxCase{kColorSfcFile, kSnesIdleColour, 1920, 1080},
                      LetterboxCase{kColorSfcFile, kSnesIdleColour, 1000, 1000},
                      LetterboxCase{kColorNesZipFile, kNesIdleColour, 1920, 1080},
                      LetterboxCase{kColorSfcZipFile, kSnesIdleColour, 1000, 1000}),
    [](const auto& info) {
        // googletest parameter names may hold only letters, digits and underscores, so the dots in
        // the ROM file names become underscores, and the viewport size is appended after an
        // underscore.
        std::string name = std::string(info.param.rom) + "_" + std::to_string(info.param.width) +
                           "x" + std::to_string(info.param.height);
        for (char& ch : name)
            if (ch == '.') ch = '_';
        return name;
    });

TEST_F(RenderTest, OneInstanceLoadsTheNesThenTheSnesGame) {
    ffglhost::InstanceId instance = Instantiate(640, 480);
    Set(instance, "ROM", RomPath(kColorNesFile));
    Render(instance, 8);
    EXPECT_TRUE(Near(PixelAt(context->ReadPixels(), 320, 240), kNesIdleColour));
    // Reuses the same instance for the second system: the centre pixel must switch from the NES
    // idle colour to the SNES one.
    Set(instance, "ROM", RomPath(kColorSfcFile));
    Render(instance, 8);
    EXPECT_TRUE(Near(PixelAt(context->ReadPixels(), 320, 240), kSnesIdleColour));
    // The swap of game, and so of core, must log nothing.
    EXPECT_EQ(ffglhost::TakeLogLines(), std::vector<std::string>{});
}

TEST_F(RenderTest, AFailedLoadLogsOneLineAndDrawsOnlyBlack) {
    ffglhost::InstanceId instance = Instantiate(320, 240);
    Set(instance, "ROM", RomPath(kColorNesFile));
    Render(instance, 6);
    // Drains the successful load's log lines so that only what the failed load writes is counted
    // below.
    ffglhost::TakeLogLines();
    Set(instance, "ROM", RomPath("missing.nes"));
    Render(instance, 3);
    const auto lines = ffglhost::TakeLogLines();
    ASSERT_EQ(lines.size(), 1u);
    // rfind from position 0 is a starts-with test. The line must begin with the 13-character
    // prefix, and the next check requires text after it.
    EXPECT_EQ(lines[0].rfind("Tessaramund: ", 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), 13u);
    EXPECT_FALSE(Host(instance).gameLoaded);
    EXPECT_TRUE(AllOpaqueBlack());
}

TEST_F(RenderTest, AnEmptyRomUnloadsTheGameAndDrawsBlack) {
    ffglhost::InstanceId instance = Instantiate(320, 240);
    Set(instance, "ROM", RomPath(kColorSfcFile));
    Render(instance, 6);
    // Proves the game was drawn, so the black seen afterwards comes from the unload and not from a
    // load that never happened.
    ASSERT_FALSE(AllOpaqueBlack());
    Set(instance, "ROM", "");
    Render(instance, 2);
    EXPECT_FALSE(Host(instance).gameLoaded);
    EXPECT_TRUE(AllOpaqueBlack());
    EXPECT_EQ(ffglhost::TakeLogLines(), std::vector<std::string>{});
}

TEST_F(RenderTest, TheHostsClearColourIsTheSameAfterTheRenderCall) {
    ffglhost::InstanceId instance = Instantiate(64, 48);
    // Each component is an exact binary fraction, so it survives storage as a float and can be
    // compared with exact equality.
    const std::array<GLfloat, 4> hostColour = {0.25f, 0.5f, 0.75f, 0.125f};
    // Checks once without a game and once with the NES ROM. The empty name sets an empty ROM
    // rather than a path to the ROM folder.
    for (const char* rom : {"", kColorNesFile}) {
        SCOPED_TRACE(rom);
        Set(instance, "ROM", *rom != '\0' ? RomPath(rom) : "");
        // The host's clear colour is set right before each render, so the check sees only what the
        // call itself leaves behind.
        glClearColor(hostColour[0], hostColour[1], hostColour[2], hostColour[3]);
        Render(instance, 3);
        // Sentinels outside the range 0 to 1, so a query that writes nothing cannot match.
        std::array<GLfloat, 4> after = {-1.0f, -1.0f, -1.0f, -1.0f};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, after.data());
        EXPECT_EQ(after, hostColour);
        EXPECT_EQ(Host(instance).gameLoaded, *rom != '\0');
    }
    // After the loop the NES game is loaded, so the picture must not be all black.
    EXPECT_FALSE(AllOpaqueBlack()) << "the game is drawn";
}

class FakeCoreRenderTest : public RenderTest {
  protected:
    // Loads a fake core by file name, setting Core before ROM and taking the fake game from the
    // core folder. One call performs the load, and a failed load puts its log lines in the failure
    // message.
    ffglhost::InstanceId LoadFake(const char* core = "fake_good_libretro" CORE_SUFFIX) {
        ffglhost::InstanceId instance = Instantiate(320, 240);
        Set(instance, "Core", CorePath(core));
        Set(instance, "ROM", CorePath(kFakeGameFile));
        Render(instance, 1);
        EXPECT_TRUE(Host(instance).gameLoaded) << testing::PrintToString(ffglhost::TakeLogLines());
        return instance;
    }
    // Frames the fake core has run, as counted in its own state; ~0u if that state cannot be read.
    std::uint32_t Runs(ffglhost::InstanceId instance) { return FakeRunCount(Host(instance)); }
};

TEST_F(FakeCoreRenderTest, PauseStopsCoreFramesButKeepsDrawingTheLastOne) {
    ffglhost::InstanceId instance = LoadFake();
    Render(instance, 4);
    // The count before the pause; the five paused calls must add nothing to it.
    const std::uint32_t before = Runs(instance);
    Set(instance, "Pause", "1");
    Render(instance, 5);
    EXPECT_EQ(Runs(instance), before);
    // The last frame keeps being drawn: the fake core's first colour, within 2 per channel.
    EXPECT_TRUE(Near(PixelAt(context->ReadPixels(), 160, 120), FakeColourFor(0), 2));
    Set(instance, "Pause", "0");
    Render(instance, 1);
    EXPECT_EQ(Runs(instance), before + 1);  // measured from the last call, not the pause's start
}

TEST_F(FakeCoreRenderTest, ResetRestartsTheCoreOnTheRisingEdgeOnly) {
    ffglhost::InstanceId instance = LoadFake();
    Render(instance, 3);
    // The count must be nonzero first, so a zero after Reset shows a restart.
    ASSERT_GT(Runs(instance), 0u);
    Set(instance, "Reset", "1");
    // Set alone resets: the count drops to zero before any render call.
    EXPECT_EQ(Runs(instance), 0u);
    Render(instance, 2);
    // A second 1 with no 0 between is not a rising edge, so the two frames run since the reset
    // remain.
    Set(instance, "Reset", "1");
    EXPECT_EQ(Runs(instance), 2u);
    Set(instance, "Reset", "0");
    // Going through 0 makes the next 1 a new edge, which resets again.
    Set(instance, "Reset", "1");
    EXPECT_EQ(Runs(instance), 0u);
}

TEST_F(FakeCoreRenderTest, SpeedScalesTheFramesRunAndABadSpeedOnlyHolds) {
    ffglhost::InstanceId instance = LoadFake();
    Render(instance, 2);
    std::uint32_t runs = Runs(instance);
    Set(instance, "Speed", "1");  // twice normal speed
    Render(instance, 10);
    // Ten calls at twice normal speed run two frames each: 10 × 2 = 20.
    EXPECT_EQ(Runs(instance), runs + 20);
    runs = Runs(instance);
    // Speed 0 holds: calls still draw, but the core runs no frames.
    Set(instance, "Speed", "0");
    Render(instance, 5);
    EXPECT_EQ(Runs(instance), runs);
    // Writes NaN into parameter 16 through the plugin itself. Runs must not advance, and the
    // pacer's accumulator must stay finite so the NaN does not carry into later timing.
    TessaramundTestAccess::FromInstance(instance).SetFloatParameter(16, std::nanf(""));
    Render(instance, 5);
    EXPECT_EQ(Runs(instance), runs);
    EXPECT_TRUE(std::isfinite(TessaramundTestAccess::Pacer(Plugin(instance)).accumulator));
    // A valid speed afterwards starts frames again. At least five runs over six calls shows the
    // hold did not stick.
    Set(instance, "Speed", "0.5");
    Render(instance, 6);
    EXPECT_GE(Runs(instance), runs + 5);
}

TEST_F(FakeCoreRenderTest, AGapResyncsToOneFrameAndAutoMuteSilencesWithAnEvent) {
    ffglhost::InstanceId instance = LoadFake();
    const unsigned mute = session->FindParameter("Mute").value();
    Set(instance, "Speed", "1");
    Set(instance, "Mute", "0");
    Render(instance, 2);
    // Drains the events raised by the setup, so each later check sees only the events of its own
    // call.
    session->CollectEvents(instance);

    std::uint32_t runs = Runs(instance);
    Render(instance, 1, 500'000'000);     // exactly half a second: no gap
    EXPECT_EQ(Runs(instance), runs + 4);  // a long ordinary interval, capped at four frames
    // Half a second is not a gap, so Mute stays 0 and no event for it is raised.
    EXPECT_EQ(session->GetFloat(instance, mute), 0.0f);
    EXPECT_FALSE(HasValueEvent(session->CollectEvents(instance), mute));

    runs = Runs(instance);
    // One nanosecond more counts as a gap. The pacer resyncs to a single frame instead of catching
    // up, and auto mute sets Mute to 1, zeroes the output volume and raises an event for the host.
    Render(instance, 1, 500'000'001);
    EXPECT_EQ(Runs(instance), runs + 1);
    EXPECT_EQ(session->GetFloat(instance, mute), 1.0f);
    EXPECT_EQ(TessaramundTestAccess::Audio(Plugin(instance)).volume.load(), 0.0f);
    EXPECT_TRUE(HasValueEvent(session->CollectEvents(instance), mute));

    // With Auto Mute off and Mute cleared, a two-second gap still resyncs to one frame but leaves
    // Mute at 0 and raises no event.
    Set(instance, "Auto Mute", "0");
    Set(instance, "Mute", "0");
    runs = Runs(instance);
    Render(instance, 1, 2'000'000'000);
    EXPECT_EQ(Runs(instance), runs + 1);
    EXPECT_EQ(session->GetFloat(instance, mute), 0.0f);
    EXPECT_FALSE(HasValueEvent(session->CollectEvents(instance), mute));
}

TEST_F(RenderTest, TheFirstRenderCallMutesAgainWhenTheHostUnmutedEarly) {
    ffglhost::InstanceId instance = Instantiate(320, 240);
    const unsigned mute = session->FindParameter("Mute").value();
    // The host clears Mute before any render call. The first call, with no game loaded, sets it
    // back to 1 and raises an event so the host's value follows.
    Set(instance, "Mute", "0");
    Render(instance, 1);
    EXPECT_EQ(session->GetFloat(instance, mute), 1.0f);
    EXPECT_TRUE(HasValueEvent(session->CollectEvents(instance), mute));
    EXPECT_TRUE(AllOpaqueBlack());
}

TEST_F(RenderTest, AFailingShaderFailsInstantiationAndTearsDownCleanly) {
    // An invalid vertex shader makes instantiation fail with nullptr instead of an instance.
    Tessaramund::SetVertexShaderForTesting("#version 410 core\nthis does not compile");
    EXPECT_EQ(session->Instantiate(320, 240), nullptr);
    // With the override cleared, the next instance builds, and its black frame shows that the
    // failed attempt left nothing behind that breaks a new instance.
    Tessaramund::SetVertexShaderForTesting(nullptr);
    ffglhost::InstanceId instance = Instantiate(320, 240);
    ASSERT_NE(instance, nullptr);
    Render(instance, 1);
    EXPECT_TRUE(AllOpaqueBlack());
}

TEST_F(FakeCoreRenderTest, TheGamesTopRowIsDrawnAtTheTop) {
    // Keep Aspect off stretches the top-stripe frame over all 240 viewport rows.
    ffglhost::InstanceId instance = LoadFake("fake_topstripe_libretro" CORE_SUFFIX);
    Set(instance, "Keep Aspect", "0");
    Render(instance, 2);
    const auto pixels = context->ReadPixels();  // rows top to bottom
    // 48 game rows over 240 screen rows: each is five pixels high.
    EXPECT_TRUE(Near(PixelAt(pixels, 160, 2), kFakeStripeColour, 2));
    EXPECT_TRUE(Near(PixelAt(pixels, 160, 17), kFakeStripeColour, 2));
    EXPECT_TRUE(Near(PixelAt(pixels, 160, 23), FakeColourFor(0), 2));
    EXPECT_TRUE(Near(PixelAt(pixels, 160, 237), FakeColourFor(0), 2));
}

TEST_F(RenderTest, ASaveAndALoadRequestedTogetherRunOnlyTheSaveAndLogOnce) {
    ffglhost::InstanceId instance = Instantiate(320, 240);
    // Both requests arrive in one call: only the save runs, and without a game it fails, so
    // exactly one line is logged.
    Set(instance, "Save State", "1");
    Set(instance, "Load State", "1");
    Render(instance, 1);
    const auto lines = ffglhost::TakeLogLines();
    ASSERT_EQ(lines.size(), 1u);  // without a game the emulator host says why
    EXPECT_EQ(lines[0].rfind("Tessaramund: ", 0), 0u);
    // The requests are used up, so a second call logs nothing.
    Render(instance, 1);
    EXPECT_TRUE(ffglhost::TakeLogLines().empty());
    EXPECT_TRUE(AllOpaqueBlack());
}

TEST_F(FakeCoreRenderTest, AudioOutRestartsTheOutputWhileAGameRuns) {
    ffglhost::InstanceId instance = LoadFake();
    Render(instance, 2);
    // Kept by reference so that after the restart its address shows the same output object was
    // reopened, not replaced.
    AudioOutput& audio = TessaramundTestAccess::Audio(Plugin(instance));
    ASSERT_NE(Host(instance).audio, nullptr);
    // Two calls have already written audio, so a write position reset by the restart can be seen.
    ASSERT_GT(audio.WritePos(), 0u);
    Set(instance, "Audio Out", "0");  // the same value still restarts
    // Setting the parameter only marks the reopen; the next render call carries it out.
    EXPECT_TRUE(TessaramundTestAccess::AudioReopenPending(Plugin(instance)));
    Render(instance, 1);
    EXPECT_FALSE(TessaramundTestAccess::AudioReopenPending(Plugin(instance)));
    EXPECT_EQ(Host(instance).audio, &audio);
    EXPECT_EQ(audio.WritePos(), kFakeAudioFramesPerRun);  // a fresh ring since the restart
}

TEST_F(FakeCoreRenderTest, ASuccessfulLoadResyncsAndResetsThePacer) {
    ffglhost::InstanceId instance = LoadFake();
    Render(instance, 70);  // enough steady intervals for the pacer to lock
    const FramePacer& pacer = TessaramundTestAccess::Pacer(Plugin(instance));
    ASSERT_TRUE(pacer.locked);
    // The same game from its zip: a new load, in a call 0.4 s after the last, short of a gap.
    Set(instance, "ROM", CorePath(kFakeGameZipFile));
    Render(instance, 1, 400'000'000);
    ASSERT_TRUE(Host(instance).gameLoaded);
    EXPECT_EQ(Runs(instance), 1u) << "the call after a load runs one frame, measuring no time";
    // The load reset the pacer: unlocked, with no samples and an empty ring.
    EXPECT_FALSE(pacer.locked);
    EXPECT_EQ(pacer.samples, 0);
    EXPECT_EQ(pacer.ringCount, 0u);
    // Three more ordinary calls add one frame each: 1 + 3 = 4.
    Render(instance, 3);
    EXPECT_EQ(Runs(instance), 4u);
}

TEST_F(FakeCoreRenderTest, APauseThatIsNotANumberPauses) {
    ffglhost::InstanceId instance = LoadFake();
    Render(instance, 3);
    const std::uint32_t before = Runs(instance);
    const unsigned pause = session->FindParameter("Pause").value();
    // Sends NaN straight through the session, as a host could, and SetFloat must accept it.
    ASSERT_TRUE(session->SetFloat(instance, pause, std::nanf("")));
    Render(instance, 4);
    // NaN counts as paused: four calls run no frames, and the last frame stays on screen.
    EXPECT_EQ(Runs(instance), before);
    EXPECT_TRUE(Near(PixelAt(context->ReadPixels(), 160, 120), FakeColourFor(0), 2));
}

namespace {

// A pattern core's pixel as the texture holds it: each channel widened from its bits.
Rgb PatternColour(unsigned x, unsigned y, bool sixBitGreen) {
    // Rebuilds the colour the pattern core wrote at (x, y) from its channel values, widened to 8
    // bits.
    const FakeChannels c = FakePattern(x, y);
    // Widening rounds value × 255 / top: 31 of 31 gives 255, and 16 of 31 gives 132.
    auto widen = [](std::uint32_t value, double top) {
        return static_cast<int>(std::lround(value * 255.0 / top));
    };
    // For RGB565 the five-bit green is doubled into six bits before widening. Green 31 becomes 62,
    // and 62 × 255 / 63 rounds to 251, not 255.
    return {widen(c.red, 31), sixBitGreen ? widen(c.green * 2, 63) : widen(c.green, 31),
            widen(c.blue, 31)};
}

// Each channel may differ by up to `tolerance`, 2 by default, to allow for rounding in the upload
// and sampling.
bool Close(Rgb a, Rgb b, int tolerance = 2) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// One pattern core, with its frame width, the columns each row really holds, and whether green has
// six bits.
struct UploadCase {
    const char* core;
    unsigned width;       // of the frame
    unsigned drawnWidth;  // columns the core's pitch holds
    bool sixBitGreen;     // RGB565
};

void PrintTo(const UploadCase& c, std::ostream* out) {
    *out << c.core << ", " << c.drawnWidth << " of " << c.width << " columns";
}

// Runs the upload test once for each UploadCase in the instantiation below, on the fake-core
// fixture.
class UploadTest : public FakeCoreRenderTest, public ::testing::WithParamInterface<UploadCase> {};

}  // namespace

// The viewport is exactly the frame, so each screen pixel samples one texel at its centre.
TEST_P(UploadTest, EveryTexelLandsWhereThePitchAndFormatPutIt) {
    const UploadCase& c = GetParam();
    // A viewport of the frame's width by kFakeHeight maps screen pixel (x, y) to texel (x, y).
    ffglhost::InstanceId instance = Instantiate(c.width, kFakeHeight);
    Set(instance, "Keep Aspect", "0");
    Set(instance, "Core", CorePath(c.core));
    Set(instance, "ROM", CorePath(kFakeGameFile));
    Render(instance, 2);  // pattern-zero: the whole frame, then one of pitch 0
    ASSERT_TRUE(Host(instance).gameLoaded) << testing::PrintToString(ffglhost::TakeLogLines());
    ASSERT_EQ(Host(instance).frameWidth, c.width);

    const auto pixels = context->ReadPixels();
    // Counts every mismatch but reports only the first five, so a wholly wrong frame does not
    // flood the output; the total is checked at the end.
    int wrong = 0;
    for (unsigned y = 0; y < kFakeHeight; ++y) {
        for (unsigned x = 0; x < c.drawnWidth; ++x) {
            if (!Close(PixelAt(pixels, x, y), PatternColour(x, y, c.sixBitGreen)) && wrong++ < 5)
                ADD_FAILURE() << "texel " << x << "," << y;
        }
        // Columns the pitch cannot hold are never read from the next row.
        for (unsigned x = c.drawnWidth; y + 1 < kFakeHeight && x < c.width; ++x) {
            // If the rows were read at a stride of width columns instead of the pitch, column x of
            // row y would show texel x − drawnWidth of row y + 1.
            const Rgb next = PatternColour(x - c.drawnWidth, y + 1, c.sixBitGreen);
            const bool black = next.r == 0 && next.g == 0 && next.b == 0;  // like unset texels
            // Only a match with the next row fails. A black next-row texel is skipped because it
            // cannot be told apart from an unset one.
            if (!black && Close(PixelAt(pixels, x, y), next) && wrong++ < 5)
                ADD_FAILURE() << "texel " << x << "," << y << " shows the next row";
        }
    }
    EXPECT_EQ(wrong, 0);
    for (std::size_t i = 3; i < pixels.size(); i += 4) ASSERT_EQ(pixels[i], 255);
    // Frames of height 0, and of both 0, upload nothing and leave the host running.
    Render(instance, 3);
    // The frames of zero height must log nothing.
    EXPECT_EQ(ffglhost::TakeLogLines(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(PatternCores, UploadTest,
                         ::testing::Values(UploadCase{"fake_pattern8888_libretro" CORE_SUFFIX,
                                                      kFakePatternWidth, kFakePatternWidth, false},
                                           UploadCase{"fake_pattern565_libretro" CORE_SUFFIX,
                                                      kFakePatternWidth, kFakePatternWidth, true},
                                           UploadCase{"fake_pattern1555_libretro" CORE_SUFFIX,
                                                      kFakePatternWidth, kFakePatternWidth, false},
                                           UploadCase{"fake_patternshort_libretro" CORE_SUFFIX,
                                                      kFakeWidth, kFakeShortPitch / 4, false},
                                           UploadCase{"fake_patternzero_libretro" CORE_SUFFIX,
                                                      kFakePatternWidth, kFakePatternWidth, false}),
                         [](const auto& info) {
                             // Drops the five-character "fake_" prefix and everything from
                             // "_libretro" on, including the core suffix, so
                             // "fake_pattern565_libretro" yields "pattern565".
                             std::string name = info.param.core;
                             return name.substr(5, name.find("_libretro") - 5);
                         });

namespace {

// Green of screen row `row` of `screenRows` showing the top-stripe frame, by the sharp-bilinear
// formula: a flat zone around each texel centre, a linear blend one screen pixel wide at its edges.
double SharpBilinearStripeGreen(unsigned row, unsigned screenRows) {
    const double frame = kFakeHeight;
    // Maps the screen row's centre into texel space. With 48 frame rows on 120 screen rows, row
    // 2's centre 2.5 lands at texel 1.0.
    const double texel = (row + 0.5) / screenRows * frame;
    // Screen pixels per texel, never below 1. When shrinking, range becomes 0 and the formula
    // reduces to plain bilinear filtering.
    const double scale = std::max(screenRows / frame, 1.0);
    // d is the offset from the centre of the texel holding `texel`, from −0.5 to 0.5. Offsets
    // within ±range keep f at 0.5, the flat zone.
    const double d = texel - std::floor(texel) - 0.5;
    const double range = 0.5 - 0.5 / scale;
    // Past the flat zone the offset is stretched by scale, so the blend spans one screen pixel.
    // For row 2 of 120: d = −0.5, range = 0.3, f = (−0.5 + 0.3) × 2.5 + 0.5 = 0, so t = 1.0.
    const double f = (d - std::clamp(d, -range, range)) * scale + 0.5;
    // Clamping t to the outer texel centres keeps the blend from reaching outside the frame.
    const double t = std::clamp(std::floor(texel) + f, 0.5, frame - 0.5);
    // The linear filter between the two texel rows whose centres enclose t.
    const double below = std::floor(t - 0.5);
    // t = 1.0 gives below = 0 and weight 0.5, an even mix of texel rows 0 and 1.
    const double weight = t - 0.5 - below;
    // Stripe rows are full green and the rest have none, so the result is the stripe's share of
    // the blend.
    auto green = [](double texelRow) { return texelRow < kFakeStripeRows ? 255.0 : 0.0; };
    return green(below) * (1.0 - weight) + green(below + 1.0) * weight;
}

}  // namespace

TEST_F(FakeCoreRenderTest, SharpBilinearKeepsTexelsFlatAndBlendsOnlyAtTheirEdges) {
    for (unsigned screenRows : {120u, 82u, 203u}) {  // 2.5, about 1.71 and 4.23 pixels a texel
        SCOPED_TRACE(screenRows);
        ffglhost::InstanceId instance = Instantiate(kFakeWidth, screenRows);
        Set(instance, "Keep Aspect", "0");
        Set(instance, "Core", CorePath("fake_topstripe_libretro" CORE_SUFFIX));
        Set(instance, "ROM", CorePath(kFakeGameFile));
        Render(instance, 2);
        ASSERT_TRUE(Host(instance).gameLoaded);
        const auto pixels = context->ReadPixels();
        constexpr std::uint32_t kMiddle = kFakeWidth / 2;
        // Compares the top quarter of the screen rows, each within 2 of the formula.
        for (unsigned row = 0; row < screenRows / 4; ++row) {
            const double expected = SharpBilinearStripeGreen(row, screenRows);
            EXPECT_NEAR(PixelAt(pixels, kMiddle, row).g, expected, 2.0) << "row " << row;
        }
        // Each viewport gets its own instance, which is removed before the next size.
        ASSERT_TRUE(session->Deinstantiate(instance));
    }
}

namespace {

struct EdgeCase {
    std::uint32_t width;
    std::uint32_t height;
    bool keepAspect;
};

void PrintTo(const EdgeCase& c, std::ostream* out) {
    *out << c.width << "x" << c.height << (c.keepAspect ? " keeping the aspect" : " stretched");
}

class FrameEdgeRenderTest : public FakeCoreRenderTest,
                            public ::testing::WithParamInterface<EdgeCase> {};

}  // namespace

// The texture is the core's maximum size; a smaller frame leaves the first frame's texels beyond
// its right and bottom edges, and none of them may blend into the frame's last column or row.
TEST_P(FrameEdgeRenderTest, TheFramesFarEdgesShowNothingOfTheTextureBeyondThem) {
    const EdgeCase& c = GetParam();
    ffglhost::InstanceId instance = Instantiate(c.width, c.height);
    Set(instance, "Keep Aspect", c.keepAspect ? "1" : "0");
    Set(instance, "Core", CorePath("fake_shrink_libretro" CORE_SUFFIX));
    Set(instance, "ROM", CorePath(kFakeGameFile));
    // The shrink core's first frame has the full width and fills the texture with
    // kFakeBeyondColour. The centre check confirms this before the frame shrinks.
    Render(instance, 1);
    ASSERT_TRUE(Host(instance).gameLoaded) << testing::PrintToString(ffglhost::TakeLogLines());
    ASSERT_EQ(Host(instance).frameWidth, kFakeWidth);
    ASSERT_TRUE(
        Near(PixelAt(context->ReadPixels(), c.width / 2, c.height / 2), kFakeBeyondColour, 2));
    // The second frame is smaller, so the first frame's texels stay in the texture beyond its
    // right and bottom edges.
    Render(instance, 1);
    ASSERT_EQ(Host(instance).frameWidth, kFakeShrunkWidth);
    ASSERT_EQ(Host(instance).frameHeight, kFakeShrunkHeight);

    const PictureArea area =
        PictureAreaFor(c.width, c.height, Host(instance).GetDisplayAspect(), c.keepAspect);
    const double left = area.left;
    const double top = area.top;
    const double areaWidth = area.width;
    const double areaHeight = area.height;
    const auto pixels = context->ReadPixels();
    int wrong = 0;
    for (std::uint32_t y = 0; y < c.height; ++y) {
        for (std::uint32_t x = 0; x < c.width; ++x) {
            // A pixel counts as in the frame when its centre lies strictly inside the area. Any
            // texel colour from beyond the edge makes a frame pixel or a bar pixel wrong.
            const double cx = x + 0.5;
            const double cy = y + 0.5;
            const bool inFrame =
                cx > left && cx < left + areaWidth && cy > top && cy < top + areaHeight;
            const Rgb pixel = PixelAt(pixels, x, y);
            const bool matches = inFrame ? Near(pixel, FakeColourFor(0), 2) : IsBlack(pixel);
            // Only the first five wrong pixels are reported; the total is checked after the loop.
            if (!matches && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << pixel.r << "," << pixel.g
                              << "," << pixel.b << (inFrame ? " in the frame" : " in a bar");
        }
    }
    EXPECT_EQ(wrong, 0);
}

// With Keep Aspect the far edge falls past the centre of the last pixel it covers: right at
// 311.67 of 334, bottom at 199.63 of 256. Without it the frame fills the viewport.
INSTANTIATE_TEST_SUITE_P(Viewports, FrameEdgeRenderTest,
                         ::testing::Values(EdgeCase{334, 217, true}, EdgeCase{191, 256, true},
                                           EdgeCase{333, 217, false}),
                         [](const auto& info) {
                             // Names such as 334x217KeepAspect use only digits and letters.
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height) +
                                    (info.param.keepAspect ? "KeepAspect" : "Stretched");
                         });
