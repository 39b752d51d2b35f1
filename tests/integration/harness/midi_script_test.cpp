// The harness's input script drives the simulated MIDI devices at the render calls it names; a
// MidiClient in the same process, enabled and read once per render call as the plugin does,
// reads them back.
#include <gtest/gtest.h>

#include <vector>

#include "input/midi_client.h"
#include "input_script.h"
#include "platform/simulated/sim_clock.h"
#include "platform/simulated/sim_midi.h"

using input::GameKey;
using input::InputBits;
using input::MidiMap;

namespace {

using ffglhost::InputScript;

constexpr auto kBound = std::chrono::seconds(20);

class MidiScriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        simdev::ResetClock();
        simdev::ResetMidi();
    }
    void TearDown() override {
        simdev::ResetMidi();
        simdev::ResetClock();
    }
};

TEST_F(MidiScriptTest, ScriptedNotesAndControllersReadBackAtTheirRenderCalls) {
    std::string error;
    // Device 2 is plugged busy and device 3 never, so its note has no effect; a note with velocity
    // 0 releases like noteoff, and the verb is read without regard to case.
    auto script = InputScript::Parse(
        "0 midi 1 plug Keys \xc3\x93rg\xc3\xa3o\n"
        "0 midi 2 plug\n"
        "0 midi 2 busy on\n"
        "3 midi 1 note 1 60 100\n"
        "5 midi 1 note 1 60 0    # velocity 0 releases\n"
        "6 midi 1 cc 2 7 64\n"
        "7 midi 3 note 1 60 1    # never plugged: nothing\n"
        "8 midi 1 CC 2 7 63\n"
        "9 midi 1 note 16 127 1\n"
        "10 midi 1 noteoff 16 127\n",
        error);
    ASSERT_TRUE(script) << error;
    EXPECT_EQ(script->EventCount(), 10u);

    MidiMap map{};
    map[static_cast<int>(GameKey::Start)] = 0x103C;  // N1:60
    map[static_cast<int>(GameKey::L2)] = 0x2087;     // CC2:7
    map[static_cast<int>(GameKey::CUp)] = 0x17FF;    // N16:127
    // Bits of InputBits that the three mapped keys set.
    const InputBits start = 1u << 3, l2 = 1u << 12, cUp = 1u << 16;
    auto client = input::MidiClient::Create();
    ffglhost::SimulatedFrameClock clock(60.0);
    std::vector<InputBits> read;
    for (std::uint32_t call = 0; call <= 11; ++call) {
        clock.BeginRenderCall(call);
        script->ApplyRenderCall(call);
        ASSERT_TRUE(client->SetEnabled(true));
        // At call 0 the test waits, within kBound, until the simulated layer has been asked for
        // its device count once and has one waiter, so the open and busy counts have settled
        // before they are checked.
        if (call == 0) {
            ASSERT_TRUE(simdev::WaitForMidiDeviceCountCalls(1, kBound));
            ASSERT_TRUE(simdev::WaitForWaiters(1, kBound));
            EXPECT_EQ(client->OpenDeviceCount(), 1);
            EXPECT_EQ(client->BusyDeviceCount(), 1);
            EXPECT_EQ(input::MidiListener::StatusText(),
                      "Keys \xc3\x93rg\xc3\xa3o, MIDI 2 (em uso)");
        }
        read.push_back(client->ReadButtons(map));
    }
    // One entry per call 0-11: the note holds Start at 3 and 4 and velocity 0 drops it at 5; CC
    // value 64 holds L2 at 6 and 7 and 63 drops it at 8; the note on channel 16 holds CUp only at
    // 9.
    const std::vector<InputBits> expected = {0, 0, 0, start, start, 0, l2, l2, 0, cUp, 0, 0};
    EXPECT_EQ(read, expected);
    // Six messages come from device 1; the note sent to device 3 is not delivered.
    EXPECT_EQ(simdev::MidiMessagesDelivered(), 6u);
    ASSERT_TRUE(client->SetEnabled(false));
}

TEST_F(MidiScriptTest, BadMidiLinesAreRejectedWithTheirLine) {
    const char* const bad[] = {
        "0 midi\n",
        "0 midi 0 plug\n",
        "0 midi 17 plug\n",
        "0 midi 1 press\n",
        "0 midi 1 note 0 60 1\n",
        "0 midi 1 note 1 128 1\n",
        "0 midi 1 cc 1 7\n",
        "0 midi 1 noteoff 1 60 5\n",
        "0 midi 1 busy maybe\n",
        "0 midi 1 unplug now\n",
    };
    // Each text fails for one reason, such as a device of 0 or 17, channel 0, note 128, a cc
    // without its value or a word too many; only the line prefix is checked.
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(InputScript::Parse(text, error));
        EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
    }
}

}  // namespace
