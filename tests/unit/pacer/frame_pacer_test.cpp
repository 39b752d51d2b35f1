/*
 * Tests FramePacer::FramesToRun, which turns each host interval, core frame rate and speed into a
 * count of core frames to run. A new interval first feeds a warm-up average and then a ring of
 * recent intervals with their tick counts. From that host estimate the pacer either locks to a
 * small num:den ratio with a phase counter, or falls back to an accumulator that pays whole
 * frames. Tests read and write the public fields directly and compare whole states with
 * ExpectSameState. Most tests build their state by calling FramesToRun many times through Drive or
 * LockedAt60Hz, so the outcome depends on the order of calls.
 */
#include "plugin/frame_pacer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using plugin::FramePacer;
using plugin::kPacerLockMinSamples;
using plugin::kPacerMaxInterval;
using plugin::kPacerWarmupGain;
using plugin::kPacerWarmupSamples;

namespace {

// A core rate just above 60 that still locks 1:1 to a 60 Hz or 59.94 Hz host, as the steady-host
// cases show.
constexpr double kNtscFps = 60.0988;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Compares each listed field, ring arrays included, so a test can prove a call left the pacer
// exactly as it was; EXPECT_EQ on doubles demands exact equality, not nearness.
void ExpectSameState(const FramePacer& a, const FramePacer& b) {
    EXPECT_EQ(a.intervals, b.intervals);
    EXPECT_EQ(a.ticks, b.ticks);
    EXPECT_EQ(a.ringIndex, b.ringIndex);
    EXPECT_EQ(a.ringCount, b.ringCount);
    EXPECT_EQ(a.sumIntervals, b.sumIntervals);
    EXPECT_EQ(a.sumTicks, b.sumTicks);
    EXPECT_EQ(a.hostInterval, b.hostInterval);
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_EQ(a.locked, b.locked);
    EXPECT_EQ(a.ratioNum, b.ratioNum);
    EXPECT_EQ(a.ratioDen, b.ratioDen);
    EXPECT_EQ(a.phase, b.phase);
    EXPECT_EQ(a.accumulator, b.accumulator);
    EXPECT_EQ(a.leftOutRun, b.leftOutRun);
}

// Calls FramesToRun `calls` times with the same interval, rate and speed, and returns each frame
// count in call order; the pacer is changed in place.
std::vector<int> Drive(FramePacer& pacer, double dt, int calls, double fps, double speed = 1.0) {
    std::vector<int> frames;
    frames.reserve(static_cast<std::size_t>(calls));
    for (int i = 0; i < calls; ++i) frames.push_back(pacer.FramesToRun(dt, fps, speed));
    return frames;
}

// 120 calls of 1/60 s with the NTSC-like rate are enough to lock at 1:1; it is returned by value,
// so each test gets its own copy of the locked state.
FramePacer LockedAt60Hz() {
    FramePacer pacer;
    Drive(pacer, 1.0 / 60.0, 120, kNtscFps);
    EXPECT_TRUE(pacer.locked);
    return pacer;
}

// A default-constructed pacer and a reset one must match field for field, with a 1:1 ratio and
// empty sums.
TEST(FramePacer, StartsEmptyWithUnitRatio) {
    FramePacer fresh;
    FramePacer reset;
    reset.Reset();
    ExpectSameState(fresh, reset);
    EXPECT_EQ(fresh.ratioNum, 1);
    EXPECT_EQ(fresh.ratioDen, 1);
    EXPECT_EQ(fresh.sumTicks, 0.0);
}

// A zero, negative, infinite or NaN interval is treated as a resync: it returns one frame and
// leaves every field untouched, checked from a fresh, a locked and a mid-accumulation state.
TEST(FramePacer, ResyncRunsOneFrameAndChangesNothing) {
    FramePacer accumulating;
    // At 50 Hz a 60 fps core never locks, so after 100 calls the accumulator holds a nonzero
    // remainder that the resync must preserve.
    Drive(accumulating, 1.0 / 50.0, 100, kNtscFps);
    ASSERT_FALSE(accumulating.locked);
    ASSERT_GT(accumulating.accumulator, 0.0);
    const FramePacer states[] = {FramePacer{}, LockedAt60Hz(), accumulating};
    for (const FramePacer& before : states) {
        for (double dt : {0.0, -0.0, -1.0, -kInf, kNaN}) {
            SCOPED_TRACE(dt);
            FramePacer pacer = before;
            EXPECT_EQ(pacer.FramesToRun(dt, kNtscFps, 1.0), 1);
            ExpectSameState(pacer, before);
        }
    }
}

// One steady host rate, plus the ratio and frame pattern it must settle on.
struct HostCase {
    double hostHz;
    double fps;
    std::int32_t num;  // 0: never locks
    std::int32_t den;
    std::vector<int> steady;  // repeating frame counts from the locking call on
};

// Each host either locks at exactly the kPacerLockMinSamples-th timed call, with the expected
// ratio and repeating pattern, or never locks and runs the floor or ceiling of fps/hostHz frames
// per call.
TEST(FramePacer, SteadyHostsLockOrAccumulate) {
    const HostCase cases[] = {
        {60.0, kNtscFps, 1, 1, {1}}, {59.94, kNtscFps, 1, 1, {1}}, {60.0, 60.0, 1, 1, {1}},
        {30.0, 60.0, 2, 1, {2}},     {120.0, 60.0, 1, 2, {0, 1}},  {50.0, 60.0, 0, 0, {}},
        {144.0, 60.0, 0, 0, {}},     {75.0, 60.0, 0, 0, {}},       {60.0, 50.007, 0, 0, {}},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hostHz << " Hz host, " << c.fps << " fps core");
        FramePacer pacer;
        // The first call has a zero interval and is a resync, so timed calls are numbered from 1.
        ASSERT_EQ(pacer.FramesToRun(0.0, c.fps, 1.0), 1);
        const double dt = 1.0 / c.hostHz;
        const int calls = 900;
        long total = 0;
        for (int call = 1; call <= calls; ++call) {
            const int frames = pacer.FramesToRun(dt, c.fps, 1.0);
            total += frames;
            if (c.num == 0) {
                ASSERT_FALSE(pacer.locked) << "call " << call;
                // For example, a 50 Hz host and a 60 fps core give 1.2 frames per call, so each
                // call must run 1 or 2.
                const double perCall = c.fps / c.hostHz;
                ASSERT_GE(frames, static_cast<int>(std::floor(perCall)));
                ASSERT_LE(frames, static_cast<int>(std::ceil(perCall)));
                continue;
            }
            // The earliest lock is the 60th interval that entered the estimate.
            ASSERT_EQ(pacer.locked, call >= kPacerLockMinSamples) << "call " << call;
            // Only ratios with whole frames per tick are checked before the lock, because the
            // position in a longer pattern such as {0, 1} is counted from the locking call on.
            if (call < kPacerLockMinSamples && c.den == 1) {
                // Before the lock the accumulator already gives the same whole frames.
                ASSERT_EQ(frames, c.steady[0]) << "call " << call;
            }
            if (call >= kPacerLockMinSamples) {
                // Index 0 is the locking call, so at 120 Hz the locking call runs 0 frames and the
                // next one runs 1.
                const auto index = static_cast<std::size_t>(call - kPacerLockMinSamples);
                ASSERT_EQ(frames, c.steady[index % c.steady.size()]) << "call " << call;
                ASSERT_EQ(pacer.ratioNum, c.num);
                ASSERT_EQ(pacer.ratioDen, c.den);
            }
        }
        // For example, 900 calls at 50 Hz span 18 s, so a 60 fps core must total within one frame
        // of 1080.
        if (c.num == 0) {
            // Unlocked, the accumulator loses no time: frames track the elapsed game time.
            EXPECT_NEAR(static_cast<double>(total), calls * dt * c.fps, 1.0);
        }
    }
}

// Speeds within about 1.9% of normal still lock, while 2% off or more never does. Unlocked, the
// 600 calls of 1/60 s span 10 s, so the total must be within one frame of 10 s of game time at
// that speed.
TEST(FramePacer, LocksOnlyNearNormalSpeed) {
    const struct {
        double speed;
        bool locks;
    } cases[] = {{1.0, true},   {1.019, true}, {0.981, true},
                 {1.02, false}, {1.03, false}, {0.5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        FramePacer pacer;
        bool everLocked = false;
        long total = 0;
        for (int call = 0; call < 600; ++call) {
            total += pacer.FramesToRun(1.0 / 60.0, kNtscFps, c.speed);
            everLocked = everLocked || pacer.locked;
        }
        EXPECT_EQ(everLocked, c.locks);
        if (!c.locks) {
            EXPECT_NEAR(static_cast<double>(total), 10.0 * kNtscFps * c.speed, 1.0);
        }
    }
}

// Jitter is added to timestamps, not to intervals, so errors never pile up. Even so, each interval
// can be up to 2 ms off its 16.7 ms. Past call 400 the pacer must hold the lock and run one frame
// on every call.
TEST(FramePacer, JitteryHostStaysLocked) {
    FramePacer pacer;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> jitter(-0.001, 0.001);
    double previous = 0.0;
    for (int call = 1; call <= 3000; ++call) {
        const double now = call / 60.0 + jitter(rng);
        const int frames = pacer.FramesToRun(now - previous, kNtscFps, 1.0);
        previous = now;
        if (call > 400) {
            ASSERT_TRUE(pacer.locked) << "call " << call;
            ASSERT_EQ(frames, 1) << "call " << call;
        }
    }
}

// The lock has hysteresis. From unlocked, a 0.3% interval error locks but 0.401% does not, while a
// locked pacer survives 0.5% and drops at 0.7%. So the entry threshold lies between 0.3% and
// 0.401%, and the exit threshold between 0.5% and 0.7%.
TEST(FramePacer, EntersAtTighterToleranceThanItLeaves) {
    const struct {
        double error;
        bool lockedFirst;
        bool lockedAtEnd;
    } cases[] = {
        {0.003, false, true}, {0.00401, false, false}, {0.005, false, false},
        {0.005, true, true},  {0.007, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.error << (c.lockedFirst ? " after lock" : ""));
        FramePacer pacer;
        if (c.lockedFirst) {
            // 400 exact 60 Hz calls with a 60 fps core lock the pacer before the error is applied.
            Drive(pacer, 1.0 / 60.0, 400, 60.0);
            ASSERT_TRUE(pacer.locked);
        }
        bool unlocked = false;
        for (int call = 0; call < 600; ++call) {
            pacer.FramesToRun((1.0 + c.error) / 60.0, 60.0, 1.0);
            unlocked = unlocked || !pacer.locked;
        }
        EXPECT_EQ(pacer.locked, c.lockedAtEnd);
        // At a tolerated error, a locked pacer must not drop the lock for even one call.
        if (c.lockedFirst && c.lockedAtEnd) {
            EXPECT_FALSE(unlocked);
        }
    }
}

TEST(FramePacer, AccumulatorPaysWholeFramesUpToFour) {
    const double period = 1.0 / 60.0;
    const struct {
        double dt;
        double speed;
        int frames;
        double remainder;  // in frame periods
    } cases[] = {
        {0.5 * period, 1.0, 0, 0.5}, {1.5 * period, 1.0, 1, 0.5}, {2.5 * period, 1.0, 2, 0.5},
        {3.5 * period, 1.0, 3, 0.5}, {4.5 * period, 1.0, 4, 0.0}, {10.0, 1.0, 4, 0.0},
        {kInf, 1.0, 4, 0.0},         {1.5 * period, 2.0, 3, 0.0}, {period, 0.25, 0, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dt << " s at speed " << c.speed);
        FramePacer pacer;
        EXPECT_EQ(pacer.FramesToRun(c.dt, 60.0, c.speed), c.frames);
        EXPECT_NEAR(pacer.accumulator, c.remainder * period, 1e-12);
        // The estimate starts from the interval capped at kPacerMaxInterval, which applies even to
        // an infinite interval.
        EXPECT_EQ(pacer.hostInterval, std::min(c.dt, kPacerMaxInterval));
    }
}

// A 180 Hz host locks a 60 fps core at 1:3, and phase counts ticks toward the next frame; setting
// phase to 1 by hand fixes the starting point.
TEST(FramePacer, SkippedTicksAdvanceTheOneInNPhase) {
    FramePacer pacer;
    Drive(pacer, 1.0 / 180.0, 400, 60.0);
    ASSERT_EQ(pacer.ratioDen, 3);
    pacer.phase = 1;
    // Two ticks at once: 1 + 2 completes a core frame.
    EXPECT_EQ(pacer.FramesToRun(2.0 / 180.0, 60.0, 1.0), 1);
    EXPECT_EQ(pacer.phase, 0);
    // Four ticks from phase 0 make one whole cycle plus one tick: one frame, and phase 1.
    EXPECT_EQ(pacer.FramesToRun(4.0 / 180.0, 60.0, 1.0), 1);
    EXPECT_EQ(pacer.phase, 1);
    // From phase 1, single ticks reach 2, then 3 (a frame, back to 0), then 1, then 2.
    EXPECT_EQ(Drive(pacer, 1.0 / 180.0, 4, 60.0), (std::vector<int>{0, 1, 0, 0}));
}

// Intervals are measured in ticks of the estimate: 1.4 counts as 1 and 2.5 as 3, and up to four
// ticks are recorded and paid. Beyond four, the call still runs the four-frame cap, but the
// interval is left out of the estimate and only leftOutRun changes.
TEST(FramePacer, SkippedHostFramesWhileLocked) {
    // A 64 Hz host and core keep the estimate exact, so half ticks are true halves.
    const double tick = 1.0 / 64.0;
    FramePacer settled;
    Drive(settled, tick, 400, 64.0);
    ASSERT_TRUE(settled.locked);
    ASSERT_EQ(settled.hostInterval, tick);
    const struct {
        double hostFrames;
        int frames;
        double ticks;  // 0: left out of the estimate
    } cases[] = {{1.4, 1, 1.0}, {2.0, 2, 2.0}, {2.5, 3, 3.0}, {4.0, 4, 4.0},
                 {4.5, 4, 0.0}, {5.0, 4, 0.0}, {12.0, 4, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostFrames);
        FramePacer pacer = settled;
        EXPECT_EQ(pacer.FramesToRun(c.hostFrames * tick, 64.0, 1.0), c.frames);
        EXPECT_TRUE(pacer.locked);
        // A left-out interval must leave the state exactly as settled, apart from a run length of
        // one.
        if (c.ticks == 0.0) {
            FramePacer leftOut = settled;
            leftOut.leftOutRun = 1;
            ExpectSameState(pacer, leftOut);
        } else {
            // The tick count lands in the ring slot the settled pacer would write next, and the
            // sample count grows by one.
            EXPECT_EQ(pacer.ticks[settled.ringIndex], c.ticks);
            EXPECT_EQ(pacer.samples, settled.samples + 1);
        }
        // Counting ticks keeps the estimate at one host frame.
        if (c.ticks == c.hostFrames) {
            EXPECT_EQ(pacer.hostInterval, tick);
        }
        // After any of these, an ordinary tick still runs one frame under the lock.
        EXPECT_EQ(pacer.FramesToRun(tick, 64.0, 1.0), 1);
    }
}

// During warm-up the first interval becomes the estimate as it is, later ones blend in with gain
// kPacerWarmupGain, and no warm-up interval enters the ring.
TEST(FramePacer, WarmupAveragesTheFirstIntervals) {
    FramePacer pacer;
    // The first interval is exactly one frame period.
    EXPECT_EQ(pacer.FramesToRun(0.02, 50.0, 1.0), 1);
    EXPECT_EQ(pacer.hostInterval, 0.02);
    Drive(pacer, 0.01, kPacerWarmupSamples - 1, 50.0);
    // Each of the kPacerWarmupSamples - 1 blended 0.01 s intervals shrinks the 0.01 s excess by a
    // factor of 1 - gain, which gives 0.01 + 0.01(1 - g)^9.
    EXPECT_NEAR(pacer.hostInterval, 0.01 + 0.01 * std::pow(1.0 - kPacerWarmupGain, 9), 1e-15);
    EXPECT_EQ(pacer.samples, kPacerWarmupSamples);
    EXPECT_EQ(pacer.ringCount, 0u);
    EXPECT_EQ(pacer.sumTicks, 0.0);
    // The first interval after warm-up is the first ring entry, and the estimate switches to the
    // ring average, here exactly 0.01.
    pacer.FramesToRun(0.01, 50.0, 1.0);
    EXPECT_EQ(pacer.ringCount, 1u);
    EXPECT_EQ(pacer.hostInterval, 0.01);
}

// After warm-up and 300 more calls, the ring holds 300 entries and its index has wrapped to 0, so
// it keeps the latest 300. Each new interval replaces the oldest one in both sums.
TEST(FramePacer, RingKeepsTheLatestIntervals) {
    // Binary fractions keep the running sums exact.
    const double a = 1.0 / 64.0;
    const double b = 1.0 / 64.0 + 1.0 / 2048.0;
    FramePacer pacer;
    Drive(pacer, a, kPacerWarmupSamples + 300, 60.0);
    EXPECT_EQ(pacer.ringCount, 300u);
    EXPECT_EQ(pacer.ringIndex, 0u);
    EXPECT_EQ(pacer.sumIntervals, 300 * a);
    pacer.FramesToRun(b, 60.0, 1.0);
    EXPECT_EQ(pacer.ringCount, 300u);
    EXPECT_EQ(pacer.ringIndex, 1u);
    EXPECT_EQ(pacer.sumIntervals, 299 * a + b);
    // Each entry is one tick, so the tick sum stays at 300 while the interval sum shifts.
    EXPECT_EQ(pacer.sumTicks, 300.0);
    Drive(pacer, b, 299, 60.0);
    EXPECT_EQ(pacer.sumIntervals, 300 * b);
    EXPECT_EQ(pacer.hostInterval, b);
    // samples counts warm-up intervals as well as ring entries.
    EXPECT_EQ(pacer.samples, kPacerWarmupSamples + 600);
}

// 201 ticks at 180 Hz lock at 1:3, then three 0.2 s stalls are left out, leaving a nonzero phase
// and a run of 3. Reset clears the lock, samples and the run but keeps the 1:3 ratio. From then on
// the pacer must return and hold exactly what a fresh one does on a 120 Hz host.
TEST(FramePacer, ResetKeepsRatioAndActsAsNew) {
    FramePacer pacer;
    Drive(pacer, 1.0 / 180.0, 201, 60.0);
    Drive(pacer, 0.2, 3, 60.0);
    ASSERT_TRUE(pacer.locked);
    ASSERT_EQ(pacer.ratioDen, 3);
    ASSERT_NE(pacer.phase, 0);
    ASSERT_EQ(pacer.leftOutRun, 3);
    pacer.Reset();
    EXPECT_EQ(pacer.ratioNum, 1);
    EXPECT_EQ(pacer.ratioDen, 3);
    EXPECT_FALSE(pacer.locked);
    EXPECT_EQ(pacer.samples, 0);
    EXPECT_EQ(pacer.leftOutRun, 0);

    FramePacer fresh;
    EXPECT_EQ(Drive(pacer, 1.0 / 120.0, 400, 60.0), Drive(fresh, 1.0 / 120.0, 400, 60.0));
    ExpectSameState(pacer, fresh);
}

// A zero, negative or non-finite speed still lets a resync run one frame, but every timed call
// runs nothing, drops the lock and leaves the accumulator empty. The estimate survives, so one
// call at normal speed relocks.
TEST(FramePacer, UnusableSpeedRunsNothingAndRecovers) {
    for (double speed : {0.0, -1.0, -kInf, kInf, kNaN}) {
        SCOPED_TRACE(speed);
        FramePacer pacer = LockedAt60Hz();
        EXPECT_EQ(pacer.FramesToRun(0.0, kNtscFps, speed), 1);
        for (int call = 0; call < 300; ++call) {
            ASSERT_EQ(pacer.FramesToRun(1.0 / 60.0, kNtscFps, speed), 0);
            ASSERT_FALSE(pacer.locked);
        }
        EXPECT_EQ(pacer.accumulator, 0.0);
        EXPECT_EQ(pacer.FramesToRun(1.0 / 60.0, kNtscFps, 1.0), 1);
        EXPECT_TRUE(pacer.locked);
        // Off normal speed the accumulator takes over from empty.
        EXPECT_EQ(pacer.FramesToRun(1.0 / 60.0, kNtscFps, 1.5), 1);
        // Worked through: 1.5/60 s of game time is gained, one frame of 1/60.0988 s is paid, and
        // about 0.00836 s is kept.
        EXPECT_EQ(pacer.accumulator, 1.5 / 60.0 - 1.0 / kNtscFps);
    }
}

// A NaN, zero, negative, infinite or subnormal core rate makes a timed call run nothing and change
// nothing, while a resync still runs one frame.
TEST(FramePacer, UnusableRateRunsNothingAndChangesNothing) {
    for (double fps : {kNaN, 0.0, -0.0, -60.0, kInf, -kInf, 1e-320}) {
        SCOPED_TRACE(fps);
        FramePacer pacer = LockedAt60Hz();
        const FramePacer before = pacer;
        EXPECT_EQ(pacer.FramesToRun(1.0 / 60.0, fps, 1.0), 0);
        ExpectSameState(pacer, before);
        EXPECT_EQ(pacer.FramesToRun(0.0, fps, 1.0), 1);
    }
}

// An enormous rate saturates the count at the largest int32 instead of overflowing, and a tiny one
// runs 0. In both cases the lock holds, phase stays non-negative, and the next normal call runs
// one frame.
TEST(FramePacer, ExtremeRatesSaturate) {
    const struct {
        double fps;
        std::int32_t frames;
    } cases[] = {{1e300, std::numeric_limits<std::int32_t>::max()}, {1e-300, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps);
        FramePacer pacer = LockedAt60Hz();
        EXPECT_EQ(pacer.FramesToRun(1.0 / 60.0, c.fps, 1.0), c.frames);
        EXPECT_TRUE(pacer.locked);
        EXPECT_GE(pacer.phase, 0);
        EXPECT_EQ(pacer.FramesToRun(1.0 / 60.0, kNtscFps, 1.0), 1);
    }
}

// samples stops at the largest int32 instead of wrapping to a negative value, and the lock and the
// 1:1 pattern carry on.
TEST(FramePacer, SampleCountSaturates) {
    FramePacer pacer = LockedAt60Hz();
    pacer.samples = std::numeric_limits<std::int32_t>::max() - 1;
    EXPECT_EQ(Drive(pacer, 1.0 / 60.0, 3, kNtscFps), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(pacer.samples, std::numeric_limits<std::int32_t>::max());
    EXPECT_TRUE(pacer.locked);
}

// A run of `calls` host calls that all have the same interval.
struct Segment {
    double dt;
    int calls;
};

// What a pacer settled on a steady host returns, once it has recovered.
struct Settled {
    std::int32_t num;  // 0: accumulator mode
    std::int32_t den;
    std::vector<int> pattern;  // frames per call when locked, repeating
};

// The recoveredWithin calls are driven unchecked, before the 240 checked calls.
struct RecoveryCase {
    const char* name;
    std::vector<Segment> before;  // what the host did
    double hostHz;                // then steady at this rate
    double fps;
    int recoveredWithin;  // steady calls until the pacer is settled again
    Settled settled;
};

// 10 µs per call: 360 calls add up to 3.6 ms, a small fraction of one 60 Hz frame.
constexpr double kBurst = 10e-6;  // a host catching up, calls back to back

// Drives the case's trace; returns at its first failure.
void ExpectRecovers(const RecoveryCase& c) {
    FramePacer pacer;
    ASSERT_EQ(pacer.FramesToRun(0.0, c.fps, 1.0), 1);
    for (const Segment& segment : c.before) Drive(pacer, segment.dt, segment.calls, c.fps);
    const double dt = 1.0 / c.hostHz;
    Drive(pacer, dt, c.recoveredWithin, c.fps);

    const int calls = 240;
    long total = 0;
    std::vector<int> frames;
    for (int call = 0; call < calls; ++call) {
        frames.push_back(pacer.FramesToRun(dt, c.fps, 1.0));
        total += frames.back();
        // Accumulator cases must stay unlocked on every checked call.
        if (c.settled.num == 0) {
            ASSERT_FALSE(pacer.locked) << "call " << call;
            continue;
        }
        ASSERT_TRUE(pacer.locked) << "call " << call;
        ASSERT_EQ(pacer.ratioNum, c.settled.num);
        ASSERT_EQ(pacer.ratioDen, c.settled.den);
    }
    if (c.settled.num != 0) {
        // The pattern repeats from some point of its cycle on.
        const std::size_t n = c.settled.pattern.size();
        bool repeats = false;
        // Each rotation of the pattern is tried, since a 1:2 lock may begin its checked calls on
        // either the 0 or the 1.
        for (std::size_t offset = 0; offset < n && !repeats; ++offset) {
            repeats = true;
            for (std::size_t i = 0; i < frames.size(); ++i)
                repeats = repeats && frames[i] == c.settled.pattern[(i + offset) % n];
        }
        EXPECT_TRUE(repeats) << testing::PrintToString(frames);
    }
    // Locked or not, the game runs at the host's pace, as on a pacer that never saw the burst.
    EXPECT_NEAR(static_cast<double>(total), calls * dt * c.fps, c.settled.num == 0 ? 1.0 : 2.0);
    // The estimate must end within a billionth of the true interval, so the burst left no trace in
    // it.
    EXPECT_NEAR(pacer.hostInterval, dt, dt * 1e-9);
}

// A host catching up after a stall shrinks the estimate with tiny intervals; once it renders
// steadily again every ordinary interval looks like a stall. The pacer must start over and
// settle as a new one would, instead of locking to a 1:1600 ratio for good.
TEST(FramePacer, RecoversFromBurstsAndStalls) {
    // 120 calls at 60 Hz, the same settling that LockedAt60Hz uses.
    const Segment settle60{1.0 / 60.0, 120};
    const Segment burst{kBurst, 360};
    // Locking cases get 70 unchecked calls to warm up and lock again, accumulator cases get 10,
    // and a single stall gets none, since one stall is only left out of the estimate.
    const RecoveryCase cases[] = {
        {"burst after warm-up, 60 Hz", {settle60, burst}, 60.0, kNtscFps, 70, {1, 1, {1}}},
        {"burst during warm-up, 60 Hz", {{1.0 / 60.0, 5}, burst}, 60.0, kNtscFps, 70, {1, 1, {1}}},
        {"burst at the first call, 60 Hz", {burst}, 60.0, kNtscFps, 70, {1, 1, {1}}},
        {"burst, then 120 Hz", {settle60, burst}, 120.0, 60.0, 70, {1, 2, {0, 1}}},
        {"burst, then 30 Hz", {settle60, burst}, 30.0, 60.0, 70, {2, 1, {2}}},
        {"burst, then 50 Hz", {settle60, burst}, 50.0, 60.0, 10, {0, 0, {}}},
        {"burst, then 144 Hz", {settle60, burst}, 144.0, 60.0, 10, {0, 0, {}}},
        {"stall of 6 s once", {settle60, {6.0, 1}}, 60.0, kNtscFps, 0, {1, 1, {1}}},
        {"stall of 6 s, then catch-up",
         {settle60, {6.0, 1}, burst},
         60.0,
         kNtscFps,
         70,
         {1, 1, {1}}},
        {"two bursts", {settle60, burst, settle60, burst}, 60.0, kNtscFps, 70, {1, 1, {1}}},
    };
    for (const RecoveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRecovers(c);
    }
}

TEST(FramePacer, StartsOverAtTheTenthLeftOutIntervalInARow) {
    // Stalls now and then, even nine in a row, stay out of the estimate as before.
    FramePacer pacer = LockedAt60Hz();
    const double estimate = pacer.hostInterval;
    const std::int32_t samples = pacer.samples;
    // Each run of one to nine 0.2 s stalls pays the four-frame cap per call and leaves the
    // estimate, the sample count and the lock as they were.
    for (int run = 1; run <= 9; ++run) {
        SCOPED_TRACE(run);
        FramePacer stalled = pacer;
        EXPECT_EQ(Drive(stalled, 0.2, run, kNtscFps), std::vector<int>(run, 4));
        EXPECT_EQ(stalled.hostInterval, estimate);
        EXPECT_EQ(stalled.samples, samples);
        EXPECT_TRUE(stalled.locked);
        // An interval that fits the estimate ends the run.
        EXPECT_EQ(stalled.FramesToRun(1.0 / 60.0, kNtscFps, 1.0), 1);
        EXPECT_EQ(stalled.leftOutRun, 0);
    }
    // The run's tenth interval is the first of a new warm-up.
    Drive(pacer, 0.2, 10, kNtscFps);
    // The tenth stall becomes the only sample: the estimate is 0.2 s, the ring is empty, there is
    // no lock and the run is cleared.
    EXPECT_EQ(pacer.samples, 1);
    EXPECT_EQ(pacer.hostInterval, 0.2);
    EXPECT_EQ(pacer.ringCount, 0u);
    EXPECT_FALSE(pacer.locked);
    EXPECT_EQ(pacer.leftOutRun, 0);

    // After the new warm-up, one stall is left out again and a run starts from it.
    Drive(pacer, 1.0 / 60.0, kPacerWarmupSamples - 1, kNtscFps);
    const double warmedUp = pacer.hostInterval;
    // Once warm-up is complete, a stall is left out again: the sample count stays at
    // kPacerWarmupSamples and the estimate is unchanged.
    EXPECT_EQ(pacer.FramesToRun(0.2, kNtscFps, 1.0), 4);
    EXPECT_EQ(pacer.samples, kPacerWarmupSamples);
    EXPECT_EQ(pacer.hostInterval, warmedUp);
    EXPECT_EQ(pacer.leftOutRun, 1);
}

}  // namespace
