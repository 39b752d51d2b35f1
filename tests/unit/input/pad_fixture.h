#pragma once

// A PadInput over the simulated pads, with the simulated clock, and the steps that move a test
// from one enumeration pass to the next without sleeping.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "input/pad_input.h"
#include "platform/simulated/sim_clock.h"
#include "platform/simulated/sim_pads.h"

namespace padtest {

inline constexpr auto kBound = std::chrono::seconds(20);

inline platform::XINPUT_GAMEPAD Gamepad(uint16_t buttons, uint8_t leftTrigger = 0,
                                        uint8_t rightTrigger = 0, int16_t lx = 0, int16_t ly = 0,
                                        int16_t rx = 0, int16_t ry = 0) {
    return {buttons, leftTrigger, rightTrigger, lx, ly, rx, ry};
}

inline platform::JOYCAPSW StickCaps(const std::u16string& name = u"Pad", uint16_t vendor = 0x0079,
                                    uint32_t buttons = 12) {
    return simdev::MakeJoystickCaps(name, vendor, 0x0006, buttons);
}

inline platform::JOYINFOEX StickInfo(uint32_t buttons, uint32_t x = 32767, uint32_t y = 32767) {
    platform::JOYINFOEX info = simdev::CentredJoystickInfo();
    info.dwButtons = buttons;
    info.dwXpos = x;
    info.dwYpos = y;
    return info;
}

class PadFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        simdev::ResetClock();
        simdev::ResetPads();
    }
    void TearDown() override {
        pads.Close();
        simdev::ResetPads();
        simdev::ResetClock();
    }

    // The first poll, which waits for the first pass; then the thread is waiting again.
    void FirstPoll() {
        pads.Poll();
        ASSERT_TRUE(simdev::WaitForPadPasses(1, 1, kBound)) << "no first pass";
        passes = 1;
    }

    // One enumeration period later, once its pass is over.
    void NextPass() {
        simdev::AdvanceMs(1000);
        ++passes;
        ASSERT_TRUE(simdev::WaitForPadPasses(passes, 1, kBound)) << "no pass " << passes;
    }

    void OpenAndPoll() {
        pads.Open();
        FirstPoll();
    }

    input::PadInput pads;
    uint64_t passes = 0;
};

}  // namespace padtest
