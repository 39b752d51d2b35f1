/*
 * Checks that platform::NowNs never runs backwards, and that a ManualClock installed with
 * SetClockForTesting serves NowNs until nullptr puts the steady clock back.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

TEST(Clock, TheSteadyClockNeverGoesBack) {
    std::int64_t previous = platform::NowNs();
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t now = platform::NowNs();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(Clock, AnInstalledClockIsTheProcessClockUntilRemoved) {
    platform::ManualClock manual(5'000);
    platform::SetClockForTesting(&manual);
    EXPECT_EQ(platform::NowNs(), 5'000);
    manual.Advance(250);
    EXPECT_EQ(platform::NowNs(), 5'250);
    platform::SetClockForTesting(nullptr);
    // This is read after the manual clock is removed, so the restored process clock must not be
    // behind this direct steady-clock reading.
    const std::int64_t before = platform::SteadyClock().NowNs();
    EXPECT_GE(platform::NowNs(), before);
}

}  // namespace
