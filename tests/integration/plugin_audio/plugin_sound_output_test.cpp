// The plugin's sound on the system's own output: SDL's default driver order, as a host would have
// it. Under Wine that output is ALSA's null device, named by the test's environment (this
// folder's CMakeLists.txt).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/null_audio_backend.h"
#include "tests/fixtures/test_roms.h"
#include "tests/integration/render/render_fixture.h"
#include "tests/support/test_files.h"
#include "tests/support/test_latch.h"

using audio::AudioOutput;

namespace {

class PluginSoundOutputTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        // The fixture's stand-in driver goes: SDL picks the first driver that opens.
        SetEnvironment("SDL_AUDIODRIVER", nullptr);
    }
    void TearDown() override {
        RenderTest::TearDown();
        SetEnvironment("SDL_AUDIODRIVER", "dummy");
    }

    // Runs frames until the device has played some of the game's sound.
    void AwaitPlayedSound(ffglhost::InstanceId instance) {
        AudioOutput& audio = TessaramundTestAccess::Audio(Plugin(instance));
        ASSERT_NE(Host(instance).audio, nullptr) << "no device open";
        Render(instance, 8);  // beyond the start threshold
        ASSERT_TRUE(AwaitCondition([&] { return audio.ReadPos() > 0; }))
            << "the device plays nothing";
    }
};

TEST_F(PluginSoundOutputTest, OffersTheSystemsDevicesAndPlaysOnTheDefaultAndAChosenOne) {
    ffglhost::InstanceId instance = Instantiate(160, 120);
    const std::optional<unsigned> audioOut = session->FindParameter("Audio Out");
    ASSERT_TRUE(audioOut);
    const std::vector<ffglhost::ParamElement> choices = session->Elements(instance, *audioOut);
    ASSERT_GE(choices.size(), 2u);
    EXPECT_EQ(choices[0].name, "Default");
    for (std::size_t i = 1; i < choices.size(); ++i)
        EXPECT_NE(choices[i].name, audio::kNullPlaybackDeviceName);

    Set(instance, "ROM", std::string(TEST_ROM_DIR) + "/" + kColorNesFile);
    Render(instance, 1);
    ASSERT_NO_FATAL_FAILURE(AwaitPlayedSound(instance));
    // The first device by its name: the restart opens it afresh.
    Set(instance, "Audio Out", choices[1].name);
    Render(instance, 1);
    ASSERT_NO_FATAL_FAILURE(AwaitPlayedSound(instance));
    ASSERT_TRUE(session->Deinstantiate(instance));
    EXPECT_EQ(ffglhost::TakeLogLines(), std::vector<std::string>{});
}

}  // namespace
