#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "audio/audio_limits.h"

namespace plugin {

// Host values are floats; an option is value + 0.5 in single precision, truncated toward zero.
// Not a number gives 0; values beyond the int range give INT_MIN or INT_MAX.
inline int OptionIndex(float value) noexcept {
    const float shifted = value + 0.5f;
    if (std::isnan(shifted)) return 0;
    if (shifted >= 2147483648.0f) return std::numeric_limits<int>::max();
    if (shifted < -2147483648.0f) return std::numeric_limits<int>::min();
    return static_cast<int>(shifted);
}

// The core's sample rate rounded to whole hertz; rates of 1000 or less (or not a number) fall
// back to 32040, rates beyond the 32-bit range give UINT32_MAX.
inline std::uint32_t RoundSampleRate(double rate) noexcept {
    if (!(rate > 1000.0)) return audio::kFallbackSampleRate;
    const double shifted = rate + 0.5;
    if (shifted >= 4294967296.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(shifted);
}

}  // namespace plugin
