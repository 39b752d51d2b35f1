/*
 * Runs real libretro cores through LibretroHost against the test ROMs and checks what comes out:
 * frames and their colours as button A goes down and up, sound reaching an AudioOutput, where
 * games, saves and private core copies live, core options, reload, reset and the fall back to
 * embedded cores. Each test makes its own ScratchFolders, which holds the temporary folders the
 * host writes into, and loads a game before running frames. Private state is read through
 * LibretroHostTestAccess, and EnvironmentCallback reaches a host only after SetCurrentHost. A host
 * reports no frame size until it has run frames, and Unload returns it to that empty state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "audio/audio_output.h"
#include "host/libretro_host.h"
#include "tests/fixtures/core_suffix.h"
#include "tests/integration/host/host_test_support.h"
#include "tests/support/libretro_host_test_access.h"

using audio::AudioOutput;
using host::CurrentHost;
using host::EnvironmentCallback;
using host::kTempCorePrefix;
using host::LibretroHost;
using host::SetCurrentHost;

namespace {

// One row per ROM: the core to load it with, the frame size and pixel format the core must report,
// and the colour at the frame centre with A up and with A down.
struct Game {
    const char* rom;
    const char* core;
    unsigned width;
    unsigned height;
    int pixelFormat;
    std::uint32_t idle;
    std::uint32_t held;
};

// Each game comes plain and zipped, so the zip must give the same frames as the plain file.
const Game kGames[] = {
    {kColorNesFile, kNesCorePath, kNesFrameWidth, kNesFrameHeight, kNesPixelFormat, kNesIdleColour,
     kNesHeldColour},
    {kColorNesZipFile, kNesCorePath, kNesFrameWidth, kNesFrameHeight, kNesPixelFormat,
     kNesIdleColour, kNesHeldColour},
    {kColorSfcFile, kSnesCorePath, kSnesFrameWidth, kSnesFrameHeight, kSnesPixelFormat,
     kSnesIdleColour, kSnesHeldColour},
    {kColorSfcZipFile, kSnesCorePath, kSnesFrameWidth, kSnesFrameHeight, kSnesPixelFormat,
     kSnesIdleColour, kSnesHeldColour},
};

void PrintTo(const Game& game, std::ostream* out) { *out << game.rom; }

class PlayGame : public ::testing::TestWithParam<Game> {};

TEST_P(PlayGame, DeliversFramesOfTheGameAndFollowsButtonA) {
    const Game& game = GetParam();
    ScratchFolders scratch;
    LibretroHost host;
    std::string message;
    ASSERT_TRUE(host.LoadGame(game.core, RomFile(game.rom), message)) << message;
    EXPECT_TRUE(message.empty());
    EXPECT_TRUE(host.gameLoaded);
    // The size is still 0 right after LoadGame; it is set only once frames have been run.
    EXPECT_EQ(host.frameWidth, 0u);

    RunFrames(host, kFramesUntilStable + 1);
    ASSERT_TRUE(host.frameReady);
    EXPECT_EQ(host.frameWidth, game.width);
    EXPECT_EQ(host.frameHeight, game.height);
    EXPECT_EQ(host.pixelFormat, game.pixelFormat);
    // The buffer holds framePitch bytes per row, which can be more than the width times the pixel
    // size.
    EXPECT_EQ(host.frameBuffer.size(), host.framePitch * host.frameHeight);
    EXPECT_TRUE(ColourNear(PixelAt(host, game.width / 2, game.height / 2), game.idle, 8));

    // Bits above A are set as well; the centre must still turn to the held colour two frames
    // later.
    host.SetPortButtons(0, kJoypadA | 0x00FF0000u);
    RunFrames(host, 2);
    EXPECT_TRUE(ColourNear(PixelAt(host, game.width / 2, game.height / 2), game.held, 8));
    host.SetPortButtons(0, 0);
    RunFrames(host, 2);
    EXPECT_TRUE(ColourNear(PixelAt(host, game.width / 2, game.height / 2), game.idle, 8));
}

// gtest test names allow only letters, digits and underscores, so each dot in the ROM name becomes
// an underscore.
INSTANTIATE_TEST_SUITE_P(RealCores, PlayGame, ::testing::ValuesIn(kGames), [](const auto& info) {
    std::string name = info.param.rom;
    for (char& c : name)
        if (c == '.') c = '_';
    return name;
});

TEST(GameLoading, ZipGameIsNamedBesideTheArchiveAndSavesNameTheArchive) {
    ScratchFolders scratch;
    LibretroHost host;
    std::string message;
    ASSERT_TRUE(host.LoadGame(kSnesCorePath, RomFile(kColorSfcZipFile), message)) << message;
    const std::filesystem::path rom = RomFile(kColorSfcZipFile);
    // The game inside the archive is named as if it lay beside the archive, while the SRAM takes
    // the archive's name with .srm, and the state file in the saves folder is named after the
    // archive too.
    EXPECT_EQ(LibretroHostTestAccess::GamePath(host), (rom.parent_path() / kColorSfcFile).string());
    EXPECT_EQ(LibretroHostTestAccess::SramBesideRom(host),
              std::filesystem::path(rom).replace_extension(".srm"));
    EXPECT_EQ(LibretroHostTestAccess::StateInSaves(host).filename(), "color_sfc.state");
    EXPECT_TRUE(std::filesystem::is_directory(LibretroHostTestAccess::SaveDirectory(host)));
    EXPECT_TRUE(std::filesystem::is_directory(LibretroHostTestAccess::SystemDirectory(host)));
    EXPECT_FALSE(LibretroHostTestAccess::RomData(host).empty());
}

TEST(GameLoading, NesToneReachesTheAudioOutput) {
    ScratchFolders scratch;
    LibretroHost host;
    AudioOutput output;
    output.Reset(static_cast<std::uint32_t>(kNesSampleRate));
    std::string message;
    ASSERT_TRUE(host.LoadGame(kNesCorePath, RomFile(kColorNesFile), message)) << message;
    EXPECT_DOUBLE_EQ(host.avInfo.timing.sample_rate, kNesSampleRate);
    host.audio = &output;
    const int frames = 5;
    RunFrames(host, frames);
    host.audio = nullptr;
    // Samples per frame is the sample rate over the frame rate; five frames of them must fit below
    // MaxFill, and at least 90% of them must have been written.
    const double perFrame = kNesSampleRate / kNesFps;
    ASSERT_LT(perFrame * frames, static_cast<double>(output.MaxFill()));
    EXPECT_GT(static_cast<double>(output.WritePos()), 0.9 * perFrame * frames);

    // Room for 4096 stereo frames of two int16 samples each, which Pull fills from the output.
    std::vector<std::int16_t> samples(std::size_t{2} * 4096);
    output.Pull(samples.data(), 4096);
    int peak = 0;
    for (std::int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 1000) << "the square wave should be audible";

    const std::uint64_t before = output.WritePos();
    RunFrames(host, 5);
    EXPECT_EQ(output.WritePos(), before) << "samples are dropped while no output is attached";
}

TEST(GameLoading, TwoHostsPlayTwoGamesApartWithOneCore) {
    ScratchFolders scratch;
    LibretroHost first;
    LibretroHost second;
    std::string message;
    ASSERT_TRUE(first.LoadGame(kNesCorePath, RomFile(kColorNesFile), message)) << message;
    ASSERT_TRUE(second.LoadGame(kNesCorePath, RomFile(kColorNesFile), message)) << message;
    // Each host loads its own copy of the core, so the two hold different modules and paths and
    // two temporary files exist.
    EXPECT_NE(LibretroHostTestAccess::Module(first), LibretroHostTestAccess::Module(second));
    EXPECT_NE(LibretroHostTestAccess::LoadedCorePath(first),
              LibretroHostTestAccess::LoadedCorePath(second));
    EXPECT_EQ(scratch.TemporaryFiles(kTempCorePrefix).size(), 2u);

    // Only the second host has A down while frames alternate between the hosts, so any state
    // shared through the core would show in the first host's colour.
    second.SetPortButtons(0, kJoypadA);
    for (int i = 0; i < kFramesUntilStable + 2; ++i) {
        first.RunFrame();
        second.RunFrame();
    }
    EXPECT_TRUE(ColourNear(PixelAt(first, 128, 112), kNesIdleColour, 8));
    EXPECT_TRUE(ColourNear(PixelAt(second, 128, 112), kNesHeldColour, 8));

    first.Unload();
    // After the first host unloads, the second keeps running its game with A still held.
    second.RunFrame();
    EXPECT_TRUE(ColourNear(PixelAt(second, 128, 112), kNesHeldColour, 8));
}

TEST(GameLoading, UnloadReleasesTheGameAndDeletesThePrivateCopy) {
    ScratchFolders scratch;
    LibretroHost host;
    std::string message;
    ASSERT_TRUE(host.LoadGame(kNesCorePath, RomFile(kColorNesFile), message)) << message;
    // The private copy sits in the scratch temporary folder under kTempCorePrefix; Unload deletes
    // it and leaves the core it was copied from.
    const std::filesystem::path copy = LibretroHostTestAccess::LoadedCorePath(host);
    EXPECT_EQ(copy.parent_path(), scratch.Temporary());
    EXPECT_TRUE(copy.filename().string().starts_with(kTempCorePrefix));
    EXPECT_TRUE(std::filesystem::exists(copy));
    RunFrames(host, 3);
    ASSERT_NE(host.frameWidth, 0u);

    host.Unload();
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_TRUE(std::filesystem::exists(kNesCorePath));
    EXPECT_EQ(LibretroHostTestAccess::Module(host), nullptr);
    EXPECT_FALSE(host.gameLoaded);
    EXPECT_FALSE(LibretroHostTestAccess::Initialised(host));
    EXPECT_EQ(host.frameWidth, 0u);
    EXPECT_FALSE(host.frameReady);
    EXPECT_TRUE(host.frameBuffer.empty());
    EXPECT_TRUE(LibretroHostTestAccess::Variables(host).empty());
    EXPECT_TRUE(LibretroHostTestAccess::RomData(host).empty());
    EXPECT_EQ(CurrentHost(), nullptr);
    host.RunFrame();
    EXPECT_EQ(host.frameWidth, 0u);
    EXPECT_TRUE(scratch.TemporaryFiles(kTempCorePrefix).empty());
}

TEST(GameLoading, CoreOptionsAreAnsweredWithTheirFirstValues) {
    ScratchFolders scratch;
    LibretroHost host;
    std::string message;
    ASSERT_TRUE(host.LoadGame(kSnesCorePath, RomFile(kColorSfcFile), message)) << message;
    ASSERT_FALSE(LibretroHostTestAccess::Variables(host).empty());
    retro_variable query{LibretroHostTestAccess::Variables(host).begin()->first.c_str(), nullptr};
    // EnvironmentCallback takes no host and acts on the current one, so that is set first; the
    // answer must equal the value the host stored first for that option.
    SetCurrentHost(&host);
    EXPECT_TRUE(EnvironmentCallback(RETRO_ENVIRONMENT_GET_VARIABLE, &query));
    EXPECT_STREQ(query.value, LibretroHostTestAccess::Variables(host).begin()->second.c_str());
}

TEST(GameLoading, ReloadReplacesTheGameAndResetRestartsIt) {
    ScratchFolders scratch;
    LibretroHost host;
    std::string message;
    ASSERT_TRUE(host.LoadGame(kNesCorePath, RomFile(kColorNesFile), message)) << message;
    const std::filesystem::path firstCopy = LibretroHostTestAccess::LoadedCorePath(host);
    // The second LoadGame replaces the first game and deletes its private copy, leaving one
    // temporary file.
    ASSERT_TRUE(host.LoadGame(kSnesCorePath, RomFile(kColorSfcFile), message)) << message;
    EXPECT_FALSE(std::filesystem::exists(firstCopy));
    EXPECT_EQ(scratch.TemporaryFiles(kTempCorePrefix).size(), 1u);
    RunFrames(host, 3);
    host.Reset();
    RunFrames(host, kFramesUntilStable);
    EXPECT_EQ(host.frameWidth, kSnesFrameWidth);
    EXPECT_TRUE(ColourNear(PixelAt(host, 10, 10), kSnesIdleColour, 8));
}

}  // namespace

namespace {

TEST(GameLoading, WithoutAUsableCoreTextTheEmbeddedCoresPlay) {
    ScratchFolders scratch;
    // An empty core path and a path to no file both fall back to the embedded cores, whose folder
    // the chosen path's parent must name.
    for (const std::string& core :
         {std::string(), (scratch.root / "gone_libretro" CORE_SUFFIX).string()}) {
        SCOPED_TRACE(core);
        LibretroHost host;
        std::string message;
        ASSERT_TRUE(host.LoadGame(core, RomFile(kColorNesFile), message)) << message;
        EXPECT_EQ(std::filesystem::path(LibretroHostTestAccess::ChosenCorePath(host))
                      .parent_path()
                      .filename(),
                  "Corvinthal_KVLMCores");
        RunFrames(host, 2);
        EXPECT_NE(host.frameWidth, 0u);
    }
}

}  // namespace
