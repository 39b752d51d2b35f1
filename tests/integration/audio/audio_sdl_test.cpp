#include <SDL_stdinc.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "audio/audio_output.h"
#include "audio/null_audio_backend.h"
#include "tests/integration/audio/observed_audio_backend.h"
#include "tests/support/test_files.h"

using audio::AudioOutput;
using audio::kNullPlaybackDeviceName;

namespace {

void UseDriver(const char* driver) { SetEnvironment("SDL_AUDIODRIVER", driver); }

using SignalHandler = void (*)(int);

// The handler of SIGINT right now, left in place.
SignalHandler InterruptHandler() {
    const SignalHandler current = std::signal(SIGINT, SIG_DFL);
    std::signal(SIGINT, current);
    return current;
}

std::vector<std::int16_t> Constant(std::size_t frames, std::int16_t l, std::int16_t r) {
    std::vector<std::int16_t> f(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        f[2 * i] = l;
        f[2 * i + 1] = r;
    }
    return f;
}

TEST(AudioSdl, DiskDriverWritesThePulledSound) {
    TempFolder folder;
    const std::filesystem::path file = folder / "disk.raw";
    UseDriver("disk");
    ScopedEnvironment diskFile("SDL_DISKAUDIOFILE", file.string().c_str());
    auto record = std::make_shared<PullRecord>();
    {
        AudioOutput output(Observed(record));
        ASSERT_TRUE(output.Start(32040, 1, false));
        // Short of the start threshold: the device plays silence meanwhile.
        std::vector<std::int16_t> sound = Constant(3000, 1000, -1000);
        output.Push(sound.data(), 1000);
        ASSERT_TRUE(record->Await(1));
        output.Push(sound.data() + 2000, 2000);
        while (output.UnderrunCount() == 0) ASSERT_TRUE(record->Await(1));
        output.Stop();
    }
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    const std::vector<std::int16_t> pulled = record->Samples();
    ASSERT_GE(bytes.size(), pulled.size() * 2);
    // The file ends with exactly the pulled audio; SDL may have written silence before the start.
    const std::size_t lead = bytes.size() - pulled.size() * 2;
    std::vector<std::int16_t> tail(pulled.size());
    std::memcpy(tail.data(), bytes.data() + lead, pulled.size() * 2);
    EXPECT_EQ(tail, pulled);
    for (std::size_t i = 0; i < lead; ++i) ASSERT_EQ(bytes[i], 0);
    // Silence first (the prefill), then the sound, then silence again after it ran out.
    ASSERT_GE(pulled.size(), 160u * 2);
    EXPECT_EQ(pulled[0], 0);
    EXPECT_EQ(pulled[std::size_t{159} * 2], 0);
    std::size_t loud = 0;
    for (std::size_t i = 0; i < pulled.size(); i += 2) {
        if (pulled[i] != 0) {
            ASSERT_EQ(pulled[i], 1000);
            ASSERT_EQ(pulled[i + 1], -1000);
            ++loud;
        }
    }
    EXPECT_NEAR(static_cast<double>(loud), 3000.0, 40.0);
    EXPECT_EQ(pulled.back(), 0);
}

TEST(AudioSdl, DummyDriverPlaysAndStops) {
    UseDriver("dummy");
    EXPECT_EQ(AudioOutput::ListPlaybackDevices().size(), 1u);
    const SignalHandler hostInterrupt = InterruptHandler();
    auto record = std::make_shared<PullRecord>();
    AudioOutput output(Observed(record));
    // An index past the list opens the default device.
    for (int deviceIndex : {0, 1, 3}) {
        ASSERT_TRUE(output.Start(48000, deviceIndex, false)) << deviceIndex;
        ASSERT_TRUE(record->Await(3));
    }
    // SDL's audio brings up its events, which must leave the host's interrupt handling alone.
    EXPECT_EQ(InterruptHandler(), hostInterrupt);
    output.Stop();
    output.Stop();
    EXPECT_FALSE(output.Running());
}

TEST(AudioSdl, TwoOutputsPlayApartAndLeaveNoThreadBehind) {
    UseDriver("dummy");
    // Sanitizer runtimes start a helper thread with the process's first thread.
    std::thread([] {}).join();
    const std::size_t threadsBefore = ThreadCount();
    {
        auto recordA = std::make_shared<PullRecord>();
        auto recordB = std::make_shared<PullRecord>();
        AudioOutput a(Observed(recordA));
        AudioOutput b(Observed(recordB));
        AudioOutput c(Observed(std::make_shared<PullRecord>()));
        ASSERT_TRUE(a.Start(32040, 0, false));
        ASSERT_TRUE(b.Start(44100, 0, true));
        // The dummy driver has one device: a second open fails, and must not close the first.
        EXPECT_FALSE(c.Start(48000, 0, false));
        std::vector<std::int16_t> sound = Constant(5000, 50, 60);
        a.Push(sound.data(), 5000);
        b.Push(sound.data(), 5000);
        ASSERT_TRUE(recordA->Await(3));
        ASSERT_TRUE(recordB->Await(3));
        EXPECT_GT(a.ReadPos(), 0u);

        // Stopping one leaves the other playing. B may have played all it had meanwhile: give it
        // more after reading its position, so that its next pulls read whatever the timing.
        a.Stop();
        const int pullsOfA = recordA->pulls;
        const std::uint64_t readOfB = b.ReadPos();
        b.Push(sound.data(), 5000);
        ASSERT_TRUE(recordB->Await(3));
        EXPECT_GT(b.ReadPos(), readOfB);
        EXPECT_EQ(recordA->pulls, pullsOfA);

        ASSERT_TRUE(a.Start(32040, 0, false));
        ASSERT_TRUE(recordA->Await(1));
    }
    EXPECT_EQ(ThreadCountOnceAt(threadsBefore), threadsBefore);
}

TEST(AudioSdl, StartsAndDeviceListsLeaveNoSdlMemoryBehind) {
    UseDriver("dummy");
    auto record = std::make_shared<PullRecord>();
    AudioOutput output(Observed(record));
    // The first start leaves what SDL keeps for the whole process (its hints).
    ASSERT_TRUE(output.Start(32040, 0, false));
    output.Stop();
    const int allocationsBefore = SDL_GetNumAllocations();
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_TRUE(output.Start(32040, 1, false));
        ASSERT_TRUE(record->Await(1));
        output.Stop();
        EXPECT_EQ(AudioOutput::ListPlaybackDevices().size(), 1u);
    }
    // Each start and each list ran SDL on a thread of ours, whose per-thread storage SDL would
    // keep.
    EXPECT_EQ(SDL_GetNumAllocations(), allocationsBefore);
}

TEST(AudioSdl, NullBackendPullsByWallClock) {
    UseDriver("dummy");
    auto record = std::make_shared<PullRecord>();
    {
        AudioOutput output(Observed(record));
        ASSERT_TRUE(output.Start(32040, 0, true));
        std::vector<std::int16_t> sound = Constant(2000, 9, 9);
        output.Push(sound.data(), 2000);
        while (output.ReadPos() == 0) ASSERT_TRUE(record->Await(1));
    }
    const std::vector<std::int16_t> pulled = record->Samples();
    EXPECT_EQ(pulled.size() % (std::size_t{160} * 2), 0u);
}

TEST(AudioSdl, NoSdlDriverFallsBackToTheNullBackend) {
    UseDriver("no_such_driver");
    EXPECT_EQ(AudioOutput::ListPlaybackDevices(),
              std::vector<std::string>{kNullPlaybackDeviceName});
    auto record = std::make_shared<PullRecord>();
    AudioOutput output(Observed(record));
    ASSERT_TRUE(output.Start(32040, 1, false));
    ASSERT_TRUE(record->Await(2));
}

}  // namespace
