// Learn passes, controller ticks and the port merge, driven through the plugin's binary entry
// point with the simulated pads, keyboard and MIDI devices.
#include <cstring>
#include <string>
#include <vector>

#include "input/input_bits.h"
#include "input/midi_client.h"
#include "platform/module.h"
#include "platform/simulated/sim_clock.h"
#include "platform/simulated/sim_keyboard.h"
#include "platform/simulated/sim_midi.h"
#include "platform/simulated/sim_pads.h"
#include "plugin/plugin_lists.h"
#include "tests/fixtures/fake_cores.h"
#include "tests/fixtures/test_roms.h"
#include "tests/integration/render/render_fixture.h"
#include "tests/support/libretro_host_test_access.h"

using input::GameKeyName;
using input::KeyMap;
using plugin::GetKeyLearnOrder;

namespace {

using namespace std::chrono_literals;

// XInput button masks for the pad's A and B. Through the default Xbox map ("B=A A=B ...") pad A
// drives the game's B bit (1u << 0) and pad B the game's A bit (1u << 8), which is what the port
// and NES tests expect.
constexpr std::uint16_t kXboxA = 0x1000;
constexpr std::uint16_t kXboxB = 0x2000;
// MIDI status bytes with a zero low nibble. Note() pairs them with velocity 100 for on and 0 for
// off.
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kNoteOff = 0x80;

// The "Key Buttons" text of a fresh instance. KeyPassIgnoresEscAndLearnsTheNextKey compares
// against it to show that ignored keys changed nothing.
const char kDefaultKeyText[] =
    "Up=UP Down=DOWN Left=LEFT Right=RIGHT B=Z A=X Y=A X=S L=Q R=W Select=BACKSPACE Start=ENTER";

// Drives one plugin instance through the simulated clock, pads, keyboard and MIDI. Each test talks
// to the instance only through parameters, render calls and the host's collected events.
class ControllerTest : public RenderTest {
  protected:
    // The simulated devices are reset before RenderTest::SetUp, so whatever the base setup builds
    // starts from their reset state rather than from a previous test's devices.
    void SetUp() override {
        simdev::ResetClock();
        simdev::ResetPads();
        simdev::ResetKeyboard();
        simdev::ResetMidi();
        RenderTest::SetUp();
    }
    // RenderTest's teardown runs first, so the session and its instances are gone before the
    // devices they used are reset. The clock is reset only in SetUp.
    void TearDown() override {
        RenderTest::TearDown();
        simdev::ResetMidi();
        simdev::ResetPads();
        simdev::ResetKeyboard();
    }

    // An unknown name records a non-fatal failure and falls back to index 0. The test goes on, and
    // its later checks then read parameter 0.
    unsigned Index(const char* name) {
        const auto index = session->FindParameter(name);
        EXPECT_TRUE(index.has_value()) << name;
        return index.value_or(0);
    }
    std::string Text(ffglhost::InstanceId instance, const char* name) {
        return session->GetText(instance, Index(name)).value_or("<none>");
    }
    float Value(ffglhost::InstanceId instance, const char* name) {
        return session->GetFloat(instance, Index(name)).value_or(-1.0f);
    }
    // During a learn pass the display name carries the prompt, such as "Aperte: B". Once the pass
    // ends it returns to the parameter's own name.
    std::string Name(ffglhost::InstanceId instance, const char* name) {
        return session->DisplayName(instance, Index(name));
    }
    // Parameters whose value event the host collects now.
    std::vector<unsigned> ValueEvents(ffglhost::InstanceId instance) {
        // Tests also call this and drop the result to clear what earlier steps raised. Later calls
        // then see only the events of the step under test.
        std::vector<unsigned> indices;
        for (const auto& event : session->CollectEvents(instance))
            if ((event.flags & FF_EVENT_FLAG_VALUE) != 0) indices.push_back(event.index);
        return indices;
    }
    // Linear search over the collected indices for the named parameter's index.
    bool HasValueEvent(const std::vector<unsigned>& events, const char* name) {
        const unsigned index = Index(name);
        for (unsigned e : events)
            if (e == index) return true;
        return false;
    }

    // A 12-button joystick. With id 0 it is the one the "Pad P1" choice "USB Joystick 1" picks in
    // these tests.
    static void PlugStick(std::uint32_t id) {
        simdev::PlugJoystick(id, simdev::MakeJoystickCaps(u"Stick", 0x0079, 0x0006, 12));
    }
    // Axes stay centred so that only the buttons change. Bit n is button n + 1, so 1u << 1 is
    // button 2 and 1u << 10 is button 11.
    static void HoldStickButtons(std::uint32_t id, std::uint32_t buttons) {
        platform::JOYINFOEX info = simdev::CentredJoystickInfo();
        info.dwButtons = buttons;
        simdev::SetJoystickInfo(id, info);
    }
    // Replaces the whole pad state: any button or axis not passed goes back to zero, so HoldPad(0,
    // 0) releases everything. The report shows y negated, so ly = -2345 arrives as 2345.
    static void HoldPad(std::uint32_t user, std::uint16_t buttons, std::int16_t lx = 0,
                        std::int16_t ly = 0, std::int16_t rx = 0, std::int16_t ry = 0) {
        platform::XINPUT_GAMEPAD pad{};
        pad.wButtons = buttons;
        pad.sThumbLX = lx;
        pad.sThumbLY = ly;
        pad.sThumbRX = rx;
        pad.sThumbRY = ry;
        simdev::SetXInputGamepad(user, pad);
    }
    // Waits up to 5 s until the note is delivered, so the next render can see it. A fatal failure
    // here ends only this helper, not the calling test.
    static void Note(int device, std::uint8_t status, std::uint8_t note) {
        simdev::SendMidi(device, status, note, status == kNoteOn ? 100 : 0);
        ASSERT_TRUE(simdev::WaitForMidiDelivery(5s));
    }
    // Renders until the MIDI listener has made its first scan and "MIDI" names what it found.
    // `waiters`: the threads then parked on the simulated clock, the listener and any pad
    // enumeration thread.
    void StartMidi(ffglhost::InstanceId instance, const std::string& status, std::size_t waiters) {
        // The first render brings the listener up. Waiting for the parked threads ensures its
        // first scan is done, and the second render publishes the status in the "MIDI" name.
        Render(instance, 1);
        ASSERT_TRUE(simdev::WaitForWaiters(waiters, 5s));
        Render(instance, 1);
        ASSERT_EQ(Name(instance, "MIDI"), status);
    }
};

// "Map Pad" set to "B" starts a pass for that one game button. The prompt shows up on the next
// render.
TEST_F(ControllerTest, TeachingBTheJoystickButtonTwoSwapsItWithA) {
    PlugStick(0);
    ffglhost::InstanceId instance = Instantiate(64, 64);
    Set(instance, "Map Pad", "B");
    Render(instance, 1);
    EXPECT_EQ(Name(instance, "Map Pad"), "Aperte: B");
    // Clears the events raised by starting the pass.
    ValueEvents(instance);

    HoldStickButtons(0, 1u << 1);  // button 2
    Render(instance, 1);
    EXPECT_EQ(Text(instance, "Joy Buttons"), "B=2 A=3 Y=4 X=1 L=5 R=6 Select=9 Start=10");
    EXPECT_EQ(Text(instance, "Xbox Buttons"), "B=A A=B Y=X X=Y L=LB R=RB Select=Back Start=Start");
    // The pass ends after its one button: the value drops back to 0 and both the map text and "Map
    // Pad" raise value events.
    EXPECT_EQ(Value(instance, "Map Pad"), 0.0f);
    EXPECT_EQ(Name(instance, "Map Pad"), "Map Pad");
    const auto events = ValueEvents(instance);
    EXPECT_TRUE(HasValueEvent(events, "Joy Buttons"));
    EXPECT_TRUE(HasValueEvent(events, "Map Pad"));
    EXPECT_FALSE(HasValueEvent(events, "Xbox Buttons"));

    // The pads read the new map: button 2 is now B (joypad id 0).
    Set(instance, "Pad P1", "USB Joystick 1");
    Render(instance, 1);
    // Button 2 is still held, and through the new map it now sets the game's B bit.
    EXPECT_EQ(TessaramundTestAccess::PadBits(Plugin(instance)), 1u << 0);
}

// Joystick button 11 and the pad's LS are bound only by these texts, so any bit the pads report
// can come only from the new bindings.
TEST_F(ControllerTest, MapTextsReachThePads) {
    PlugStick(0);
    simdev::PlugXInputPad(0);
    ffglhost::InstanceId instance = Instantiate(64, 64);
    // Buttons no default binds: the texts start from the default maps.
    Set(instance, "Joy Buttons", "B=11");
    Set(instance, "Xbox Buttons", "Y=LS");
    Set(instance, "Pad P1", "USB Joystick 1");
    Set(instance, "Pad P2", "Xbox 1");
    HoldStickButtons(0, 1u << 10);  // button 11
    HoldPad(0, 0x0040);             // LS
    Render(instance, 1);
    EXPECT_EQ(TessaramundTestAccess::PadBits(Plugin(instance)), 1u << 0);    // B
    EXPECT_EQ(TessaramundTestAccess::PadBitsP2(Plugin(instance)), 1u << 1);  // Y
}

TEST_F(ControllerTest, KeyPassIgnoresEscAndLearnsTheNextKey) {
    ffglhost::InstanceId instance = Instantiate(64, 64);
    // The value 2 starts a pass prompting for Up that ends after one key, as the checks below
    // show.
    Set(instance, "Map Keys", "2");
    Render(instance, 1);
    EXPECT_EQ(Name(instance, "Map Keys"), "Tecle: Up");
    ValueEvents(instance);

    // Each of these three codes is pressed, released and rendered, and must leave the prompt on
    // Up.
    for (std::uint32_t ignored : {27u, 91u, 92u}) {
        simdev::PressKey(ignored);
        simdev::ReleaseKey(ignored);
        Render(instance, 1);
        EXPECT_EQ(Name(instance, "Map Keys"), "Tecle: Up") << ignored;
    }
    EXPECT_EQ(Text(instance, "Key Buttons"), kDefaultKeyText);
    // Nothing was learned, so neither the map text nor the pass raised a value event.
    EXPECT_TRUE(ValueEvents(instance).empty());

    simdev::PressKey('I');
    simdev::ReleaseKey('I');
    Render(instance, 1);
    // Only Up changes, from UP to I.
    EXPECT_EQ(Text(instance, "Key Buttons"),
              "Up=I Down=DOWN Left=LEFT Right=RIGHT B=Z A=X Y=A X=S L=Q R=W Select=BACKSPACE "
              "Start=ENTER");
    EXPECT_EQ(Name(instance, "Map Keys"), "Map Keys");
    EXPECT_EQ(Value(instance, "Map Keys"), 0.0f);
    const auto events = ValueEvents(instance);
    EXPECT_TRUE(HasValueEvent(events, "Key Buttons"));
    EXPECT_TRUE(HasValueEvent(events, "Map Keys"));
}

// After one key of a Map All pass the prompt has moved on to Down. Setting "Off" then ends the
// pass early.
TEST_F(ControllerTest, ACancelKeepsWhatWasLearnedAndRaisesNoMapEvent) {
    ffglhost::InstanceId instance = Instantiate(64, 64);
    Set(instance, "Map Keys", "Map All");
    Render(instance, 1);
    simdev::PressKey('I');
    simdev::ReleaseKey('I');
    Render(instance, 1);
    EXPECT_EQ(Name(instance, "Map Keys"), "Tecle: Down");
    // Clears the events of the learned key, so only the cancel's events are checked.
    ValueEvents(instance);

    Set(instance, "Map Keys", "Off");
    Render(instance, 1);
    EXPECT_EQ(Name(instance, "Map Keys"), "Map Keys");
    // The host itself set "Map Keys" to Off, so the plugin reports no value event for it.
    EXPECT_FALSE(HasValueEvent(ValueEvents(instance), "Map Keys"));
    // rfind with position 0 is a prefix test: the Up binding learned before the cancel survives.
    EXPECT_EQ(Text(instance, "Key Buttons").rfind("Up=I Down=DOWN ", 0), 0u);
    // Slot 0 of the key map is Up, the first key of the pass.
    EXPECT_EQ(TessaramundTestAccess::KeyMap(Plugin(instance))[0], static_cast<std::uint32_t>('I'));

    // Keys act as game keys again, with the learned one.
    simdev::PressKey('I');
    Render(instance, 1);
    EXPECT_EQ(TessaramundTestAccess::KeyBits(Plugin(instance)), 1u << 4);  // Up
    simdev::ReleaseKey('I');
}

// "Pad P1" is Off, yet the pass still reads pad 0. Learning and playing are chosen separately.
TEST_F(ControllerTest, MapAllWalksTheWholePadLearnOrder) {
    simdev::PlugXInputPad(0);
    ffglhost::InstanceId instance = Instantiate(64, 64);
    Set(instance, "Pad P1", "Off");
    Set(instance, "Map Pad", "Map All");
    Render(instance, 1);
    // Teach B..Start the buttons in reverse row order: Start, Back, RB, LB, Y, X, B, A.
    const std::vector<std::pair<const char*, std::uint16_t>> steps = {
        {"B", 0x0010}, {"A", 0x0020}, {"Y", 0x0200},      {"X", 0x0100},
        {"L", 0x8000}, {"R", 0x4000}, {"Select", kXboxB}, {"Start", kXboxA}};
    // Each mask is held for one render and then released for one. Every step must raise an "Xbox
    // Buttons" value event.
    for (const auto& [name, mask] : steps) {
        EXPECT_EQ(Name(instance, "Map Pad"), std::string("Aperte: ") + name);
        ValueEvents(instance);
        HoldPad(0, mask);
        Render(instance, 1);
        HoldPad(0, 0);
        Render(instance, 1);
        EXPECT_TRUE(HasValueEvent(ValueEvents(instance), "Xbox Buttons")) << name;
    }
    EXPECT_EQ(Text(instance, "Xbox Buttons"), "B=Start A=Back Y=RB X=LB L=Y R=X Select=B Start=A");
    // An Xbox pass leaves the joystick map at its defaults.
    EXPECT_EQ(Text(instance, "Joy Buttons"), "B=3 A=2 Y=4 X=1 L=5 R=6 Select=9 Start=10");
    EXPECT_EQ(Name(instance, "Map Pad"), "Map Pad");
    EXPECT_EQ(Value(instance, "Map Pad"), 0.0f);
}

// A is already held when the pass starts. Two renders with it held must leave the prompt on B.
TEST_F(ControllerTest, APressHeldWhenThePassStartsIsNotLearned) {
    simdev::PlugXInputPad(0);
    ffglhost::InstanceId instance = Instantiate(64, 64);
    Set(instance, "Pad P1", "Off");
    Render(instance, 1);
    HoldPad(0, kXboxA);
    Set(instance, "Map Pad", "B");
    Render(instance, 2);
    EXPECT_EQ(Name(instance, "Map Pad"), "Aperte: B");
    // LB is newly pressed while A stays held, so only LB is learned. B takes LB, and L, which had
    // LB, takes B's old A: the default "B=A ... L=LB" becomes "B=LB ... L=A".
    HoldPad(0, kXboxA | 0x0100);
    Render(instance, 1);
    EXPECT_EQ(Text(instance, "Xbox Buttons"), "B=LB A=B Y=X X=Y L=A R=RB Select=Back Start=Start");
}

// The keyboard is registered from the first render call (Game Keys), and MIDI is on: what was
// played during the game is still unreported to the instance when its pass begins.
TEST_F(ControllerTest, AKeyOrNotePlayedBeforeItsPassBeganIsNotLearned) {
    // Captureless lambdas convert to the plain function pointer `play`. `offset` gives each press
    // its own key or note.
    struct Case {
        const char* map;
        const char* texts;
        const char* firstPrompt;
        const char* secondPrompt;
        void (*play)(int device, std::uint8_t offset);
    };
    const Case cases[] = {
        {"Map Keys", "Key Buttons", "Tecle: Up", "Tecle: Down",
         [](int, std::uint8_t offset) {
             simdev::PressKey('I' + offset);
             simdev::ReleaseKey('I' + offset);
         }},
        {"Map MIDI", "MIDI Buttons", "Toque: Up", "Toque: Down",
         [](int device, std::uint8_t offset) {
             const auto note = static_cast<std::uint8_t>(60 + offset);
             Note(device, kNoteOn, note);
             Note(device, kNoteOff, note);
         }},
    };
    // Each case resets MIDI and plugs a fresh device, so both cases start with exactly one device.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        simdev::ResetMidi();
        const int device = simdev::PlugMidiDevice(u"Keys");
        ffglhost::InstanceId instance = Instantiate(64, 64);
        Set(instance, "Pad P1", "Off");
        Set(instance, "MIDI", "1");
        // One waiter, the listener alone: with "Pad P1" Off there is no pad enumeration thread.
        StartMidi(instance, "MIDI: 1 aparelho", 1);
        const std::string before = Text(instance, c.texts);

        // Played and rendered before any pass. The pass started next must not pick it up, so the
        // texts stay as they were.
        c.play(device, 0);
        Render(instance, 3);
        Set(instance, c.map, "Map All");
        Render(instance, 1);
        EXPECT_EQ(Name(instance, c.map), c.firstPrompt);
        EXPECT_EQ(Text(instance, c.texts), before);

        c.play(device, 1);  // the first press made during the pass is learned
        Render(instance, 1);
        EXPECT_EQ(Name(instance, c.map), c.secondPrompt);
        EXPECT_NE(Text(instance, c.texts), before);
        // Removing the instance lets the next case start from a new one.
        ASSERT_TRUE(session->Deinstantiate(instance));
    }
}

TEST_F(ControllerTest, MidiPassSwitchesMidiOnAtTheHalfwayValueAndLearnsNotes) {
    const int device = simdev::PlugMidiDevice(u"Keys");
    ffglhost::InstanceId instance = Instantiate(64, 64);
    Set(instance, "Pad P1", "Off");
    Render(instance, 1);
    EXPECT_EQ(Name(instance, "MIDI"), "MIDI");
    // At exactly 0.5 MIDI stays off, as the name check below shows.
    session->SetFloat(instance, Index("MIDI"), 0.5f);
    Render(instance, 1);
    EXPECT_EQ(Name(instance, "MIDI"), "MIDI") << "0.5 is not on";
    ValueEvents(instance);

    // Starting a MIDI pass sets "MIDI" to 1.0 and reports that as a value event.
    Set(instance, "Map MIDI", "Map All");
    Render(instance, 1);
    EXPECT_EQ(Value(instance, "MIDI"), 1.0f);
    EXPECT_TRUE(HasValueEvent(ValueEvents(instance), "MIDI"));
    EXPECT_EQ(Name(instance, "Map MIDI"), "Toque: Up");
    StartMidi(instance, "MIDI: 1 aparelho", 1);

    const auto& order = GetKeyLearnOrder();
    // Note 60 + i is played for the i-th key of the learn order after its prompt is checked. With
    // twelve keys that gives N1:60 up to N1:71 in the text below.
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(Name(instance, "Map MIDI"), std::string("Toque: ") + GameKeyName(order[i]));
        Note(device, kNoteOn, static_cast<std::uint8_t>(60 + i));
        Note(device, kNoteOff, static_cast<std::uint8_t>(60 + i));
        Render(instance, 1);
    }
    EXPECT_EQ(Text(instance, "MIDI Buttons"),
              "Up=N1:60 Down=N1:61 Left=N1:62 Right=N1:63 B=N1:64 A=N1:65 Y=N1:66 X=N1:67 "
              "L=N1:68 R=N1:69 Select=N1:70 Start=N1:71");
    EXPECT_EQ(Name(instance, "Map MIDI"), "Map MIDI");
    EXPECT_EQ(Value(instance, "Map MIDI"), 0.0f);
    const auto events = ValueEvents(instance);
    EXPECT_TRUE(HasValueEvent(events, "MIDI Buttons"));
    EXPECT_TRUE(HasValueEvent(events, "Map MIDI"));
}

// Device One is busy. The status counts the one free device and adds the busy one in parentheses.
TEST_F(ControllerTest, MidiStatusNamesTheDevices) {
    const int first = simdev::PlugMidiDevice(u"One");
    simdev::PlugMidiDevice(u"Two");
    simdev::SetMidiDeviceBusy(first, true);
    ffglhost::InstanceId instance = Instantiate(64, 64);
    Set(instance, "Pad P1", "Off");
    Set(instance, "MIDI", "1");
    StartMidi(instance, "MIDI: 1 aparelho (+1 em uso)", 1);
    Set(instance, "MIDI", "0");
    Render(instance, 1);
    EXPECT_EQ(Name(instance, "MIDI"), "MIDI");
}

// With both players Off, five renders must not poll a single XInput slot or joystick id.
TEST_F(ControllerTest, PadsAreNotReadWhileBothChoicesAreOff) {
    simdev::PlugXInputPad(0);
    PlugStick(0);
    ffglhost::InstanceId instance = Instantiate(64, 64);
    Set(instance, "Pad P1", "Off");
    Set(instance, "Pad P2", "Off");
    Render(instance, 5);
    for (std::uint32_t user = 0; user < simdev::kXInputSlots; ++user)
        EXPECT_EQ(simdev::XInputGetStateCalls(user), 0u) << user;
    for (std::uint32_t id = 0; id < simdev::kJoystickIds; ++id)
        EXPECT_EQ(simdev::JoyGetPosExCalls(id), 0u) << id;

    // Choosing one pad for player 2 is enough to start polling that slot.
    Set(instance, "Pad P2", "Xbox 1");
    Render(instance, 1);
    EXPECT_GT(simdev::XInputGetStateCalls(0), 0u);
}

TEST_F(ControllerTest, DestroyingTheInstanceReleasesEveryDeviceThread) {
    simdev::PlugMidiDevice(u"Keys");
    simdev::PlugXInputPad(0);
    ffglhost::InstanceId instance = Instantiate(64, 64);
    Set(instance, "MIDI", "1");
    // Two waiters: the listener and the pad enumeration.
    StartMidi(instance, "MIDI: 1 aparelho", 2);  // the listener and the pad enumeration
    ASSERT_EQ(simdev::InstalledHookCount(), 1);
    ASSERT_EQ(input::MidiListener::UserCount(), 1);
    ASSERT_EQ(simdev::OpenMidiHandles(), 1);

    // Removing the instance must bring every count above back to zero and leave no thread parked
    // on the simulated clock.
    ASSERT_TRUE(session->Deinstantiate(instance));
    EXPECT_EQ(simdev::InstalledHookCount(), 0);
    EXPECT_EQ(simdev::RunningThreadCount(), 0);
    EXPECT_EQ(input::MidiListener::UserCount(), 0);
    EXPECT_EQ(simdev::OpenMidiHandles(), 0);
    EXPECT_EQ(simdev::WaiterCount(), 0u) << "no listener or enumeration thread is left waiting";
}

// The fake input core reports what input_state answered for ports 0 and 1 in its last run.
class PortMergeTest : public ControllerTest {
  protected:
    // The core is set before the ROM and one render loads both. The message runs TakeLogLines only
    // when the check fails, since gtest evaluates the streamed part only then, and streams just
    // the name.
    ffglhost::InstanceId LoadFakeInputCore() {
        ffglhost::InstanceId instance = Instantiate(64, 64);
        Set(instance, "Core", std::string(TEST_CORE_DIR) + "/fake_input_libretro" CORE_SUFFIX);
        Set(instance, "ROM", std::string(TEST_CORE_DIR) + "/" + kFakeGameFile);
        Render(instance, 1);
        EXPECT_TRUE(Host(instance).gameLoaded) << (ffglhost::TakeLogLines(), "fake_input");
        return instance;
    }
    // The exported symbol is looked up in the loaded core on each call. A missing symbol or a null
    // report for `port` records a failure and yields a value-initialized report.
    FakeInputReport Report(ffglhost::InstanceId instance, unsigned port) {
        using Entry = const FakeInputReport* (*)(unsigned);
        auto entry = reinterpret_cast<Entry>(platform::FindSymbol(
            LibretroHostTestAccess::Module(Host(instance)), "fake_last_input"));
        if (entry == nullptr || entry(port) == nullptr) {
            ADD_FAILURE() << "no fake_last_input";
            return {};
        }
        return *entry(port);
    }
};

TEST_F(PortMergeTest, StickBitsOverrideThePadAxes) {
    const int device = simdev::PlugMidiDevice(u"Keys");
    simdev::PlugXInputPad(0);
    ffglhost::InstanceId instance = LoadFakeInputCore();
    Set(instance, "Pad P1", "Xbox 1");
    Set(instance, "MIDI", "1");
    Set(instance, "MIDI Buttons", "StickLeft=N1:60 StickRight=N1:62 CDown=N1:64");
    StartMidi(instance, "MIDI: 1 aparelho", 2);
    // Expected below: left (1234, 2345) and right (3456, 4567). Each y is negated on the way to
    // the core.
    HoldPad(0, 0, 1234, -2345, 3456, -4567);
    Render(instance, 1);
    FakeInputReport report = Report(instance, 0);
    EXPECT_EQ(report.analog[0][0], 1234);
    EXPECT_EQ(report.analog[0][1], 2345) << "positive y is down";
    EXPECT_EQ(report.analog[1][0], 3456);
    EXPECT_EQ(report.analog[1][1], 4567);

    // StickLeft sets left x to full negative deflection, while left y keeps the pad's 2345.
    Note(device, kNoteOn, 60);
    Render(instance, 1);
    report = Report(instance, 0);
    EXPECT_EQ(report.analog[0][0], -32767);
    EXPECT_EQ(report.analog[0][1], 2345);
    EXPECT_EQ(report.joypad, 0u) << "stick bits never reach the joypad";

    // Note 60 is still held. With StickRight on too, the left x returns to the pad's 1234, and
    // CDown drives right y to 32767.
    Note(device, kNoteOn, 62);
    Note(device, kNoteOn, 64);
    Render(instance, 1);
    report = Report(instance, 0);
    EXPECT_EQ(report.analog[0][0], 1234) << "both directions leave the pad's value";
    EXPECT_EQ(report.analog[1][1], 32767);
}

TEST_F(PortMergeTest, PlayerTwoGetsTheSecondPadAndTwoAutosTakeTwoPads) {
    simdev::PlugXInputPad(0);
    simdev::PlugXInputPad(1);
    ffglhost::InstanceId instance = LoadFakeInputCore();
    HoldPad(0, kXboxA, 100);
    HoldPad(1, kXboxB, 200);
    Set(instance, "Pad P1", "Xbox 1");
    Set(instance, "Pad P2", "Xbox 2");
    // Pad 0 A gives player 1 the B bit with x 100. Pad 1 B gives player 2 the A bit with x 200.
    Render(instance, 1);
    EXPECT_EQ(Report(instance, 0).joypad, 1u << 0);  // B
    EXPECT_EQ(Report(instance, 0).analog[0][0], 100);
    EXPECT_EQ(Report(instance, 1).joypad, 1u << 8);  // A
    EXPECT_EQ(Report(instance, 1).analog[0][0], 200);

    // With two Autos, player 1 takes the first pad and player 2 the second.
    Set(instance, "Pad P1", "Auto");
    Set(instance, "Pad P2", "Auto");
    Render(instance, 1);
    EXPECT_EQ(Report(instance, 0).joypad, 1u << 0);
    EXPECT_EQ(Report(instance, 1).joypad, 1u << 8);
    EXPECT_EQ(Report(instance, 1).analog[0][0], 200);
}

TEST_F(PortMergeTest, APadPassFeedsNoPadInputButTheKeyboardStillPlays) {
    simdev::PlugXInputPad(0);
    ffglhost::InstanceId instance = LoadFakeInputCore();
    Set(instance, "Pad P1", "Xbox 1");
    HoldPad(0, kXboxA, 5000, 6000, 7000, 8000);
    Render(instance, 1);
    ASSERT_EQ(Report(instance, 0).joypad, 1u << 0);

    // During a Xbox pass the held pad feeds neither buttons nor sticks. Only the key X, bound to
    // A, reaches port 0.
    Set(instance, "Map Pad", "Map All");
    simdev::PressKey('X');  // A
    Render(instance, 2);
    const FakeInputReport report = Report(instance, 0);
    EXPECT_EQ(report.joypad, 1u << 8);
    for (const auto& stick : report.analog) {
        EXPECT_EQ(stick[0], 0);
        EXPECT_EQ(stick[1], 0);
    }
    simdev::ReleaseKey('X');
}

TEST_F(PortMergeTest, PlayerOneGetsTheKeysThePadAndMidiAtOnce) {
    const int device = simdev::PlugMidiDevice(u"Keys");
    simdev::PlugXInputPad(0);
    ffglhost::InstanceId instance = LoadFakeInputCore();
    Set(instance, "Pad P1", "Xbox 1");
    Set(instance, "MIDI", "1");
    Set(instance, "MIDI Buttons", "Y=N1:60");
    StartMidi(instance, "MIDI: 1 aparelho", 2);
    HoldPad(0, kXboxA);         // B
    simdev::PressKey('X');      // A
    Note(device, kNoteOn, 60);  // Y
    Render(instance, 1);
    // Pad A gives bit 0 (B), key X gives bit 8 (A), and note 60 gives bit 1 (Y), all merged on
    // port 0.
    EXPECT_EQ(Report(instance, 0).joypad, (1u << 0) | (1u << 8) | (1u << 1));
    EXPECT_EQ(Report(instance, 1).joypad, 0u) << "player 2 plays pad P2 alone";
    simdev::ReleaseKey('X');
}

// Beside a chosen pad, an Auto player 2 takes the first Auto pad, even the one player 1 plays:
// buttons and sticks alike.
TEST_F(PortMergeTest, AnAutoPlayerTwoTakesTheSecondPadOnlyBesideAnAutoPlayerOne) {
    struct Case {
        const char* p1;
        std::uint16_t buttons;
        std::int16_t leftX;
    };
    // With player 1 on "Xbox 1", "Xbox 2" or "Off", the Auto player 2 gets pad 0 (B bit, x 100).
    // Only beside an Auto player 1 does it get pad 1 (A bit, x 200).
    const Case cases[] = {
        {"Xbox 1", 1u << 0, 100},
        {"Xbox 2", 1u << 0, 100},
        {"Off", 1u << 0, 100},
        {"Auto", 1u << 8, 200},
    };
    simdev::PlugXInputPad(0);
    simdev::PlugXInputPad(1);
    ffglhost::InstanceId instance = LoadFakeInputCore();
    HoldPad(0, kXboxA, 100);
    HoldPad(1, kXboxB, 200);
    Set(instance, "Pad P2", "Auto");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p1);
        Set(instance, "Pad P1", c.p1);
        Render(instance, 1);
        const FakeInputReport report = Report(instance, 1);
        EXPECT_EQ(report.joypad, c.buttons);
        EXPECT_EQ(report.analog[0][0], c.leftX);
    }
}

// Each stick or C bit, from a MIDI note, sets its own axis to a full deflection, up and left
// negative; the other three axes keep the pad's values.
TEST_F(PortMergeTest, EachStickAndCBitDeflectsItsOwnAxis) {
    struct Case {
        const char* key;
        std::uint8_t note;
        int stick;  // left 0, right 1
        int axis;   // x 0, y 1
        std::int16_t value;
    };
    const Case cases[] = {
        {"StickUp", 60, 0, 1, -32767},   {"StickDown", 61, 0, 1, 32767},
        {"StickLeft", 62, 0, 0, -32767}, {"StickRight", 63, 0, 0, 32767},
        {"CUp", 64, 1, 1, -32767},       {"CDown", 65, 1, 1, 32767},
        {"CLeft", 66, 1, 0, -32767},     {"CRight", 67, 1, 0, 32767},
    };
    const int device = simdev::PlugMidiDevice(u"Keys");
    simdev::PlugXInputPad(0);
    ffglhost::InstanceId instance = LoadFakeInputCore();
    Set(instance, "Pad P1", "Xbox 1");
    Set(instance, "MIDI", "1");
    std::string bindings;
    // Every case's key is bound to its own note in one text, separated by spaces.
    for (const Case& c : cases)
        bindings += std::string(c.key) + "=N1:" + std::to_string(c.note) + " ";
    Set(instance, "MIDI Buttons", bindings);
    StartMidi(instance, "MIDI: 1 aparelho", 2);
    HoldPad(0, 0, 1000, -2000, 3000, -4000);
    // What the core should see from the held pad, with both y values negated.
    const std::int16_t pad[2][2] = {{1000, 2000}, {3000, 4000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Note(device, kNoteOn, c.note);
        Render(instance, 1);
        const FakeInputReport report = Report(instance, 0);
        for (int stick = 0; stick < 2; ++stick) {
            for (int axis = 0; axis < 2; ++axis) {
                const bool deflected = stick == c.stick && axis == c.axis;
                EXPECT_EQ(report.analog[stick][axis], deflected ? c.value : pad[stick][axis])
                    << "stick " << stick << " axis " << axis;
            }
        }
        EXPECT_EQ(report.joypad, 0u);
        // Releasing the note before the next case keeps exactly one stick or C bit on at a time.
        Note(device, kNoteOff, c.note);
    }
}

// While a pass runs, its own kind of device plays no part in the game; the others go on.
TEST_F(PortMergeTest, ALearnPassTakesOnlyItsOwnKindOfInputFromTheGame) {
    struct Case {
        const char* map;
        std::uint16_t playerOne;
        std::uint16_t playerTwo;
    };
    // Expected bits on each port when no pass runs, each from its own kind of device.
    constexpr std::uint16_t kPadB = 1u << 0;     // Xbox 1's A, through the default Xbox map
    constexpr std::uint16_t kKeyA = 1u << 8;     // X
    constexpr std::uint16_t kMidiY = 1u << 1;    // N1:60
    constexpr std::uint16_t kPadTwoA = 1u << 8;  // Xbox 2's B
    const Case cases[] = {
        {"Map Pad", kKeyA | kMidiY, 0},
        {"Map Keys", kPadB | kMidiY, kPadTwoA},
        {"Map MIDI", kPadB | kKeyA, kPadTwoA},
    };
    const int device = simdev::PlugMidiDevice(u"Keys");
    simdev::PlugXInputPad(0);
    simdev::PlugXInputPad(1);
    ffglhost::InstanceId instance = LoadFakeInputCore();
    Set(instance, "Pad P1", "Xbox 1");
    Set(instance, "Pad P2", "Xbox 2");
    Set(instance, "MIDI", "1");
    Set(instance, "MIDI Buttons", "Y=N1:60");
    StartMidi(instance, "MIDI: 1 aparelho", 2);
    HoldPad(0, kXboxA);
    HoldPad(1, kXboxB);
    simdev::PressKey('X');
    Note(device, kNoteOn, 60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        Render(instance, 1);
        // Before every pass, both ports carry all their inputs, so each case starts from the same
        // merge.
        ASSERT_EQ(Report(instance, 0).joypad, kPadB | kKeyA | kMidiY);
        ASSERT_EQ(Report(instance, 1).joypad, kPadTwoA);
        Set(instance, c.map, "Map All");
        // Two renders after starting the pass. A pad pass also takes player 2's pad away, while
        // key and MIDI passes leave it in play.
        Render(instance, 2);
        EXPECT_EQ(Report(instance, 0).joypad, c.playerOne);
        EXPECT_EQ(Report(instance, 1).joypad, c.playerTwo);
        // "Off" ends the pass, so the next case starts with no pass running.
        Set(instance, c.map, "Off");
    }
    simdev::ReleaseKey('X');
}

// The NES test ROM shows red from the frame after A goes down, blue otherwise.
class NesReactionTest : public ControllerTest {
  protected:
    // Ten renders give the ROM time to load and draw before the instance is used.
    ffglhost::InstanceId LoadNes() {
        ffglhost::InstanceId instance = Instantiate(64, 64);
        Set(instance, "ROM", std::string(TEST_ROM_DIR) + "/" + kColorNesFile);
        Render(instance, 10);
        EXPECT_TRUE(Host(instance).gameLoaded) << (ffglhost::TakeLogLines(), "color.nes");
        return instance;
    }
    // The middle pixel of the 64 by 64 output.
    Rgb Centre() { return PixelAt(context->ReadPixels(), 32, 32); }
    // A goes down before the next render call: that call still shows blue, the one after red.
    template <typename Press>
    void ExpectReaction(ffglhost::InstanceId instance, Press press, bool reacts) {
        // Two renders first make sure the screen shows the idle colour. The press then must not
        // show on the next render, and shows on the one after only when `reacts`.
        Render(instance, 2);
        ASSERT_TRUE(Near(Centre(), kNesIdleColour));
        press();
        Render(instance, 1);
        EXPECT_TRUE(Near(Centre(), kNesIdleColour));
        Render(instance, 1);
        EXPECT_EQ(Near(Centre(), kNesHeldColour), reacts);
    }
};

// Pad B drives the game's A bit through the default "A=B".
TEST_F(NesReactionTest, APadPressReachesTheGame) {
    simdev::PlugXInputPad(0);
    ffglhost::InstanceId instance = LoadNes();
    ExpectReaction(
        instance, [] { HoldPad(0, kXboxB); }, true);
}

// A host stopped for 6 s catches up with a burst of calls; within two seconds of steady calls
// afterwards the game runs, and reacts, at normal speed again.
TEST_F(NesReactionTest, APadPressReachesTheGameAfterAStallAndACatchUpBurst) {
    simdev::PlugXInputPad(0);
    ffglhost::InstanceId instance = LoadNes();
    Render(instance, 60);
    // The long stall and the burst that follows happen in the order the comment above describes.
    // The steady renders then come before the same check as in the plain pad test.
    Render(instance, 1, 6'000'000'000);
    Render(instance, 360, 10'000);
    Render(instance, 120);
    ExpectReaction(
        instance, [] { HoldPad(0, kXboxB); }, true);
}

TEST_F(NesReactionTest, AGameKeyReachesTheGameOnlyWithOurWindowInFront) {
    ffglhost::InstanceId instance = LoadNes();
    // The default key map binds A to X. With another window in front, that key must not reach the
    // game.
    simdev::SetForeground(simdev::Foreground::Other);
    ExpectReaction(
        instance, [] { simdev::PressKey('X'); }, false);
    simdev::ReleaseKey('X');
    simdev::SetForeground(simdev::Foreground::Ours);
    ExpectReaction(
        instance, [] { simdev::PressKey('X'); }, true);
    simdev::ReleaseKey('X');
}

TEST_F(NesReactionTest, AMidiNoteBoundByTextReachesTheGame) {
    const int device = simdev::PlugMidiDevice(u"Keys");
    ffglhost::InstanceId instance = LoadNes();
    Set(instance, "MIDI", "1");
    // A is bound by text alone, with no learn pass.
    Set(instance, "MIDI Buttons", "A=N1:60");
    // Two waiters: the listener and the pad enumeration the game's render calls started.
    StartMidi(instance, "MIDI: 1 aparelho", 2);  // the game's render calls polled the pads
    ExpectReaction(
        instance, [device] { Note(device, kNoteOn, 60); }, true);
}

}  // namespace
