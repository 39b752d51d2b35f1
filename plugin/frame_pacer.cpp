#include "plugin/frame_pacer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plugin {

namespace {

constexpr double kInt32Max = static_cast<double>(std::numeric_limits<std::int32_t>::max());

// Caller guarantees value >= 0 and not NaN.
std::int32_t SaturateToInt32(double value) noexcept {
    return value >= kInt32Max ? std::numeric_limits<std::int32_t>::max()
                              : static_cast<std::int32_t>(value);
}

void CountSample(std::int32_t& samples) noexcept {
    // Only the first few dozen samples matter; a months-long session must not overflow.
    if (samples < std::numeric_limits<std::int32_t>::max()) ++samples;
}

}  // namespace

std::int32_t FramePacer::FramesToRun(double dtSeconds, double fps, double speedFactor) noexcept {
    if (!(dtSeconds > 0.0)) return 1;
    const double dt = std::min(dtSeconds, kPacerMaxInterval);
    const double period = 1.0 / fps;
    // A rate without a usable frame period (not a number, zero, negative, infinite) would poison
    // the accumulator; nothing runs until the rate is valid again.
    if (!(period > 0.0) || !std::isfinite(period)) return 0;
    const double speed = std::isfinite(speedFactor) && speedFactor >= 0.0 ? speedFactor : 0.0;

    if (samples < kPacerWarmupSamples) {
        WarmUp(dt);
        return RunAccumulator(dt, period, speed);
    }

    if (!TakeInterval(dt) && ++leftOutRun >= kPacerMaxLeftOutRun) {
        // Without this a burst of calls would leave the estimate so short that every ordinary
        // interval after it counts as a stall, and the game would freeze for good.
        Reset();
        WarmUp(dt);
        return RunAccumulator(dt, period, speed);
    }
    if (std::fabs(speed - 1.0) < kPacerSpeedTolerance && samples >= kPacerLockMinSamples) {
        double num = 1.0;
        double den = 1.0;
        if (TryLock(period, num, den)) {
            ratioNum = SaturateToInt32(num);
            ratioDen = SaturateToInt32(den);
            locked = true;
            accumulator = 0.0;
            return RunLocked(dt);
        }
    }
    return RunAccumulator(dt, period, speed);
}

void FramePacer::WarmUp(double dt) noexcept {
    hostInterval = samples == 0 ? dt : hostInterval + (dt - hostInterval) * kPacerWarmupGain;
    CountSample(samples);
}

bool FramePacer::TakeInterval(double dt) noexcept {
    const double k = std::max(std::round(dt / hostInterval), 1.0);
    // Longer intervals are host stalls and would skew the estimate.
    if (!(k <= kPacerMaxTicks)) return false;
    leftOutRun = 0;
    const std::size_t slot = static_cast<std::size_t>(ringIndex);
    if (ringCount == kPacerRingSize) {
        sumIntervals -= intervals[slot];
        sumTicks -= ticks[slot];
    } else {
        ringCount += 1;
    }
    intervals[slot] = dt;
    ticks[slot] = k;
    sumIntervals += dt;
    sumTicks += k;
    ringIndex = (ringIndex + 1) % kPacerRingSize;
    hostInterval = sumIntervals / sumTicks;
    CountSample(samples);
    return true;
}

bool FramePacer::TryLock(double period, double& num, double& den) const noexcept {
    const double e = hostInterval / period;
    const double g = std::round(e);
    const double h = e > 0.0 ? std::round(1.0 / e) : 0.0;
    const double tol = locked ? kPacerLockTolerances.stay : kPacerLockTolerances.enter;
    if (g > 0.0 && std::fabs(e - g) / g < tol) {
        num = g;
        den = 1.0;
        return true;
    }
    if (h >= 2.0 && std::fabs(1.0 / e - h) / h < tol) {
        num = 1.0;
        den = h;
        return true;
    }
    return false;
}

std::int32_t FramePacer::RunLocked(double dt) noexcept {
    const double ticksCovered =
        std::clamp(std::round(dt / hostInterval), 1.0, static_cast<double>(kPacerMaxTicks));
    const std::int64_t m = static_cast<std::int64_t>(ticksCovered);
    if (ratioDen == 1) {
        return SaturateToInt32(static_cast<double>(m * ratioNum));
    }
    const std::int64_t t = m + phase;
    phase = static_cast<std::int32_t>(t % ratioDen);
    return static_cast<std::int32_t>(t / ratioDen);
}

std::int32_t FramePacer::RunAccumulator(double dt, double period, double speed) noexcept {
    locked = false;
    accumulator = dt * speed + accumulator;
    if (accumulator < period) return 0;
    accumulator = accumulator - period;
    std::int32_t count = 1;
    while (count < 3 && accumulator >= period) {
        accumulator = accumulator - period;
        ++count;
    }
    if (count == 3 && accumulator >= period) {
        // Time beyond four frames is dropped so a stall never makes the game race.
        accumulator = 0.0;
        return kPacerMaxTicks;
    }
    return count;
}

void FramePacer::Reset() noexcept {
    ringIndex = 0;
    ringCount = 0;
    sumIntervals = 0.0;
    sumTicks = 0.0;
    hostInterval = 0.0;
    samples = 0;
    locked = false;
    phase = 0;
    accumulator = 0.0;
    leftOutRun = 0;
}

}  // namespace plugin
