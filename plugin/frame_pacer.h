#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace plugin {

inline constexpr double kPacerMaxInterval = 0.25;
inline constexpr std::int32_t kPacerWarmupSamples = 10;
inline constexpr double kPacerWarmupGain = 0.3;
inline constexpr std::size_t kPacerRingSize = 300;
inline constexpr std::int32_t kPacerMaxTicks = 4;
inline constexpr std::int32_t kPacerLockMinSamples = 60;
inline constexpr double kPacerSpeedTolerance = 0.02;
// This many intervals in a row too long for the estimate mean the estimate no longer describes the
// host (a burst of render calls shrank it): the pacer starts over with a new warm-up.
inline constexpr std::int32_t kPacerMaxLeftOutRun = 10;

struct PacerLockTolerances {
    double enter;  // relative ratio error allowed to lock
    double stay;   // relative ratio error allowed while already locked
};
inline constexpr PacerLockTolerances kPacerLockTolerances{0.004, 0.006};

// Decides how many core frames each host render call runs. Estimates the host's frame period
// from the intervals between calls and, at normal speed, locks to a whole-number ratio of core
// frames to host ticks; otherwise pays out frames from a time accumulator.
struct FramePacer {
    std::array<double, kPacerRingSize> intervals{};
    std::array<double, kPacerRingSize> ticks{};
    std::uint64_t ringIndex = 0;
    std::uint64_t ringCount = 0;
    double sumIntervals = 0.0;
    double sumTicks = 0.0;
    double hostInterval = 0.0;
    std::int32_t samples = 0;
    bool locked = false;
    std::int32_t ratioNum = 1;
    std::int32_t ratioDen = 1;
    std::int32_t phase = 0;
    double accumulator = 0.0;
    std::int32_t leftOutRun = 0;  // intervals left out of the estimate since the last one taken

    // dtSeconds <= 0 (or not a number) resynchronises: one frame, no state change.
    // A speed factor that is not a finite number >= 0 counts as 0.
    std::int32_t FramesToRun(double dtSeconds, double fps, double speedFactor) noexcept;
    void Reset() noexcept;

  private:
    void WarmUp(double dt) noexcept;
    // False when the interval was left out of the estimate.
    bool TakeInterval(double dt) noexcept;
    bool TryLock(double period, double& num, double& den) const noexcept;
    std::int32_t RunLocked(double dt) noexcept;
    std::int32_t RunAccumulator(double dt, double period, double speed) noexcept;
};

}  // namespace plugin
