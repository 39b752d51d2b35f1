// Windows only: the harness's input script on the real system. Every kind of line parses as it
// does elsewhere; the key lines type through SendInput into the plugin's real keyboard hook and
// "focus ours" brings the harness's window to the front. The pad, stick and MIDI lines and the
// other focus lines do nothing here.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "input_script.h"
#include "tests/integration/controllers/front_window_fixture.h"

namespace {

using ffglhost::InputScript;

// Every device and every verb of the script's help, each at the render call it acts at.
constexpr char kEveryKindOfLine[] =
    "0 focus other\n"
    "0 focus none\n"
    "0 focus OURS              # the window in front from here on\n"
    "1 xbox 1 plug\n"
    "1 xbox 1 press A B X Y LB RB LT RT Back Start LS RS Up Down Left Right\n"
    "1 xbox 1 release a UP\n"
    "1 xbox 2 trigger left 101\n"
    "1 xbox 3 stick right -32768 32767\n"
    "1 xbox 1 unplug\n"
    "1 joy 0 plug\n"
    "1 joy 1 plug xbox Wireless Pad\n"
    "1 joy 15 plug Arcade Stick\n"
    "1 joy 0 press 1 32\n"
    "1 joy 0 release 32\n"
    "1 joy 0 axis x 0\n"
    "1 joy 0 axis r 65535\n"
    "1 joy 0 hat 9000\n"
    "1 joy 0 hat centre\n"
    "1 joy 1 unplug\n"
    "1 midi 1 plug Keys\n"
    "1 midi 1 busy on\n"
    "1 midi 1 busy off\n"
    "1 midi 1 note 1 60 100\n"
    "1 midi 1 noteoff 1 60\n"
    "1 midi 1 cc 16 7 127\n"
    "1 midi 1 unplug\n"
    "2 key press x             # A of the default map\n"
    "3 key release X\n"
    "4 key press T             # no game key\n"
    "5 key release T\n";
constexpr std::size_t kEvents = 30;

class InputScriptWindowsTest : public FrontWindowTest {
  protected:
    // The key lines type on the sender's thread, while this one renders.
    void ApplyOnSender(std::uint32_t call) {
        sender->Post([this, call] { script->ApplyRenderCall(call); });
    }

    // Outlives the sender, which the fixture stops before the members go.
    std::optional<InputScript> script;
};

TEST_F(InputScriptWindowsTest, EveryKindOfLineParsesAndTheKeyLinesReachTheHook) {
    std::string error;
    script = InputScript::Parse(kEveryKindOfLine, error);
    ASSERT_TRUE(script) << error;
    EXPECT_EQ(script->EventCount(), kEvents);
    for (const auto& [device, entry] : ffglhost::KnownScriptDevices())
        EXPECT_NE(std::string(kEveryKindOfLine).find(" " + device + " "), std::string::npos)
            << "the script has no " << device << " line";

    script->ApplyRenderCall(0);
    EXPECT_EQ(GetForegroundWindow(), window);
    ffglhost::InstanceId instance = LoadColorNes();
    Set(instance, "MIDI", "1");
    script->ApplyRenderCall(1);
    Render(instance, 1);
    EXPECT_EQ(TessaramundTestAccess::PadBits(Plugin(instance)), 0u);
    EXPECT_EQ(TessaramundTestAccess::MidiBits(Plugin(instance)), 0u);

    const std::int32_t presses = HookPresses();
    ApplyOnSender(2);
    // Taken by the hook, X reaches the game; let through while the instance's entry was stale on a
    // busy machine, it reaches the window.
    EXPECT_TRUE(RenderUntil(instance, [&] {
        return ShowsHeld(instance) || keys->Reached(WM_KEYDOWN, 'X');
    })) << "the script's X went down nowhere";
    if (HookPresses() > presses) {
        EXPECT_TRUE(RenderUntil(instance, [&] { return ShowsHeld(instance); }))
            << "the script's X did not reach the game";
    }
    ApplyOnSender(3);
    EXPECT_TRUE(RenderUntil(instance, [&] { return ShowsIdle(instance); }));
    ApplyOnSender(4);
    ApplyOnSender(5);
    ASSERT_TRUE(RenderUntil(instance, [&] { return keys->Reached(WM_KEYUP, 'T'); }))
        << "the script's T did not reach the window";
    // Swallowing is the keyboard tests' part; here it shows only when the hook took both presses
    // with the instance's entry fresh.
    if (HookPresses() - presses == 2) {
        EXPECT_FALSE(keys->ReachedAny('X')) << "the hook passed the game key on";
    }
}

}  // namespace
