/*
 * A gtest fixture that runs the plugin linked into the test binary against a hand-driven clock.
 * SetUp installs the clock, wraps the linked entry point as the module with logging on, then opens
 * a GL context and a session. Tests call Instantiate, Set parameters, Render frames and read the
 * context's pixels. TearDown undoes these steps in reverse order.
 */
#pragma once

// Drives the plugin linked into this test through its binary entry point, with the test's clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host_session.h"
#include "platform/clock.h"
#include "tests/support/tessaramund_test_access.h"
#include "tests/support/test_files.h"

// One 60 Hz frame in nanoseconds, since 1e9 / 60 = 16,666,666.7, rounded up.
inline constexpr std::int64_t kFrameNs = 16'666'667;

struct Rgb {
    int r, g, b;
};

class RenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // No sound card here: SDL's dummy driver stands for the playback device.
        SetEnvironmentDefault("SDL_AUDIODRIVER", "dummy");
        // The clock is installed before the module exists, so the plugin reads the manual clock
        // from its first call.
        platform::SetClockForTesting(&clock);
        module = ffglhost::PluginModule::FromLinked(&plugMain, &SetLogCallback);
        module->EnableLogging(true);
        // Drains lines logged during setup, so a test's own TakeLogLines sees only what the test
        // caused.
        ffglhost::TakeLogLines();
        std::string error;
        context = ffglhost::GlContext::Create(1000, 1000, error);
        ASSERT_NE(context, nullptr) << error;
        session = std::make_unique<ffglhost::HostSession>(*module);
        ASSERT_TRUE(session->Initialise());
    }
    void TearDown() override {
        // The session was built on *module, so it must go before the module does; the clock is
        // cleared only after the module is gone.
        session.reset();
        context.reset();
        module->EnableLogging(false);
        module.reset();
        platform::SetClockForTesting(nullptr);
    }

    ffglhost::InstanceId Instantiate(std::uint32_t width, std::uint32_t height) {
        // The context is resized to the instance's size, so that PixelAt, which indexes by
        // context->Width(), lines up with the rendered frame.
        if (context->Width() != width || context->Height() != height) {
            EXPECT_TRUE(context->Resize(width, height));
        }
        ffglhost::InstanceId instance = session->Instantiate(width, height);
        EXPECT_NE(instance, nullptr);
        return instance;
    }
    plugin::Tessaramund& Plugin(ffglhost::InstanceId instance) {
        return TessaramundTestAccess::FromInstance(instance);
    }
    host::LibretroHost& Host(ffglhost::InstanceId instance) {
        return TessaramundTestAccess::Host(Plugin(instance));
    }
    void Set(ffglhost::InstanceId instance, const char* name, const std::string& value) {
        std::string error;
        ASSERT_TRUE(session->SetByName(instance, name, value, error)) << error;
    }
    void Render(ffglhost::InstanceId instance, int calls, std::int64_t stepNs = kFrameNs) {
        for (int i = 0; i < calls; ++i) {
            // Each call advances the clock by one step before its frame, so Render(instance, 8)
            // moves time on by about 133 ms.
            clock.Advance(stepNs);
            ASSERT_EQ(session->ProcessFrame(instance, *context), 0u);
        }
    }
    Rgb PixelAt(const std::vector<std::uint8_t>& pixels, std::uint32_t x, std::uint32_t y) const {
        // Pixels are RGBA, row-major; at 160 wide, (80, 60) starts at byte (60 * 160 + 80) * 4 =
        // 38720.
        const std::size_t i = (static_cast<std::size_t>(y) * context->Width() + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }
    static bool Near(Rgb pixel, std::uint32_t rgb, int tolerance = 12) {
        // Checks each channel against 0xRRGGBB; with rgb 0x102030 and tolerance 12, red passes
        // from 4 to 28.
        auto close = [tolerance](int a, int b) { return a - b <= tolerance && b - a <= tolerance; };
        return close(pixel.r, static_cast<int>((rgb >> 16) & 0xFF)) &&
               close(pixel.g, static_cast<int>((rgb >> 8) & 0xFF)) &&
               close(pixel.b, static_cast<int>(rgb & 0xFF));
    }
    static bool IsBlack(Rgb pixel) { return pixel.r == 0 && pixel.g == 0 && pixel.b == 0; }
    // Alpha must also be 255, so a cleared transparent frame does not count as black.
    bool AllOpaqueBlack() {
        const auto pixels = context->ReadPixels();
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            if (pixels[i] != 0 || pixels[i + 1] != 0 || pixels[i + 2] != 0 || pixels[i + 3] != 255)
                return false;
        return true;
    }

    platform::ManualClock clock;
    std::unique_ptr<ffglhost::PluginModule> module;
    std::unique_ptr<ffglhost::GlContext> context;
    std::unique_ptr<ffglhost::HostSession> session;
};
