// SDL's Windows drivers opening, playing and closing a real sound output. Under Wine that output
// is ALSA's null device, named by the test's environment (this folder's CMakeLists.txt).
#include <SDL_stdinc.h>
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <tlhelp32.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/audio_output.h"
#include "audio/null_audio_backend.h"
#include "audio/sdl_audio_backend.h"
#include "tests/integration/audio/observed_audio_backend.h"
#include "tests/support/test_files.h"

using audio::AudioBackend;
using audio::AudioOutput;
using audio::SdlAudioBackend;

namespace {

// Threads of this process, less those that started in the system DLL `module`: Wine's winmm ends
// the thread of its devices by itself some time after the last one closed.
std::size_t ThreadCountOutside(const wchar_t* module) {
    using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    constexpr int kThreadQuerySetWin32StartAddress = 9;
    const auto query = reinterpret_cast<QueryThread>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    const HMODULE excluded = GetModuleHandleW(module);
    const std::unique_ptr<void, decltype(&CloseHandle)> snapshot(
        CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0), &CloseHandle);
    if (snapshot.get() == INVALID_HANDLE_VALUE || query == nullptr)
        throw std::runtime_error("cannot list threads");
    std::size_t count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more;
         more = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
        const std::unique_ptr<void, decltype(&CloseHandle)> thread(
            OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID), &CloseHandle);
        // A thread that cannot be opened any more has ended since the snapshot.
        if (thread == nullptr) continue;
        void* start = nullptr;
        HMODULE owner = nullptr;
        if (excluded != nullptr &&
            query(thread.get(), kThreadQuerySetWin32StartAddress, &start, sizeof start, nullptr) ==
                0 &&
            GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                   GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCWSTR>(start), &owner) &&
            owner == excluded)
            continue;
        ++count;
    }
    return count;
}

// SDL's driver alone: no fallback to the null backend, so a start means that driver played.
std::unique_ptr<AudioBackend> OpenSdlOnly(bool) { return SdlAudioBackend::Open(); }

class WindowsAudioDriver : public ::testing::TestWithParam<const char*> {
  protected:
    // Starts on `deviceIndex` and waits until the device has pulled some of a pushed sound.
    void PlayOnce(AudioOutput& output, PullRecord& record, int deviceIndex) {
        ASSERT_TRUE(output.Start(32040, deviceIndex, false)) << "device " << deviceIndex;
        std::vector<std::int16_t> sound(std::size_t{4000} * 2, 1000);
        output.Push(sound.data(), 4000);
        while (output.ReadPos() == 0) ASSERT_TRUE(record.Await(1)) << "the device stopped";
        output.Stop();
    }

    ScopedEnvironment driver{"SDL_AUDIODRIVER", GetParam()};
};

TEST_P(WindowsAudioDriver, ListsOpensPlaysAndClosesWithoutLeavingAThread) {
    const std::vector<std::string> names = AudioOutput::ListPlaybackDevices();
    for (const std::string& name : names) std::cout << "Audio Out: " << name << "\n";
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(std::count(names.begin(), names.end(), audio::kNullPlaybackDeviceName), 0);

    auto record = std::make_shared<PullRecord>();
    AudioOutput output(Observed(record, OpenSdlOnly));
    // The first start may leave what the system and the test framework keep for the process
    // (under Wine, the notification thread of its audio devices).
    ASSERT_NO_FATAL_FAILURE(PlayOnce(output, *record, 0));
    const std::size_t threadsBefore = ThreadCountOutside(L"winmm.dll");
    const int allocationsBefore = SDL_GetNumAllocations();
    for (int cycle = 0; cycle < 4; ++cycle) {
        // The default device, then the first listed one by name.
        ASSERT_NO_FATAL_FAILURE(PlayOnce(output, *record, cycle % 2));
        EXPECT_EQ(ThreadCountOutside(L"winmm.dll"), threadsBefore) << "after cycle " << cycle;
    }
    EXPECT_EQ(SDL_GetNumAllocations(), allocationsBefore);
}

TEST_P(WindowsAudioDriver, TwoOutputsWhoseLivesOverlapPlayOn) {
    // The first output's thread brings SDL's driver up and ends while the second still plays:
    // the driver lives on for the second and is taken down on the second's thread.
    auto recordA = std::make_shared<PullRecord>();
    auto recordB = std::make_shared<PullRecord>();
    AudioOutput a(Observed(recordA, OpenSdlOnly));
    AudioOutput b(Observed(recordB, OpenSdlOnly));
    ASSERT_TRUE(a.Start(32040, 0, false));
    ASSERT_TRUE(b.Start(48000, 1, false));
    a.Stop();
    std::vector<std::int16_t> sound(std::size_t{4000} * 2, 1000);
    b.Push(sound.data(), 4000);
    while (b.ReadPos() == 0) ASSERT_TRUE(recordB->Await(1)) << "the second device stopped";
    ASSERT_NO_FATAL_FAILURE(PlayOnce(a, *recordA, 1));
    b.Stop();
    ASSERT_NO_FATAL_FAILURE(PlayOnce(b, *recordB, 0));
}

INSTANTIATE_TEST_SUITE_P(Sdl, WindowsAudioDriver,
                         ::testing::Values("wasapi", "directsound", "winmm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
