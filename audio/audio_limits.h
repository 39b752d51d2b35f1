#pragma once

#include <cstdint>

namespace audio {

inline constexpr std::uint32_t kFallbackSampleRate = 32040;
inline constexpr std::uint32_t kMaxFillDivisor = 6;
inline constexpr std::uint32_t kStartThresholdDivisor = 20;
inline constexpr std::uint32_t kTargetFillDivisor = 15;
// About 5 ms per device callback: at 10 ms the fill that holds a clock 0.6 % slow (a quarter of
// the target) is too shallow for a video frame's burst of sound plus one callback.
inline constexpr std::uint32_t kPeriodDivisor = 200;
inline constexpr std::uint32_t kMaxPeriodFrames = 2048;

// The ring limits for one sample rate, in frames.
struct AudioLimits {
    std::uint64_t maxFill;
    std::uint64_t startThreshold;
    std::uint64_t targetFill;
    std::uint32_t periodFrames;
};

// Frames per device callback at `sampleRate`: about 5 ms, at least 1, at most kMaxPeriodFrames.
std::uint32_t AudioPeriodFrames(std::uint32_t sampleRate) noexcept;

// rate/6, rate/20, rate/15; scaled down together when rate/6 outgrows `ringFrames`, and floored
// so that the start threshold can always play one whole period.
AudioLimits AudioLimitsForRate(std::uint32_t sampleRate, std::uint64_t ringFrames) noexcept;

}  // namespace audio
