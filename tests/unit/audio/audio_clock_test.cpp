/*
 * Checks that AudioOutput's rate control absorbs a device clock that runs faster or slower than
 * the core's. RunClocks hands SimulateClockDrift two hooks: one totals frames offered against
 * frames stored on each push, the other sums ReadRatio after each pull. The test then requires no
 * underruns after settling, nothing dropped, and a mean ratio within 2e-5 of 1 + mismatch.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/audio_output.h"
#include "tests/support/audio_clock_drift.h"

using audio::AudioOutput;

namespace {

struct ClockRun {
    std::uint64_t pushed = 0;
    std::uint64_t stored = 0;
    std::uint32_t underrunsAfterSettling = 0;
    double meanRatioAfterSettling = 0;
};

ClockRun RunClocks(AudioOutput& output, std::uint32_t rate, double mismatch, double seconds,
                   double settleSeconds) {
    ClockRun run;
    double ratioSum = 0;
    std::uint64_t ratioCount = 0;
    ClockDriftHooks hooks;
    hooks.pushed = [&](std::uint64_t asked, std::uint64_t stored) {
        run.pushed += asked;
        run.stored += stored;
    };
    hooks.afterPull = [&](const AudioOutput& o) {
        ratioSum += o.ReadRatio();
        ++ratioCount;
    };
    run.underrunsAfterSettling =
        SimulateClockDrift(output, rate, mismatch, seconds, settleSeconds, hooks);
    // With no pull the count is 0 and the mean is NaN, which fails the EXPECT_NEAR below.
    run.meanRatioAfterSettling = ratioSum / static_cast<double>(ratioCount);
    return run;
}

TEST(AudioClock, RateControlAbsorbsClockMismatch) {
    // Up to ±0.6%, inside the 0.992 to 1.008 range the read ratio is clamped to.
    const double mismatches[] = {-0.006, -0.003, -0.0005, 0.0, 0.002, 0.006};
    for (std::uint32_t rate : {32040u, 48000u}) {
        for (double mismatch : mismatches) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, mismatch " << mismatch);
            AudioOutput output;
            const ClockRun run = RunClocks(output, rate, mismatch, 600.0, 120.0);
            EXPECT_EQ(run.underrunsAfterSettling, 0u);
            // Equal totals mean no push ever hit the fill cap and lost frames.
            EXPECT_EQ(run.stored, run.pushed);
            // The device consumes what the core makes: the read ratio is the clock ratio.
            EXPECT_NEAR(run.meanRatioAfterSettling, 1.0 + mismatch, 2e-5);
        }
    }
}

}  // namespace
