// Windows only: the pad table bound to the real XInput, WinMM and UTF-8 functions, on a machine
// (or Wine) without pads or joysticks.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "input/pad_input.h"
#include "platform/pad_api.h"

using input::DeviceChoice;

namespace {

TEST(PadApiWindows, XInputLoadsAndReadsNoPadAtAnyUserIndex) {
    const platform::PadApi& api = platform::GetPadApi();
    platform::PadModule module = nullptr;
    for (const char16_t* name : platform::kXInputLibraryNames) {
        module = api.loadLibrary(name);
        if (module != nullptr) break;
    }
    ASSERT_NE(module, nullptr) << "no XInput library loads";
    const platform::XInputGetStateFunction getState = api.getXInputGetState(module);
    ASSERT_NE(getState, nullptr);
    for (uint32_t index = 0; index < 4; ++index) {
        platform::XINPUT_STATE state{};
        EXPECT_NE(getState(index, &state), platform::kErrorSuccess) << index;
    }
    api.freeLibrary(module);
}

TEST(PadApiWindows, TheXInputLibraryStaysLoadedAfterTheLastPadInputCloses) {
    {
        input::PadInput pads;
        pads.Open();
        pads.Poll();
        pads.Close();
    }
    bool loaded = false;
    for (const char16_t* name : platform::kXInputLibraryNames)
        loaded = loaded || GetModuleHandleW(reinterpret_cast<const wchar_t*>(name)) != nullptr;
    EXPECT_TRUE(loaded) << "its threads may still run";
}

// Wine's XInput starts a thread of its own at the first read and, when the library is unloaded,
// stops it without waiting for it to leave the library's code: on a busy machine the thread then
// runs into unmapped memory. Loads and frees through the table, with every processor kept busy.
TEST(PadApiWindows, XInputLoadedReadAndFreedOverAndOverUnderLoadEndsNoThreadInUnmappedCode) {
    const platform::PadApi& api = platform::GetPadApi();
    std::atomic<bool> done{false};
    std::vector<std::thread> busy(2 * std::max(1u, std::thread::hardware_concurrency()));
    for (std::thread& thread : busy)
        thread = std::thread([&done] {
            while (!done.load(std::memory_order_relaxed)) {
            }
        });
    bool read = true;
    for (int cycle = 0; read && cycle < 300; ++cycle) {
        platform::PadModule module = api.loadLibrary(platform::kXInputLibraryNames[0]);
        const platform::XInputGetStateFunction getState =
            module != nullptr ? api.getXInputGetState(module) : nullptr;
        read = getState != nullptr;
        platform::XINPUT_STATE state{};
        if (read) getState(0, &state);
        api.freeLibrary(module);
    }
    done = true;
    for (std::thread& thread : busy) thread.join();
    EXPECT_TRUE(read) << "xinput1_4.dll did not load with XInputGetState";
}

TEST(PadApiWindows, JoystickCallsAnswerWithinTheirLimits) {
    const platform::PadApi& api = platform::GetPadApi();
    const uint32_t count = std::min(api.joyGetNumDevs(), input::kMaxJoysticks);
    for (uint32_t id = 0; id < count; ++id) {
        platform::JOYINFOEX info{};
        info.dwSize = sizeof info;
        info.dwFlags = platform::kJoyReturnAll;
        platform::JOYCAPSW caps{};
        // Nothing is plugged in; what matters is that the system accepts the structures.
        const uint32_t position = api.joyGetPosEx(id, &info);
        const uint32_t capabilities = api.joyGetDevCapsW(id, &caps, sizeof caps);
        EXPECT_EQ(info.dwSize, sizeof info);
        if (position == platform::kJoyErrNoError) {
            EXPECT_EQ(capabilities, platform::kJoyErrNoError);
        }
    }
}

TEST(PadApiWindows, Utf8ConversionWritesOnlyWhatFits) {
    const platform::PadApi& api = platform::GetPadApi();
    const char16_t name[] = u"S\u00E3o";
    char buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    EXPECT_EQ(api.wideCharToUtf8(name, 3, buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 5), "S\xC3\xA3ox");      // no terminator was asked for
    EXPECT_EQ(api.wideCharToUtf8(name, 3, buffer, 3), 0);  // does not fit
    EXPECT_EQ(api.wideCharToUtf8(name, -1, buffer, sizeof buffer), 5);
}

TEST(PadApiWindows, APadInputPollsTheSystemAndFindsNothing) {
    input::PadInput pads;
    pads.Open();
    pads.Poll();  // starts the enumeration thread and waits at most 500 ms for its first pass
    pads.Poll();
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::Auto, 0), 0u);
    int16_t axes[4];
    EXPECT_FALSE(pads.ReadAnalog(DeviceChoice::Xbox1, 0, axes[0], axes[1], axes[2], axes[3]));
    EXPECT_EQ(pads.TakeCapture(), input::PadCapture{});
    for (const std::string& line : pads.ListDevices())
        EXPECT_EQ(line.find("Xbox"), std::string::npos) << line;
    pads.Close();
}

}  // namespace
