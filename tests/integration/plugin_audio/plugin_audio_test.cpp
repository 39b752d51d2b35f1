// The game's sound through the plugin, on SDL's disk driver, in real time.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fixtures/test_roms.h"
#include "tests/integration/render/render_fixture.h"
#include "tests/support/test_files.h"

namespace {

std::vector<std::int16_t> ReadSamples(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

class PluginAudioTest : public RenderTest {
  protected:
    void SetUp() override {
        realTime = true;
        file = std::filesystem::temp_directory_path() /
               ("tessaramund_plugin_audio_" + std::to_string(getpid()));
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        RenderTest::SetUp();
    }
    void TearDown() override {
        RenderTest::TearDown();
        std::filesystem::remove_all(file);
        unsetenv("SDL_DISKAUDIOFILE");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    std::string Rom() const { return std::string(TEST_ROM_DIR) + "/" + kColorNesFile; }

    std::filesystem::path file;
};

}  // namespace

TEST_F(PluginAudioTest, TheToneReachesTheDeviceAfterThePrefillAndMuteSilencesIt) {
    ffglhost::InstanceId instance = Instantiate(160, 120);
    Set(instance, "ROM", Rom());
    // The first call would undo an early unmute (Auto Mute); so would the second after a first
    // call slowed by the load and the device threads starting on a busy machine.
    Render(instance, 2);
    Set(instance, "Mute", "0");
    Render(instance, 60);
    Set(instance, "Mute", "1");
    Render(instance, 30);
    ASSERT_TRUE(session->Deinstantiate(instance));
    EXPECT_EQ(ffglhost::TakeLogLines(), std::vector<std::string>{});

    const std::vector<std::int16_t> samples = ReadSamples(file);
    ASSERT_GT(samples.size(), 48000u);  // about 1.5 s of stereo at 48 kHz
    std::size_t first = 0;
    while (first < samples.size() && samples[first] == 0) ++first;
    std::size_t last = samples.size();
    while (last > first && samples[last - 1] == 0) --last;
    ASSERT_LT(first, last) << "no sound reached the device";
    EXPECT_GE(first / 2, 1024u);  // the prefill plays silence before the first sample

    // Left channel of the loud stretch: the median distance between rising zero crossings gives
    // the pitch, whatever gaps a busy machine leaves in the stream.
    std::vector<std::size_t> crossings;
    for (std::size_t i = first + 2; i < last; i += 2)
        if (samples[i - 2] < 0 && samples[i] >= 0) crossings.push_back(i / 2);
    ASSERT_GT(crossings.size(), 100u);
    std::vector<std::size_t> periods;
    for (std::size_t i = 1; i < crossings.size(); ++i)
        periods.push_back(crossings[i] - crossings[i - 1]);
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    EXPECT_NEAR(kNesSampleRate / periods[periods.size() / 2], kNesToneHz, kNesToneHz * 0.03);
    // Muted for half a second before the end: the last quarter second is silent.
    EXPECT_LE(last, samples.size() - 2 * 12000);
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
    std::thread([] {}).join();  // sanitizer runtimes start a helper with the first thread
    const std::size_t before = ThreadCount();
    ffglhost::InstanceId instance = Instantiate(160, 120);
    Set(instance, "ROM", Rom());
    Render(instance, 4);
    ASSERT_NE(Host(instance).audio, nullptr);
    ASSERT_TRUE(session->Deinstantiate(instance));
    EXPECT_EQ(ThreadCount(), before);
}
