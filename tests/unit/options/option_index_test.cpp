/*
 * Checks OptionIndex, which rounds a float option value to an int index, and RoundSampleRate,
 * which rounds a sample rate to an unsigned rate, on ordinary, boundary, out-of-range and NaN
 * inputs.
 */
#include "plugin/option_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using plugin::OptionIndex;
using plugin::RoundSampleRate;

namespace {

TEST(OptionIndex, RoundsHalfUpInSinglePrecisionAndSaturates) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    // Values beyond the int range, infinities included, clamp to its ends, and NaN gives 0.
    // 2147483520 is the largest float below 2^31 and converts exactly.
    const struct {
        float value;
        int index;
    } cases[] = {
        {0.0f, 0},
        {0.49f, 0},
        {0.5f, 1},
        // 0.5 - 2^-25 plus 0.5 rounds to 1 in single precision (double would give 0).
        {std::nextafter(0.5f, 0.0f), 1},
        {1.49f, 1},
        {2.0f, 2},
        {7.6f, 8},
        // Truncation toward zero: -0.6 + 0.5 = -0.1 gives 0, -1.6 + 0.5 = -1.1 gives -1.
        {-0.6f, 0},
        {-1.5f, -1},
        {-1.6f, -1},
        {2147483520.0f, 2147483520},
        {2147483648.0f, kMax},
        {3e9f, kMax},
        {kInf, kMax},
        {-2147483648.0f, kMin},
        {-3e9f, kMin},
        {-kInf, kMin},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OptionIndex(c.value), c.index) << c.value;
    }
}

TEST(RoundSampleRate, RoundsRatesAboveOneThousand) {
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    // Rates up to 1000, negatives, minus infinity and NaN give 32040. Rates above 1000 round half
    // up, and from 4294967294.5 on they clamp to the uint32 maximum.
    const struct {
        double rate;
        std::uint32_t rounded;
    } cases[] = {
        {0.0, 32040},
        {-48000.0, 32040},
        {1000.0, 32040},
        {std::nextafter(1000.0, 2000.0), 1000},
        {32040.4, 32040},
        {32040.5, 32041},
        {44100.0, 44100},
        {48000.5, 48001},
        {4294967294.4, 4294967294u},
        {4294967294.5, kMax},
        {4294967295.5, kMax},
        {1e300, kMax},
        {std::numeric_limits<double>::infinity(), kMax},
        {-std::numeric_limits<double>::infinity(), 32040},
        {std::numeric_limits<double>::quiet_NaN(), 32040},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoundSampleRate(c.rate), c.rounded) << c.rate;
    }
}

}  // namespace
