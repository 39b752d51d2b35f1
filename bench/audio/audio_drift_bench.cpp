// One simulated hour of a core's sound against a device clock that runs apart from it: prints
// the underruns after settling and the fill the device meets, in frames and in milliseconds,
// beside the target fill. The measured mean fill is the latency the sound really has.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "audio/audio_output.h"
#include "tests/support/audio_clock_drift.h"

using audio::AudioLimits;
using audio::AudioLimitsForRate;
using audio::AudioOutput;
using audio::kAudioRingFrames;

namespace {

// Totals for one run. lowestFill starts at the largest value so the first sample replaces it.
struct Figures {
    std::uint32_t underruns = 0;
    // Frames Push refused because the ring was at maxFill, counted as asked minus stored.
    std::uint64_t dropped = 0;
    double meanFill = 0;
    std::uint64_t lowestFill = ~0ull;
    std::uint64_t highestFill = 0;
};

// Runs the clock-drift simulation with two hooks: one counts what Push dropped, the other samples
// the fill before each device pull. mismatch is a fraction, printed below as a percentage.
Figures Simulate(std::uint32_t rate, double mismatch, double seconds, double settleSeconds) {
    AudioOutput output;
    Figures f;
    double fillSum = 0;
    std::uint64_t samples = 0;
    ClockDriftHooks hooks;
    hooks.pushed = [&](std::uint64_t asked, std::uint64_t stored) { f.dropped += asked - stored; };
    hooks.beforePull = [&](const AudioOutput& o) {
        const std::uint64_t fill = o.WritePos() - o.ReadPos();
        fillSum += static_cast<double>(fill);
        ++samples;
        f.lowestFill = std::min(f.lowestFill, fill);
        f.highestFill = std::max(f.highestFill, fill);
    };
    // The underruns returned are those counted after settleSeconds, as the header line states.
    f.underruns = SimulateClockDrift(output, rate, mismatch, seconds, settleSeconds, hooks);
    f.meanFill = fillSum / static_cast<double>(samples);
    return f;
}

}  // namespace

int main() {
    const double hour = 3600.0, settle = 60.0;
    std::printf(
        "one simulated hour per row, figures after %.0f s of settling; fills in frames, "
        "measured before each device pull\n",
        settle);
    std::printf("%8s %9s %7s %9s %7s %8s %8s %8s %8s %10s %10s %7s\n", "rate", "mismatch", "period",
                "underruns", "dropped", "target", "mean", "lowest", "highest", "target ms",
                "mean ms", "off");
    for (std::uint32_t rate : {32040u, 44100u, 48000u}) {
        for (double mismatch : {-0.005, 0.0, 0.005}) {
            // The limits are computed here only to print the target and the period beside the
            // measured fill.
            const AudioLimits limits = AudioLimitsForRate(rate, kAudioRingFrames);
            const Figures f = Simulate(rate, mismatch, hour, settle);
            const double target = static_cast<double>(limits.targetFill);
            // Milliseconds are frames*1000/rate, so a target of 3200 at 48000 Hz is 66.7 ms. The
            // "off" column is the mean fill's deviation from the target, in percent.
            std::printf(
                "%8u %+8.2f%% %7u %9u %7llu %8llu %8.1f %8llu %8llu %10.1f %10.1f %+6.1f%%\n", rate,
                mismatch * 100, limits.periodFrames, f.underruns,
                static_cast<unsigned long long>(f.dropped),
                static_cast<unsigned long long>(limits.targetFill), f.meanFill,
                static_cast<unsigned long long>(f.lowestFill),
                static_cast<unsigned long long>(f.highestFill), 1000.0 * target / rate,
                1000.0 * f.meanFill / rate, 100.0 * (f.meanFill - target) / target);
        }
    }
    return 0;
}
