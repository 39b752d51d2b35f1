/*
 * Drives AudioOutput against the fake backend: each case builds a fresh FakeAudioWorld and hands
 * AudioOutput hooks whose context factory creates fake contexts in that world. The test then
 * compares the world's call log and live context count with the expected ones. The cases cover
 * device choice by index, failure at each stage of a start, stop, destruction and device listing.
 * The logged period is the rate divided by 200, rounded down: 32040 gives 160, 44100 gives 220 and
 * 48000 gives 240.
 */
#include <gtest/gtest.h>

#include <system_error>

#include "audio/audio_output.h"
#include "fake_audio_backend.h"

using audio::AudioOutput;
using audio::AudioOutputHooks;

namespace {

using Log = std::vector<std::string>;

// Replaces only openContext; every other hook keeps the default from AudioOutputHooks, including
// the real startThread.
AudioOutputHooks FakeHooks(const std::shared_ptr<FakeAudioWorld>& world) {
    AudioOutputHooks hooks;
    hooks.openContext = FakeAudioContexts(world);
    return hooks;
}

// Throws the error std::thread itself raises when it cannot create a thread. The empty logs
// expected in these cases show that no context is created once the thread is refused.
AudioOutputHooks RefusingThreads(const std::shared_ptr<FakeAudioWorld>& world) {
    AudioOutputHooks hooks = FakeHooks(world);
    hooks.startThread = [](const std::function<void()>&) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    return hooks;
}

// Index 0 or a negative index opens the default without enumerating. Index 1 picks "Speakers" and
// index 2 picks "Headphones". Index 3, past the two-entry list, falls back to the default, as do a
// backend that cannot enumerate and an enumeration that fails.
TEST(AudioDevice, ChoosesTheListedDeviceOrTheDefault) {
    struct Case {
        int deviceIndex;
        bool canEnumerate, enumerateOk;
        Log expected;
    };
    const Case cases[] = {
        {0, true, true, {"context", "open default 32040 160", "start"}},
        {-3, true, true, {"context", "open default 32040 160", "start"}},
        {1, true, true, {"context", "enumerate", "open Speakers 32040 160", "start"}},
        {2, true, true, {"context", "enumerate", "open Headphones 32040 160", "start"}},
        {3, true, true, {"context", "enumerate", "open default 32040 160", "start"}},
        {1, false, true, {"context", "open default 32040 160", "start"}},
        {1, true, false, {"context", "enumerate", "open default 32040 160", "start"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.deviceIndex << " " << c.canEnumerate << c.enumerateOk);
        auto world = std::make_shared<FakeAudioWorld>();
        world->canEnumerate = c.canEnumerate;
        world->enumerateOk = c.enumerateOk;
        AudioOutput output(FakeHooks(world));
        EXPECT_TRUE(output.Start(32040, c.deviceIndex, false));
        EXPECT_TRUE(output.Running());
        EXPECT_EQ(world->Log(), c.expected);
        output.Stop();
        // Stop must release the context as well as close the device.
        EXPECT_EQ(world->contextsAlive, 0);
    }
}

// A failed open releases the context. A failed or throwing start closes the device first, then
// releases the context. A context that is missing or throws, and a refused thread, leave the log
// empty.
TEST(AudioDevice, FailedStartLeavesNothingOpen) {
    struct Case {
        FakeFailure failure;
        bool refuseThread;
        Log expected;
    };
    const Case cases[] = {
        {FakeFailure::Context, false, {}},
        {FakeFailure::ContextThrows, false, {}},
        {FakeFailure::Open, false, {"context", "open default 48000 240", "release"}},
        {FakeFailure::Start,
         false,
         {"context", "open default 48000 240", "start", "close", "release"}},
        {FakeFailure::StartThrows,
         false,
         {"context", "open default 48000 240", "start", "close", "release"}},
        {FakeFailure::None, true, {}},
    };
    for (const Case& c : cases) {
        // Adds 10 for a refused thread, so each case prints a distinct number.
        SCOPED_TRACE(static_cast<int>(c.failure) + 10 * c.refuseThread);
        auto world = std::make_shared<FakeAudioWorld>();
        world->failure = c.failure;
        AudioOutput output(c.refuseThread ? RefusingThreads(world) : FakeHooks(world));
        EXPECT_FALSE(output.Start(48000, 0, false));
        EXPECT_FALSE(output.Running());
        // The report came only after everything was released.
        EXPECT_EQ(world->Log(), c.expected);
        EXPECT_EQ(world->contextsAlive, 0);
        const std::int16_t frames[4] = {1, 2, 3, 4};
        // Frames pushed after a failed start are dropped, so WritePos stays 0 although two frames
        // were offered.
        output.Push(frames, 2);
        EXPECT_EQ(output.WritePos(), 0u);
        output.Stop();
        output.Stop();
        EXPECT_FALSE(output.Running());
    }
}

TEST(AudioDevice, StartPlaysThroughTheDeviceAndStopCloses) {
    auto world = std::make_shared<FakeAudioWorld>();
    AudioOutput output(FakeHooks(world));
    output.Stop();  // before any start: harmless

    // Rate 0 opens at the fallback rate with its limits.
    ASSERT_TRUE(output.Start(0, 0, false));
    EXPECT_EQ(world->Log(), (Log{"context", "open default 32040 160", "start"}));
    // At 32040 frames per second, these limits are a sixth, a twentieth and a fifteenth of a
    // second's frames.
    EXPECT_EQ(output.MaxFill(), 5340u);
    EXPECT_EQ(output.StartThreshold(), 1602u);
    EXPECT_EQ(output.TargetFill(), 2136u);

    // The 2000 frames are more than the 1602-frame start threshold, so the first 160-frame pull
    // returns the pushed samples rather than silence.
    std::vector<std::int16_t> frames(std::size_t{2000} * 2, 321);
    output.Push(frames.data(), 2000);
    std::vector<std::int16_t> out(std::size_t{160} * 2);
    // Calls the published callback, as the device's playback thread would.
    ASSERT_TRUE(world->PullFromDevice(out.data(), 160));
    EXPECT_EQ(out, std::vector<std::int16_t>(std::size_t{160} * 2, 321));
    EXPECT_GT(output.ReadPos(), 0u);

    // A second start closes the first device before it opens the next, and resets the ring.
    ASSERT_TRUE(output.Start(44100, 2, false));
    EXPECT_EQ(world->Log(), (Log{"context", "open default 32040 160", "start", "close", "release",
                                 "context", "enumerate", "open Headphones 44100 220", "start"}));
    EXPECT_EQ(output.ReadPos(), 0u);
    EXPECT_EQ(output.WritePos(), 0u);
    // The ring is empty again after the restart, below its start threshold.
    EXPECT_TRUE(output.Buffering());

    output.Stop();
    output.Stop();
    EXPECT_FALSE(output.Running());
    EXPECT_EQ(world->contextsAlive, 0);
    // Stop cleared the published callback, so a pull finds no device. A later Push is dropped and
    // WritePos stays 0.
    EXPECT_FALSE(world->PullFromDevice(out.data(), 160));
    output.Push(frames.data(), 2000);
    EXPECT_EQ(output.WritePos(), 0u);
}

// Leaving scope without Stop must still close the device and release the context, with "release"
// as the last entry.
TEST(AudioDevice, DestructionClosesTheRunningDevice) {
    auto world = std::make_shared<FakeAudioWorld>();
    {
        AudioOutput output(FakeHooks(world));
        ASSERT_TRUE(output.Start(32040, 1, false));
    }
    EXPECT_EQ(world->Log().back(), "release");
    EXPECT_EQ(world->contextsAlive, 0);
    std::int16_t out[2];
    EXPECT_FALSE(world->PullFromDevice(out, 1));
}

// ListPlaybackDevices is static and takes hooks. Any failure returns an empty list rather than an
// exception: a missing or throwing context, a throwing or failed enumeration, no enumeration
// support, or a refused thread. No context may be left alive.
TEST(AudioDevice, ListsPlaybackDevicesOrNothing) {
    struct Case {
        FakeFailure failure;
        bool canEnumerate, enumerateOk, refuseThread;
        Log expected;
    };
    const Log both{"Speakers", "Headphones"};
    const Case cases[] = {
        {FakeFailure::None, true, true, false, both},
        {FakeFailure::Context, true, true, false, {}},
        {FakeFailure::ContextThrows, true, true, false, {}},
        {FakeFailure::EnumerateThrows, true, true, false, {}},
        {FakeFailure::None, false, true, false, {}},
        {FakeFailure::None, true, false, false, {}},
        {FakeFailure::None, true, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.failure) << c.canEnumerate
                                        << c.enumerateOk << c.refuseThread);
        auto world = std::make_shared<FakeAudioWorld>();
        world->failure = c.failure;
        world->canEnumerate = c.canEnumerate;
        world->enumerateOk = c.enumerateOk;
        EXPECT_EQ(AudioOutput::ListPlaybackDevices(c.refuseThread ? RefusingThreads(world)
                                                                  : FakeHooks(world)),
                  c.expected);
        EXPECT_EQ(world->contextsAlive, 0);
    }
}

}  // namespace
