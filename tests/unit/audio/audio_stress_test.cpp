#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "audio/audio_output.h"

using audio::AudioOutput;

namespace {

// Producer and consumer on their own threads with the volume changing underneath; run under
// ThreadSanitizer this checks the ring's memory ordering.
TEST(AudioStress, ProducerAndConsumerOnTwoThreads) {
    AudioOutput output;
    output.Reset(48000);
    // Many trips round the ring, however the two threads happen to be scheduled.
    constexpr std::uint64_t kFramesToPlay = 4'000'000;
    std::atomic<bool> consumerDone{false};
    std::atomic<bool> badSample{false};

    std::thread consumer([&] {
        std::vector<std::int16_t> out(std::size_t{480} * 2);
        while (output.ReadPos() < kFramesToPlay) {
            output.Pull(out.data(), 480);
            for (std::size_t i = 0; i < out.size(); i += 2) {
                // Every pushed frame is (v, -v) with v in 0..999: so is every interpolation.
                if (out[i] < 0 || out[i] > 999 || out[i + 1] != -out[i]) badSample = true;
            }
        }
        consumerDone = true;
    });
    std::thread producer([&] {
        std::vector<std::int16_t> in(std::size_t{800} * 2);
        std::uint64_t frame = 0;
        while (!consumerDone) {
            for (std::size_t i = 0; i < in.size(); i += 2, ++frame) {
                in[i] = static_cast<std::int16_t>(frame % 1000);
                in[i + 1] = static_cast<std::int16_t>(-in[i]);
            }
            output.Push(in.data(), 800);
            output.volume = static_cast<float>(frame % 3) * 0.5f;
            std::this_thread::yield();
        }
    });
    consumer.join();
    producer.join();
    EXPECT_FALSE(badSample);
    EXPECT_LE(output.WritePos() - output.ReadPos(), output.MaxFill());
}

}  // namespace
