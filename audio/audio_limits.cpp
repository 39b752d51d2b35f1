#include "audio/audio_limits.h"

#include <algorithm>

namespace audio {

std::uint32_t AudioPeriodFrames(std::uint32_t sampleRate) noexcept {
    return std::clamp<std::uint32_t>(sampleRate / kPeriodDivisor, 1, kMaxPeriodFrames);
}

AudioLimits AudioLimitsForRate(std::uint32_t sampleRate, std::uint64_t ringFrames) noexcept {
    AudioLimits limits{sampleRate / kMaxFillDivisor, sampleRate / kStartThresholdDivisor,
                       sampleRate / kTargetFillDivisor, AudioPeriodFrames(sampleRate)};
    if (limits.maxFill > ringFrames) {
        // Keep the three in proportion so that playback can still start below the cap.
        limits.startThreshold = limits.startThreshold * ringFrames / limits.maxFill;
        limits.targetFill = limits.targetFill * ringFrames / limits.maxFill;
        limits.maxFill = ringFrames;
    }
    // A whole period needs one frame beyond it to interpolate into.
    const std::uint64_t floor = std::min<std::uint64_t>(limits.periodFrames + 1ull, ringFrames);
    limits.maxFill = std::max(limits.maxFill, floor);
    limits.startThreshold = std::max(limits.startThreshold, floor);
    limits.targetFill = std::max(limits.targetFill, floor);
    return limits;
}

}  // namespace audio
