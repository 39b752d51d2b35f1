// The harness's input script drives the simulated pads at the render calls it names; a PadInput
// in the same process, polled once per render call as the plugin polls it, reads them back.
#include "input_script.h"

#include <gtest/gtest.h>

#include <vector>

#include "input/pad_input.h"
#include "platform/simulated/sim_clock.h"
#include "platform/simulated/sim_pads.h"

using input::DeviceChoice;
using input::InputBits;

namespace {

using ffglhost::InputScript;
using ffglhost::SimulatedFrameClock;

// Upper limit for the wait at call 60; ASSERT_TRUE on the wait's result turns a pass that does not
// come in time into a failure.
constexpr auto kBound = std::chrono::seconds(20);
// Bits of the plugin's InputBits as read here: Xbox A and joystick button 3 both set bit 0, and
// joystick button 6 sets bit 11; bit 12, set by the left trigger, is written inline below.
constexpr uint32_t kB = 1u << 0, kUp = 1u << 4, kLeft = 1u << 6, kRight = 1u << 7, kR = 1u << 11;

// One snapshot per render call, taken after Poll, so calls[N] holds what the plugin would see at
// call N.
struct CallReading {
    InputBits xbox = 0;
    InputBits joy = 0;
    bool xboxAnalog = false;
    int16_t axes[4] = {};
    input::PadCapture capture;
};

class InputScriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        simdev::ResetClock();
        simdev::ResetPads();
    }
    void TearDown() override {
        simdev::ResetPads();
        simdev::ResetClock();
    }
};

TEST_F(InputScriptTest, ScriptedPressesAndSticksReadBackAtTheirRenderCalls) {
    std::string error;
    auto script = InputScript::Parse(
        "# pads for the first player\n"
        "0 xbox 1 plug\n"
        "0 joy 3 plug Arcade Stick\n"
        "5 xbox 1 press A Up\n"
        "8 xbox 1 stick left -32768 32767   # full left, full up\n"
        "10 xbox 1 release a UP\n"
        "12 joy 3 press 3 6\n"
        "14 joy 3 axis x 0\n"
        "15 joy 3 hat 9000\n"
        "16 xbox 1 trigger left 101\n"
        "20 xbox 1 unplug\n"
        "25 xbox 1 plug\n"
        "\n",
        error);
    ASSERT_TRUE(script) << error;
    EXPECT_EQ(script->EventCount(), 11u);

    input::PadInput pads;
    pads.Open();
    // At 60 calls per second the clock puts call N at kStartMs + N*1000/60, so call 60 lands
    // exactly one second on, as checked after the loop.
    SimulatedFrameClock clock(60.0);
    std::vector<CallReading> calls;
    for (uint32_t call = 0; call <= 60; ++call) {
        clock.BeginRenderCall(call);
        // The clock moves and the script's events go into the simulated pads before Poll, which is
        // what lets an event named at call N read back in calls[N].
        script->ApplyRenderCall(call);
        // The replugged pad is found by the pass due one second after the first; the render
        // call goes on once that pass is over.
        if (call == 60) {
            ASSERT_TRUE(simdev::WaitForPadPasses(2, 1, kBound));
        }
        pads.Poll();
        CallReading reading;
        reading.xbox = pads.ReadButtons(DeviceChoice::Xbox1, 0);
        reading.joy = pads.ReadButtons(DeviceChoice::UsbJoystick1, 0);
        int16_t* axes = reading.axes;
        reading.xboxAnalog =
            pads.ReadAnalog(DeviceChoice::Xbox1, 0, axes[0], axes[1], axes[2], axes[3]);
        // A capture comes only at the call where a button goes down: calls[5] has one for the
        // press, while calls[6], with the same buttons still held, has none.
        reading.capture = pads.TakeCapture();
        calls.push_back(reading);
    }
    EXPECT_EQ(simdev::NowMs(), simdev::kStartMs + 1000);

    EXPECT_EQ(calls[4].xbox, 0u);
    EXPECT_TRUE(calls[4].xboxAnalog);
    EXPECT_EQ(calls[5].xbox, kB | kUp);
    EXPECT_EQ(calls[5].capture, (input::PadCapture{input::PadCaptureKind::XboxButton, 0x1000}));
    EXPECT_EQ(calls[6].capture, input::PadCapture{});
    EXPECT_EQ(calls[7].axes[0], 0);
    // Full left on the stick also sets the digital Left bit, and a y of 32767 reads back as
    // -32767, so the y axis comes out negated.
    EXPECT_EQ(calls[8].xbox, kB | kUp | kLeft);
    EXPECT_EQ(calls[8].axes[0], -32768);
    EXPECT_EQ(calls[8].axes[1], -32767);
    // The script released A and Up at call 10, yet kUp stays set: the stick is still held full up,
    // and the direction bits follow the stick as well as the buttons.
    EXPECT_EQ(calls[10].xbox, kUp | kLeft);

    EXPECT_EQ(calls[11].joy, 0u);
    EXPECT_EQ(calls[12].joy, kB | kR);  // buttons 3 and 6
    EXPECT_EQ(calls[12].capture, (input::PadCapture{input::PadCaptureKind::JoystickButton, 3}));
    EXPECT_EQ(calls[14].joy, kB | kR | kLeft);
    // 9000 hundredths of a degree is 90 degrees, which reads as Right, and Left from the axis
    // drops out.
    EXPECT_EQ(calls[15].joy, kB | kR | kRight);  // the hat overrides the axis

    EXPECT_EQ(calls[16].xbox, kUp | kLeft | (1u << 12));  // LT drives L2
    EXPECT_EQ(calls[16].capture, (input::PadCapture{input::PadCaptureKind::XboxButton, 0x0400}));
    EXPECT_EQ(calls[19].xbox, kUp | kLeft | (1u << 12));
    EXPECT_EQ(calls[20].xbox, 0u);
    EXPECT_FALSE(calls[20].xboxAnalog);
    EXPECT_EQ(calls[59].xbox, 0u);
    // The pad found again at call 60 still holds the Up, Left and trigger state it had before the
    // unplug, and the held trigger is captured again.
    EXPECT_EQ(calls[60].xbox, kUp | kLeft | (1u << 12));
    EXPECT_EQ(calls[60].capture, (input::PadCapture{input::PadCaptureKind::XboxButton, 0x0400}));
}

TEST_F(InputScriptTest, EventsOfOneCallApplyInFileOrderAndLinesNeedNotBeSorted) {
    std::string error;
    auto script = InputScript::Parse("3 joy 0 press 1 2\n1 joy 0 plug\n3 joy 0 release 1\n", error);
    ASSERT_TRUE(script) << error;
    // ApplyRenderCall(2) after ApplyRenderCall(0) still applies the plug due at call 1, so events
    // of a call that is skipped run at the next call made.
    script->ApplyRenderCall(0);
    EXPECT_FALSE(simdev::JoystickPlugged(0));
    script->ApplyRenderCall(2);
    EXPECT_TRUE(simdev::JoystickPlugged(0));
    script->ApplyRenderCall(3);
    // Joystick button n is bit n-1 of dwButtons: press 1 2 sets 0x3 and the later release 1 leaves
    // 0x2; had the release run before the press, 0x3 would remain.
    EXPECT_EQ(simdev::JoystickInfo(0).dwButtons, 0x2u);
}

TEST_F(InputScriptTest, TheFrameClockFollowsTheRenderCalls) {
    SimulatedFrameClock clock(30.0);
    clock.BeginRenderCall(0);
    EXPECT_EQ(simdev::NowMs(), simdev::kStartMs);
    clock.BeginRenderCall(1);
    EXPECT_EQ(simdev::NowMs(), simdev::kStartMs + 33);
    clock.BeginRenderCall(3);
    // 1000/30 puts call 1 at 33 ms, yet call 3 is at 100 rather than 99, so the time is worked out
    // from the call number and not by adding up per-call steps.
    EXPECT_EQ(simdev::NowMs(), simdev::kStartMs + 100);
    clock.BeginRenderCall(30);
    EXPECT_EQ(simdev::NowMs(), simdev::kStartMs + 1000);
}

TEST_F(InputScriptTest, BadLinesAreRejectedWithTheirLineNumber) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"x xbox 1 plug", "line 1: \"x\" is no render-call number"},
        {"\n-1 xbox 1 plug", "line 2: \"-1\" is no render-call number"},
        {"4", "line 1: a device is missing"},
        {"4 mouse 1 move", "line 1: unknown device \"mouse\""},
        {"4 xbox 5 plug", "line 1: xbox pad \"5\" is not a number 1-4"},
        {"4 xbox 1 press Z", "line 1: unknown xbox button \"Z\""},
        {"4 xbox 1 press", "line 1: unknown or incomplete xbox verb \"press\""},
        {"4 xbox 1 trigger left 256", "line 1: xbox trigger needs left or right and a value 0-255"},
        {"4 xbox 1 stick left 0 40000",
         "line 1: xbox stick needs left or right and x, y in -32768-32767"},
        {"4 joy 16 plug", "line 1: joy id \"16\" is not a number 0-15"},
        {"4 joy 0 press 33", "line 1: joy button \"33\" is not a number 1-32"},
        {"4 joy 0 axis w 5", "line 1: joy axis needs x, y, z or r and a value 0-65535"},
        {"4 joy 0 hat 36000", "line 1: joy hat needs hundredths of a degree 0-35999 or centre"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(InputScript::Parse(c.text, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    EXPECT_FALSE(InputScript::Load("/nonexistent/script.txt", error));
    EXPECT_NE(error.find("/nonexistent/script.txt"), std::string::npos) << error;
}

TEST_F(InputScriptTest, TheHelpNamesEveryDevice) {
    const std::string help = ffglhost::InputScriptHelp();
    for (const char* line : {"CALL DEVICE", "CALL xbox N press", "CALL joy ID hat"})
        EXPECT_NE(help.find(line), std::string::npos) << line;
}

}  // namespace
