// The harness's input script presses and releases keys by name and moves the focus; a keyboard
// client in the same process, configured once per render call as the plugin does, reads them.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "input/keyboard_client.h"
#include "input_script.h"
#include "platform/simulated/sim_clock.h"
#include "platform/simulated/sim_keyboard.h"

using input::InputBits;
using input::kDefaultKeyMap;

namespace {

using ffglhost::InputScript;

// Twelve entries in plain order, handed unchanged to Configure at every call.
constexpr std::array<std::int32_t, 12> kLearnOrder = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Bit 0 and bit 8 of InputBits, the two bits that z and x hold down from call 2.
constexpr InputBits kB = 1u << 0, kA = 1u << 8;

class KeyScriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        simdev::ResetClock();
        simdev::ResetKeyboard();
    }
    void TearDown() override {
        simdev::ResetKeyboard();
        simdev::ResetClock();
    }
};

TEST_F(KeyScriptTest, ScriptedKeysAndFocusReadBackAtTheirRenderCalls) {
    std::string error;
    auto script = InputScript::Parse(
        "2 key press z X        # B and A of the default map\n"
        "3 key press Z          # an auto-repeat\n"
        "4 key release x\n"
        "5 key release Z\n"
        "6 focus other\n"
        "6 key press LALT F4\n"
        "7 key release lalt f4\n"
        "8 focus none\n"
        "9 key press z\n"
        "10 focus OURS\n"
        "10 key release z\n",
        error);
    ASSERT_TRUE(script) << error;
    EXPECT_EQ(script->EventCount(), 11u);

    // One client lives across all calls; Configure runs again at each call before the script, as
    // the plugin reconfigures per render call, and must succeed every time.
    auto client = input::KeyboardClient::Create();
    struct Reading {
        InputBits held;
        std::int32_t taken;
        bool altReached;
    };
    std::array<Reading, 11> readings{};
    for (std::uint32_t call = 0; call < readings.size(); ++call) {
        ASSERT_TRUE(client->Configure(1, kDefaultKeyMap, false, kLearnOrder));
        script->ApplyRenderCall(call);
        readings[call] = {client->ReadGameKeys(), client->TakeLastKey(),
                          simdev::KeyDownReached(164)};
    }
    EXPECT_EQ(readings[1].held, 0u);
    EXPECT_EQ(readings[2].held, kB | kA);
    EXPECT_EQ(readings[2].taken, 88);  // the newer of the two presses
    EXPECT_EQ(readings[3].held, kB | kA);
    // A second press of Z while it is already down gives no taken key, though both bits stay held.
    EXPECT_EQ(readings[3].taken, 0);
    EXPECT_EQ(readings[4].held, kB);
    EXPECT_EQ(readings[5].held, 0u);
    // With another program in front, the LALT press reads as reached and no key is taken.
    EXPECT_TRUE(readings[6].altReached);  // another program has the focus
    EXPECT_EQ(readings[6].taken, 0);
    EXPECT_FALSE(readings[7].altReached);
    // With no window in focus, the z pressed at call 9 holds no game bit.
    EXPECT_EQ(readings[9].held, 0u);
    EXPECT_TRUE(simdev::KeyDownReached(90) == false);
}

TEST_F(KeyScriptTest, BadKeyAndFocusLinesAreRejectedWithTheirLineNumbers) {
    struct Case {
        const char* text;
        const char* message;
    };
    // A verb other than press or release and a press with no name get the same message, and focus
    // with a word after it fails too.
    for (const Case& c : {Case{"1 key press NOPE\n", "line 1: unknown key name \"NOPE\""},
                          Case{"\n1 key hold Z\n", "line 2: key needs press or release"},
                          Case{"1 key press\n", "line 1: key needs press or release"},
                          Case{"1 key release -\n", "line 1: unknown key name \"-\""},
                          Case{"1 focus mine\n", "line 1: focus needs ours, other or none"},
                          Case{"1 focus ours other\n", "line 1: focus needs ours"}}) {
        std::string error;
        EXPECT_FALSE(InputScript::Parse(c.text, error)) << c.text;
        // rfind at position 0 tests for a prefix, so the error may go on past the expected text,
        // as it can for "focus ours other".
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
    const std::string help = ffglhost::InputScriptHelp();
    EXPECT_NE(help.find("CALL key press|release NAME..."), std::string::npos);
    EXPECT_NE(help.find("CALL focus ours | other | none"), std::string::npos);
}

}  // namespace
