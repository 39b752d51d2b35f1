#pragma once

// Windows only: the plugin linked into the test, rendering through the harness into a GL context
// whose window stands in front as the host's window, on the real system (Wine in CI). Keys come
// from SendInput; the window's key messages are read from this thread's queue.
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include "script_devices.h"
#include "tests/fixtures/test_roms.h"
#include "tests/integration/render/render_fixture.h"
#include "tests/support/window_key_log.h"

class FrontWindowTest : public RenderTest {
  protected:
    // Guards on every wait for the system's input, far beyond what a busy machine needs.
    static constexpr int kRenderCallLimit = 20000;
    static constexpr std::chrono::seconds kWaitLimit{60};

    void SetUp() override {
        RenderTest::SetUp();
        if (HasFatalFailure()) return;
        window = static_cast<HWND>(context->Window());
        keys.emplace(window);
        ffglhost::devices::SetHostWindow(window);
    }
    void TearDown() override {
        ffglhost::devices::SetHostWindow(nullptr);
        RenderTest::TearDown();
    }

    // As the harness's "focus ours" does.
    void BringWindowToFront() {
        ffglhost::devices::SetForeground(ffglhost::devices::Foreground::Ours);
        ASSERT_EQ(GetForegroundWindow(), window)
            << "the harness's window did not come to the front";
    }

    static void Type(UINT vk) {
        ffglhost::devices::PressKey(vk);
        ffglhost::devices::ReleaseKey(vk);
    }

    // One render call at a time, the window's messages taken after each, until `done` holds.
    template <typename Done>
    bool RenderUntil(ffglhost::InstanceId instance, Done done) {
        const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
        for (int call = 0; call < kRenderCallLimit; ++call) {
            Render(instance, 1);
            if (HasFatalFailure()) return false;
            keys->Pump();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) break;
        }
        return false;
    }

    // Takes the window's messages, without rendering, until `done` holds.
    template <typename Done>
    bool PumpUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
        for (;;) {
            keys->Pump();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }

    // color.nes in the NES core the plugin carries, rendered until its idle picture shows.
    ffglhost::InstanceId LoadColorNes() {
        ffglhost::InstanceId instance = Instantiate(64, 64);
        Set(instance, "ROM", std::string(TEST_ROM_DIR) + "/" + kColorNesFile);
        EXPECT_TRUE(RenderUntil(instance, [&] { return ShowsIdle(instance); }))
            << "color.nes did not come up";
        return instance;
    }
    bool ShowsIdle(ffglhost::InstanceId instance) {
        return Host(instance).gameLoaded && Near(Centre(), kNesIdleColour);
    }
    bool ShowsHeld(ffglhost::InstanceId instance) {
        return Host(instance).gameLoaded && Near(Centre(), kNesHeldColour);
    }
    Rgb Centre() {
        return PixelAt(context->ReadPixels(), context->Width() / 2, context->Height() / 2);
    }
    input::InputBits KeyBits(ffglhost::InstanceId instance) {
        return TessaramundTestAccess::KeyBits(Plugin(instance));
    }

    HWND window = nullptr;
    std::optional<WindowKeyLog> keys;
};
