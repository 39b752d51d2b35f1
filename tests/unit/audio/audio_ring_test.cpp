/*
 * Tests AudioOutput's stereo ring and rate control. The main test drives AudioOutput and
 * ReferenceRing with the same random pushes, pulls and volumes, and demands equal samples and
 * equal positions, underrun count, buffering flag, ratio and phase after every step. The other
 * tests pin single rules with worked numbers. These cover the prefill gate, underruns, the fill
 * cap on push, the squared volume gain, the ratio formula, and the limits derived from the sample
 * rate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "audio/audio_output.h"

using audio::AudioLimits;
using audio::AudioLimitsForRate;
using audio::AudioOutput;
using audio::kAudioRingFrames;

namespace {

using Frames = std::vector<std::int16_t>;

// The ring and rate control written out step by step, kept apart from the code under test.
struct ReferenceRing {
    // 16384 frames per channel, indexed modulo 16384. readPos and writePos count frames from the
    // start and never wrap, so the fill is always writePos - readPos.
    std::vector<std::int16_t> left = std::vector<std::int16_t>(16384);
    std::vector<std::int16_t> right = std::vector<std::int16_t>(16384);
    std::uint64_t readPos = 0, writePos = 0, maxFill, startThreshold, targetFill;
    bool buffering = true;
    std::uint32_t underruns = 0;
    double phase = 0, smoothed, ratio = 1.0;

    // At 32040 Hz: maxFill 5340, startThreshold 1602, targetFill 2136, and smoothing starts from
    // the target.
    explicit ReferenceRing(std::uint32_t rate)
        : maxFill(rate / 6),
          startThreshold(rate / 20),
          targetFill(rate / 15),
          smoothed(static_cast<double>(targetFill)) {}

    void Push(const Frames& f) {
        const std::uint64_t count = f.size() / 2;
        const std::uint64_t fill = writePos - readPos;
        // Stores only what fits under maxFill and drops the rest, so unread frames are never
        // overwritten. Example: fill 5000, maxFill 5340, 900 pushed, so 340 are stored.
        const std::uint64_t n = std::min(count, maxFill > fill ? maxFill - fill : 0);
        for (std::uint64_t j = 0; j < n; ++j) {
            left[(writePos + j) % 16384] = f[2 * j];
            right[(writePos + j) % 16384] = f[2 * j + 1];
        }
        writePos += n;
    }

    Frames Pull(std::uint64_t count, float volume) {
        Frames out(count * 2, 0);
        const std::uint64_t avail = writePos - readPos;
        // While buffering, output stays silent until startThreshold frames are queued. Then
        // playback starts in the same call at phase 0, with the smoothed fill reset to what is
        // queued.
        if (buffering) {
            if (avail < startThreshold) return out;
            buffering = false;
            phase = 0;
            smoothed = static_cast<double>(avail);
        } else {
            smoothed += (static_cast<double>(avail) - smoothed) * 0.05;
        }
        // Example with target 2136 and smoothed fill 2670: 534 / 2136 = 0.25, times 0.008 gives
        // 0.002, so the ratio is 1.002. The ratio is clamped to 0.992 to 1.008.
        const double err =
            (smoothed - static_cast<double>(targetFill)) / static_cast<double>(targetFill) * 0.008;
        ratio = err < -0.008 ? 0.992 : 1 + std::min(err, 0.008);
        // NaN and negative volumes give 0, and anything above 1 gives 1. Squaring turns 0.5 into a
        // gain of 0.25.
        float g = std::isnan(volume) || volume < 0 ? 0.0f : std::min(volume, 1.0f);
        const float gain = g * g;
        double pos = phase;
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::uint64_t i = static_cast<std::uint64_t>(pos);
            // Interpolation needs frame i+1. When it is missing, the call counts an underrun,
            // leaves the remaining output zero and goes back to buffering.
            if (i + 1 >= avail) {
                ++underruns;
                buffering = true;
                break;
            }
            const float frac = static_cast<float>(pos - static_cast<double>(i));
            const std::uint64_t sa = (readPos + i) % 16384, sb = (readPos + i + 1) % 16384;
            const std::int16_t a[2] = {left[sa], right[sa]}, b[2] = {left[sb], right[sb]};
            for (int c = 0; c < 2; ++c) {
                // volatile keeps each step a separately rounded float, so the compiler cannot fuse
                // or widen them and the result matches bit for bit.
                volatile float d = static_cast<float>(b[c] - a[c]);
                volatile float t = d * frac;
                volatile float u = t + static_cast<float>(a[c]);
                volatile float y = u * gain;
                out[2 * k + c] = static_cast<std::int16_t>(std::trunc(y));
            }
            pos += ratio;
        }
        // The whole frames passed are consumed, capped at what was queued, and the fraction
        // carries into phase. Example: pos 256.5 consumes 256 and leaves phase 0.5.
        const std::uint64_t consumed = std::min(static_cast<std::uint64_t>(pos), avail);
        phase = pos - static_cast<double>(consumed);
        readPos += consumed;
        return out;
    }
};

Frames Pull(AudioOutput& output, std::uint64_t count) {
    // Filled with 0x5555 so any sample Pull leaves unwritten shows up in the comparison.
    Frames out(count * 2, 0x5555);
    output.Pull(out.data(), count);
    return out;
}

void Push(AudioOutput& output, const Frames& frames) {
    output.Push(frames.data(), frames.size() / 2);
}

Frames Constant(std::uint64_t count, std::int16_t l, std::int16_t r) {
    Frames f(count * 2);
    for (std::uint64_t i = 0; i < count; ++i) {
        f[2 * i] = l;
        f[2 * i + 1] = r;
    }
    return f;
}

bool AllZero(const Frames& f, std::size_t fromFrame = 0) {
    for (std::size_t s = fromFrame * 2; s < f.size(); ++s) {
        if (f[s] != 0) return false;
    }
    return true;
}

TEST(AudioRing, MatchesReferenceBitForBitOverRandomTraffic) {
    const float volumes[] = {1.0f, 0.5f, 0.73f, 1.5f, -0.2f, 0.0f, 0.999f};
    for (std::uint32_t rate : {32040u, 44100u, 48000u}) {
        SCOPED_TRACE(rate);
        AudioOutput output;
        output.Reset(rate);
        ReferenceRing ref(rate);
        std::mt19937 rng(rate);
        std::uniform_int_distribution<int> sample(-32768, 32767);
        // Push bursts and pull periods of varied sizes: fills, drops, underruns, ratio swings,
        // and positions far past the ring's wrap.
        for (int step = 0; step < 4000; ++step) {
            const int pushes = std::uniform_int_distribution<int>(0, 3)(rng);
            for (int p = 0; p < pushes; ++p) {
                const int count = std::uniform_int_distribution<int>(0, 900)(rng);
                Frames f(static_cast<std::size_t>(count) * 2);
                for (auto& s : f) s = static_cast<std::int16_t>(sample(rng));
                Push(output, f);
                ref.Push(f);
            }
            // Volume moves to the next of the seven values every 600 steps.
            const float v = volumes[step / 600 % 7];
            output.volume = v;
            const std::uint64_t n = std::uniform_int_distribution<int>(0, 1200)(rng);
            // Exact comparisons, doubles included: the reference must reproduce every rounding.
            ASSERT_EQ(Pull(output, n), ref.Pull(n, v)) << "step " << step;
            ASSERT_EQ(output.ReadPos(), ref.readPos);
            ASSERT_EQ(output.WritePos(), ref.writePos);
            ASSERT_EQ(output.UnderrunCount(), ref.underruns);
            ASSERT_EQ(output.Buffering(), ref.buffering);
            ASSERT_EQ(output.ReadRatio(), ref.ratio);
            ASSERT_EQ(output.ReadPhase(), ref.phase);
        }
        // Reading more than five ring lengths means the indexes wrapped many times.
        EXPECT_GT(ref.readPos, 5 * 16384u);
        EXPECT_GT(ref.underruns, 0u);
    }
}

TEST(AudioRing, PrefillGateAndUnderruns) {
    AudioOutput output;
    output.Reset(32040);
    // 32040 / 20 = 1602.
    ASSERT_EQ(output.StartThreshold(), 1602u);

    Push(output, Constant(1601, 100, -100));
    EXPECT_TRUE(AllZero(Pull(output, 256)));
    EXPECT_EQ(output.ReadPos(), 0u);
    EXPECT_TRUE(output.Buffering());
    EXPECT_EQ(output.ReadRatio(), 1.0);

    // The threshold frame starts playback in the same call, at phase 0.
    Push(output, Constant(1, 100, -100));
    Frames played = Pull(output, 256);
    EXPECT_FALSE(output.Buffering());
    EXPECT_EQ(played, Constant(256, 100, -100));
    // With the smoothed fill at 1602 the ratio is 0.998, so 256 output frames advance about 255.5
    // source frames.
    EXPECT_GT(output.ReadPos(), 250u);

    // Running dry in the middle of a call: the frames before are played, the rest are zero.
    const std::uint64_t left = output.WritePos() - output.ReadPos();
    played = Pull(output, 4096);
    EXPECT_EQ(output.UnderrunCount(), 1u);
    EXPECT_TRUE(output.Buffering());
    std::size_t firstZero = 0;
    while (firstZero < 4096 && played[2 * firstZero] != 0) ++firstZero;
    EXPECT_TRUE(AllZero(played, firstZero));
    // Each output frame advances at most 1.008 and at least 0.992 source frames. The final frame
    // cannot be used because it has no successor.
    EXPECT_GE(firstZero, (left - 2) / 1.008);
    EXPECT_LE(firstZero, left / 0.992);

    // Not buffering with one frame queued: the first output frame already underruns. At the
    // target fill the ratio is exactly 1, so pulling 2135 frames leaves one.
    output.Reset(32040);
    // 2136 is the target fill, so the ratio is exactly 1. 2135 pulled frames end at pos 2135 with
    // phase 0, which leaves one frame.
    Push(output, Constant(2136, 7, 7));
    Pull(output, 2135);
    ASSERT_EQ(output.WritePos() - output.ReadPos(), 1u);
    const std::uint64_t before = output.ReadPos();
    EXPECT_TRUE(AllZero(Pull(output, 64)));
    EXPECT_EQ(output.ReadPos(), before);
    // Reset kept the earlier underrun, so this one makes two.
    EXPECT_EQ(output.UnderrunCount(), 2u);
    EXPECT_TRUE(output.Buffering());
}

TEST(AudioRing, PushNeverOverwritesAndDropsTheRest) {
    AudioOutput output;
    Frames loud = Constant(8, -32768, 5);
    Push(output, loud);  // before any start: dropped, yet counted by the peak
    EXPECT_EQ(output.WritePos(), 0u);
    // The magnitude of -32768, taken even though the push was dropped.
    EXPECT_EQ(output.PeakLevel(), 32768);
    output.Push(nullptr, 100);
    EXPECT_EQ(output.PeakLevel(), 32768);

    output.Reset(32040);
    Push(output, Constant(10000, 1, 1));
    // Capped at maxFill 5340, and the next push adds nothing.
    EXPECT_EQ(output.WritePos(), 5340u);
    Push(output, Constant(10, 1, 1));
    EXPECT_EQ(output.WritePos(), 5340u);
    Pull(output, 100);
    Push(output, Constant(10000, 1, 1));
    // After the pull, a push refills to exactly the cap again.
    EXPECT_EQ(output.WritePos() - output.ReadPos(), 5340u);

    output.Stop();
    const std::uint64_t stopped = output.WritePos();
    Push(output, Constant(10, 1, 1));
    EXPECT_EQ(output.WritePos(), stopped);
}

TEST(AudioRing, GainIsTheSquaredClampedVolume) {
    struct Case {
        float volume;
        std::int16_t sample, expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 0.5 gives a gain of 0.25: 101 becomes 25.25, truncated to 25, and -101 truncates toward zero
    // to -25. 1.5 and inf clamp to 1, while negatives, 0 and NaN give 0.
    const Case cases[] = {
        {1.0f, 1234, 1234}, {0.5f, 101, 25},   {0.5f, -101, -25}, {0.5f, -32768, -8192},
        {1.5f, 1000, 1000}, {inf, 1000, 1000}, {-0.2f, 1000, 0},  {0.0f, 1000, 0},
        {nan, 1000, 0},     {-nan, 32767, 0},  {-inf, -32768, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volume << " " << c.sample);
        AudioOutput output;
        output.Reset(32040);
        Push(output, Constant(1602, c.sample, c.sample));
        output.volume = c.volume;
        // The first frame after the prefill sits at phase 0, exactly on a pushed frame.
        const Frames out = Pull(output, 1);
        EXPECT_EQ(out[0], c.expected);
        EXPECT_EQ(out[1], c.expected);
    }
}

TEST(AudioRing, ReadRatioFollowsTheSmoothedFill) {
    // Leaving the prefill sets the smoothed fill to the queued frames.
    struct Case {
        std::uint64_t fill;
        double expected;
    };
    // Target 2136: 2670 is 25% over, giving 1.002, and 1602 is 25% under, giving 0.998. 4272 is
    // 100% over, giving 1.008, and 5340 would give 1.012, so it clamps to 1.008.
    const Case cases[] = {{2136, 1.0}, {2670, 1.002}, {4272, 1.008}, {5340, 1.008}, {1602, 0.998}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fill);
        AudioOutput output;
        output.Reset(32040);
        Push(output, Constant(c.fill, 3, 3));
        // A zero-frame pull still leaves the prefill and sets the ratio.
        Pull(output, 0);
        EXPECT_NEAR(output.ReadRatio(), c.expected, 1e-15);
        EXPECT_FALSE(output.Buffering());
    }
}

TEST(AudioLimits, FromTheSampleRate) {
    struct Case {
        std::uint32_t rate;
        std::uint64_t maxFill, startThreshold, targetFill;
    };
    // From 98304 upward maxFill is held at the 16384-frame ring. Very low rates are held at 2
    // frames.
    const Case cases[] = {
        {32040, 5340, 1602, 2136},
        {44100, 7350, 2205, 2940},
        {48000, 8000, 2400, 3200},
        {98304, 16384, 4915, 6553},
        {98310, 16384, 4914, 6553},
        {192000, 16384, 4915, 6553},
        {4000000000u, 16384, 4915, 6553},
        {10, 2, 2, 2},
        {0, 2, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        AudioOutput output;
        output.Reset(c.rate);
        EXPECT_EQ(output.MaxFill(), c.maxFill);
        EXPECT_EQ(output.StartThreshold(), c.startThreshold);
        EXPECT_EQ(output.TargetFill(), c.targetFill);
        EXPECT_EQ(output.SmoothedFill(), static_cast<double>(c.targetFill));
    }
    // Wherever the rate lies, the ring holds the fill and one period can start playback.
    for (std::uint64_t rate = 1; rate < 0x100000000ull; rate = rate * 3 / 2 + 1) {
        const AudioLimits l =
            AudioLimitsForRate(static_cast<std::uint32_t>(rate), kAudioRingFrames);
        ASSERT_LE(l.maxFill, kAudioRingFrames) << rate;
        ASSERT_LE(l.startThreshold, l.targetFill) << rate;
        ASSERT_LE(l.targetFill, l.maxFill) << rate;
        ASSERT_GT(l.startThreshold, l.periodFrames) << rate;
    }
}

TEST(AudioLimits, HighRatePlaysWithoutOverwriting) {
    AudioOutput output;
    output.Reset(192000);
    // A ramp that any overwrite of unread frames would break.
    std::int16_t next = -32000;
    std::int16_t last = -32768;
    Frames chunk(std::size_t{3200} * 2);
    for (int round = 0; round < 200; ++round) {
        const std::uint64_t before = output.WritePos();
        for (std::size_t i = 0; i < chunk.size() / 2; ++i) {
            // The value rises by one every 8 frames, so the interpolated output can never fall.
            // Reading an overwritten frame would break that order.
            chunk[2 * i] = chunk[2 * i + 1] = static_cast<std::int16_t>(next + i / 8);
        }
        Push(output, chunk);
        const std::uint64_t stored = output.WritePos() - before;
        // Advances by the frames actually stored, so the next chunk continues the ramp with no
        // gap.
        next = static_cast<std::int16_t>(next + stored / 8);
        // Stops before the ramp could pass the int16 range.
        if (next > 30000) break;
        ASSERT_LE(output.WritePos() - output.ReadPos(), kAudioRingFrames);
        const Frames out = Pull(output, 1920);
        // A pull that ends buffering has zeros in it that are not part of the ramp.
        if (output.Buffering()) continue;
        for (std::size_t k = 0; k < 1920; ++k) {
            ASSERT_GE(out[2 * k], last) << round;
            last = out[2 * k];
        }
    }
    EXPECT_GT(output.ReadPos(), 0u);
}

}  // namespace
