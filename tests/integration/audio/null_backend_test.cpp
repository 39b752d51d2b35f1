// The sound path on our null backend, the one every build has (the Windows test build has no SDL).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "audio/audio_output.h"
#include "audio/null_audio_backend.h"
#include "tests/support/test_latch.h"

using audio::AudioOutput;
using audio::kNullPlaybackDeviceName;

namespace {

// Passing true as Start's last argument uses the null backend. The test expects reads once the
// 3000 pushed frames start playing, then underruns after they are used up.
TEST(NullBackend, PlaysThePushedSoundThenRunsDry) {
    AudioOutput output;
    ASSERT_TRUE(output.Start(32040, 0, true));
    const std::vector<std::int16_t> sound(std::size_t{2} * 3000, 500);
    output.Push(sound.data(), 3000);
    EXPECT_TRUE(AwaitCondition([&] { return output.ReadPos() > 0; })) << output.ReadPos();
    EXPECT_TRUE(AwaitCondition([&] { return output.UnderrunCount() > 0; }));
    output.Stop();
}

#ifndef TESSARAMUND_HAVE_SDL2
// Without SDL2, the null device is the only one listed, and a start with false still plays through
// it.
TEST(NullBackend, WithoutSdlItIsTheOnlyDevice) {
    EXPECT_EQ(AudioOutput::ListPlaybackDevices(),
              std::vector<std::string>{kNullPlaybackDeviceName});
    AudioOutput output;
    ASSERT_TRUE(output.Start(32040, 0, false));
    const std::vector<std::int16_t> sound(std::size_t{2} * 3000, 500);
    output.Push(sound.data(), 3000);
    EXPECT_TRUE(AwaitCondition([&] { return output.ReadPos() > 0; })) << output.ReadPos();
}
#endif

}  // namespace
