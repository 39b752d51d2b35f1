#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/audio_output.h"

namespace {

// A core making video frames of sound at its nominal rate times (1 + mismatch) against a device
// pulling one period every period of the device clock, on one simulated time line.
struct ClockRun {
    std::uint64_t pushed = 0;
    std::uint64_t stored = 0;
    std::uint32_t underrunsAfterSettling = 0;
    double meanRatioAfterSettling = 0;
};

ClockRun RunClocks(AudioOutput& output, std::uint32_t rate, double mismatch, double seconds,
                   double settleSeconds) {
    output.Reset(rate);
    const double videoPeriod = 1.0 / 60.0;
    const double producerRate = rate * (1.0 + mismatch);
    const std::uint32_t period = output.PeriodFrames();
    const double devicePeriod = static_cast<double>(period) / rate;
    std::vector<std::int16_t> in(static_cast<std::size_t>(producerRate) * 2, 1000);
    std::vector<std::int16_t> out(period * 2);
    ClockRun run;
    double produced = 0;  // frames owed to the producer by its clock, fractional
    double ratioSum = 0;
    std::uint64_t ratioCount = 0;
    std::uint32_t underrunsAtSettle = 0;
    bool settled = false;
    double nextVideo = 0, nextDevice = 0;
    while (nextVideo < seconds || nextDevice < seconds) {
        if (nextVideo <= nextDevice) {
            produced += producerRate * videoPeriod;
            const auto n = static_cast<std::uint64_t>(produced);
            produced -= static_cast<double>(n);
            const std::uint64_t before = output.WritePos();
            output.Push(in.data(), n);
            run.pushed += settled ? n : 0;
            run.stored += settled ? output.WritePos() - before : 0;
            nextVideo += videoPeriod;
        } else {
            output.Pull(out.data(), period);
            if (!settled && nextDevice >= settleSeconds) {
                settled = true;
                underrunsAtSettle = output.UnderrunCount();
            }
            if (settled) {
                ratioSum += output.ReadRatio();
                ++ratioCount;
            }
            nextDevice += devicePeriod;
        }
    }
    run.underrunsAfterSettling = output.UnderrunCount() - underrunsAtSettle;
    run.meanRatioAfterSettling = ratioSum / static_cast<double>(ratioCount);
    return run;
}

TEST(AudioClock, RateControlAbsorbsClockMismatch) {
    const double mismatches[] = {-0.006, -0.003, -0.0005, 0.0, 0.002, 0.006};
    for (std::uint32_t rate : {32040u, 48000u}) {
        for (double mismatch : mismatches) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, mismatch " << mismatch);
            AudioOutput output;
            const ClockRun run = RunClocks(output, rate, mismatch, 600.0, 120.0);
            EXPECT_EQ(run.underrunsAfterSettling, 0u);
            EXPECT_EQ(run.stored, run.pushed);
            // The device consumes what the core makes: the read ratio is the clock ratio.
            EXPECT_NEAR(run.meanRatioAfterSettling, 1.0 + mismatch, 2e-5);
        }
    }
}

}  // namespace
