#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "audio/audio_output.h"

// What a drift run reports once it has settled.
struct ClockDriftHooks {
    std::function<void(std::uint64_t asked, std::uint64_t stored)> pushed;
    std::function<void(const audio::AudioOutput&)> beforePull;
    std::function<void(const audio::AudioOutput&)> afterPull;
};

// A core making video frames of sound at its nominal rate times (1 + mismatch) against a device
// pulling one period every period of the device clock, on one simulated time line. Returns the
// underruns after settling; the hooks are called only after settling.
inline std::uint32_t SimulateClockDrift(audio::AudioOutput& output, std::uint32_t rate,
                                        double mismatch, double seconds, double settleSeconds,
                                        const ClockDriftHooks& hooks) {
    output.Reset(rate);
    const double videoPeriod = 1.0 / 60.0;
    const double producerRate = rate * (1.0 + mismatch);
    const std::uint32_t period = output.PeriodFrames();
    const double devicePeriod = static_cast<double>(period) / rate;
    std::vector<std::int16_t> in(static_cast<std::size_t>(producerRate) * 2, 1000);
    std::vector<std::int16_t> out(static_cast<std::size_t>(period) * 2);
    double owed = 0;  // frames owed to the producer by its clock, fractional
    double nextVideo = 0, nextDevice = 0;
    std::uint32_t underrunsAtSettle = 0;
    bool settled = false;
    while (nextVideo < seconds || nextDevice < seconds) {
        if (nextVideo <= nextDevice) {
            owed += producerRate * videoPeriod;
            const auto n = static_cast<std::uint64_t>(owed);
            owed -= static_cast<double>(n);
            const std::uint64_t before = output.WritePos();
            output.Push(in.data(), n);
            if (settled && hooks.pushed) hooks.pushed(n, output.WritePos() - before);
            nextVideo += videoPeriod;
        } else {
            if (!settled && nextDevice >= settleSeconds) {
                settled = true;
                underrunsAtSettle = output.UnderrunCount();
            }
            if (settled && hooks.beforePull) hooks.beforePull(output);
            output.Pull(out.data(), period);
            if (settled && hooks.afterPull) hooks.afterPull(output);
            nextDevice += devicePeriod;
        }
    }
    return output.UnderrunCount() - underrunsAtSettle;
}
