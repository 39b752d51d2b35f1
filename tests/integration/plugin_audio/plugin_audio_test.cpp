// The game's sound through the plugin, on SDL's disk driver. The plugin runs on the test's clock;
// the device plays in real time, so the test feeds it by what it has played, never by how fast.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "tests/fixtures/test_roms.h"
#include "tests/integration/render/render_fixture.h"
#include "tests/support/test_files.h"
#include "tests/support/test_latch.h"

using audio::AudioOutput;

namespace {

std::vector<std::int16_t> ReadSamples(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

std::uintmax_t FileSize(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    return error ? 0 : size;
}

class PluginAudioTest : public RenderTest {
  protected:
    void SetUp() override {
        file = std::filesystem::temp_directory_path() /
               ("tessaramund_plugin_audio_" + std::to_string(getpid()));
        SetEnvironment("SDL_AUDIODRIVER", "disk");
        SetEnvironment("SDL_DISKAUDIOFILE", file.string().c_str());
        RenderTest::SetUp();
    }
    void TearDown() override {
        RenderTest::TearDown();
        std::filesystem::remove_all(file);
        SetEnvironment("SDL_DISKAUDIOFILE", nullptr);
        SetEnvironment("SDL_AUDIODRIVER", "dummy");
    }
    std::string Rom() const { return std::string(TEST_ROM_DIR) + "/" + kColorNesFile; }

    // One host frame per call, each once the device has played the ring down to its target fill
    // (or ran dry), as a host rendering in step with the sound would.
    void RenderAsThePlayedSoundAllows(ffglhost::InstanceId instance, int calls) {
        AudioOutput& audio = TessaramundTestAccess::Audio(Plugin(instance));
        for (int i = 0; i < calls; ++i) {
            ASSERT_TRUE(AwaitCondition([&] {
                return audio.Buffering() ||
                       audio.WritePos() - audio.ReadPos() <= audio.TargetFill();
            })) << "the device stopped playing";
            Render(instance, 1);
        }
    }

    std::filesystem::path file;
};

}  // namespace

TEST_F(PluginAudioTest, TheToneReachesTheDeviceAfterThePrefillAndMuteSilencesIt) {
    ffglhost::InstanceId instance = Instantiate(160, 120);
    Set(instance, "ROM", Rom());
    Render(instance, 1);  // the first call would undo an early unmute (Auto Mute)
    ASSERT_NE(Host(instance).audio, nullptr);
    Set(instance, "Mute", "0");
    RenderAsThePlayedSoundAllows(instance, 60);
    Set(instance, "Mute", "1");
    const std::uintmax_t writtenAtMute = FileSize(file);
    RenderAsThePlayedSoundAllows(instance, 30);
    // A quarter second of silence written after the mute, beyond what stdio may still hold back.
    constexpr std::uintmax_t kQuarterSecondBytes = std::uintmax_t{12000} * 4;
    ASSERT_TRUE(AwaitCondition([&] {
        return FileSize(file) >= writtenAtMute + kQuarterSecondBytes + 65536;
    })) << "the device stopped writing";
    ASSERT_TRUE(session->Deinstantiate(instance));
    EXPECT_EQ(ffglhost::TakeLogLines(), std::vector<std::string>{});

    const std::vector<std::int16_t> samples = ReadSamples(file);
    ASSERT_GT(samples.size(), 48000u);  // about half a second of stereo at 48 kHz
    std::size_t first = 0;
    while (first < samples.size() && samples[first] == 0) ++first;
    std::size_t last = samples.size();
    while (last > first && samples[last - 1] == 0) --last;
    ASSERT_LT(first, last) << "no sound reached the device";
    EXPECT_GE(first / 2, 1024u);  // the prefill plays silence before the first sample
    // Nothing loud after the mute, beyond what was in flight (stdio's buffer, SDL's period).
    EXPECT_LE(last * 2, writtenAtMute + 32768);

    // Left channel of the loud stretch: the median distance between rising zero crossings gives
    // the pitch, whatever gaps a busy machine leaves in the stream.
    std::vector<std::size_t> crossings;
    for (std::size_t i = first + 2; i < last; i += 2)
        if (samples[i - 2] < 0 && samples[i] >= 0) crossings.push_back(i / 2);
    ASSERT_GT(crossings.size(), 100u);
    std::vector<std::size_t> periods;
    for (std::size_t i = 1; i < crossings.size(); ++i)
        periods.push_back(crossings[i] - crossings[i - 1]);
    std::nth_element(periods.begin(),
                     periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2),
                     periods.end());
    EXPECT_NEAR(kNesSampleRate / periods[periods.size() / 2], kNesToneHz, kNesToneHz * 0.03);
    // Muted a quarter second before the end: the last quarter second is silent.
    EXPECT_LE(last, samples.size() - std::size_t{2} * 12000);
}

TEST_F(PluginAudioTest, AnAudioDeviceThatCannotOpenLogsOnceAndTheGameStillRuns) {
    // The disk driver cannot write its file where a folder stands.
    std::filesystem::create_directories(file);
    ffglhost::InstanceId instance = Instantiate(160, 120);
    Set(instance, "ROM", Rom());
    Render(instance, 8);
    EXPECT_EQ(ffglhost::TakeLogLines(),
              std::vector<std::string>{"Tessaramund: could not open audio device"});
    EXPECT_TRUE(Host(instance).gameLoaded);
    EXPECT_EQ(Host(instance).audio, nullptr);
    EXPECT_TRUE(Near(PixelAt(context->ReadPixels(), 80, 60), kNesIdleColour));
}

TEST_F(PluginAudioTest, DestroyingTheInstanceLeavesNoAudioThread) {
    auto playAndDestroy = [this] {
        ffglhost::InstanceId instance = Instantiate(160, 120);
        Set(instance, "ROM", Rom());
        Render(instance, 4);
        ASSERT_NE(Host(instance).audio, nullptr);
        ASSERT_TRUE(session->Deinstantiate(instance));
    };
    // The first instance of a process may leave threads that the system keeps for the process:
    // Wine's XInput starts two at the first pad poll and pins its module for them. Sanitizer
    // runtimes start a helper with the first thread.
    ASSERT_NO_FATAL_FAILURE(playAndDestroy());
    const std::size_t before = ThreadCount();
    for (int instance = 0; instance < 2; ++instance) {
        ASSERT_NO_FATAL_FAILURE(playAndDestroy());
        EXPECT_EQ(ThreadCountOnceAt(before), before);
    }
}
