// One simulated hour of a core's sound against a device clock that runs apart from it: prints
// the underruns after settling, the fill the device meets against the target, and the latency.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "audio/audio_output.h"

namespace {

struct Figures {
    std::uint32_t underruns = 0;
    std::uint64_t dropped = 0;
    double meanFill = 0;
    std::uint64_t lowestFill = ~0ull;
    std::uint64_t highestFill = 0;
};

Figures Simulate(std::uint32_t rate, double mismatch, double seconds, double settleSeconds) {
    AudioOutput output;
    output.Reset(rate);
    const double videoPeriod = 1.0 / 60.0;
    const double producerRate = rate * (1.0 + mismatch);
    const std::uint32_t period = output.PeriodFrames();
    const double devicePeriod = static_cast<double>(period) / rate;
    std::vector<std::int16_t> in(static_cast<std::size_t>(producerRate) * 2, 1000);
    std::vector<std::int16_t> out(period * 2);
    Figures f;
    double owed = 0, nextVideo = 0, nextDevice = 0, fillSum = 0;
    std::uint64_t samples = 0;
    std::uint32_t underrunsAtSettle = 0;
    bool settled = false;
    while (nextVideo < seconds || nextDevice < seconds) {
        if (nextVideo <= nextDevice) {
            owed += producerRate * videoPeriod;
            const auto n = static_cast<std::uint64_t>(owed);
            owed -= static_cast<double>(n);
            const std::uint64_t before = output.WritePos();
            output.Push(in.data(), n);
            if (settled) f.dropped += n - (output.WritePos() - before);
            nextVideo += videoPeriod;
        } else {
            if (!settled && nextDevice >= settleSeconds) {
                settled = true;
                underrunsAtSettle = output.UnderrunCount();
            }
            if (settled) {
                const std::uint64_t fill = output.WritePos() - output.ReadPos();
                fillSum += static_cast<double>(fill);
                ++samples;
                f.lowestFill = std::min(f.lowestFill, fill);
                f.highestFill = std::max(f.highestFill, fill);
            }
            output.Pull(out.data(), period);
            nextDevice += devicePeriod;
        }
    }
    f.underruns = output.UnderrunCount() - underrunsAtSettle;
    f.meanFill = fillSum / static_cast<double>(samples);
    return f;
}

}  // namespace

int main() {
    const double hour = 3600.0, settle = 60.0;
    std::printf("one simulated hour per row, figures after %.0f s of settling; fills in frames\n",
                settle);
    std::printf("%8s %9s %7s %9s %7s %10s %8s %8s %11s %11s\n", "rate", "mismatch", "period",
                "underruns", "dropped", "target", "mean", "lowest", "highest", "latency ms");
    for (std::uint32_t rate : {32040u, 44100u, 48000u}) {
        for (double mismatch : {-0.005, 0.0, 0.005}) {
            const AudioLimits limits = AudioLimitsForRate(rate, kAudioRingFrames);
            const Figures f = Simulate(rate, mismatch, hour, settle);
            std::printf("%8u %+8.2f%% %7u %9u %7llu %10llu %8.1f %8llu %11llu %11.1f\n", rate,
                        mismatch * 100, limits.periodFrames, f.underruns,
                        static_cast<unsigned long long>(f.dropped),
                        static_cast<unsigned long long>(limits.targetFill), f.meanFill,
                        static_cast<unsigned long long>(f.lowestFill),
                        static_cast<unsigned long long>(f.highestFill),
                        1000.0 * static_cast<double>(limits.targetFill) / rate);
        }
    }
    return 0;
}
