// PadInput over the simulated pads: discovery by the enumeration thread, polling, captures, and
// what happens when devices, libraries or the thread itself are missing.
#include "input/pad_input.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "pad_fixture.h"

using input::DeviceChoice;

namespace {

using input::PadCapture;
using input::PadCaptureKind;
using padtest::Gamepad;
using padtest::kBound;
using padtest::StickCaps;
using padtest::StickInfo;

// This is the ReadButtons bit that a left trigger pressed past 100 sets; the first test checks it
// beside each capture.
constexpr uint32_t kL2Bit = 1u << 12;

class PadInputTest : public padtest::PadFixture {};

TEST_F(PadInputTest, OneNewPressIsCapturedByPriorityAndTriggersCountAboveOneHundred) {
    struct Case {
        platform::XINPUT_GAMEPAD pad;
        PadCapture capture;
        bool l2;
    };
    // Each row is pressed from all-released, so every input in it is new in its poll. Trigger 100
    // is not yet a press and 101 is, two buttons held together capture the one shown, and the
    // d-pad is never captured.
    const Case cases[] = {
        {Gamepad(0, 100), {}, false},
        {Gamepad(0, 101), {PadCaptureKind::XboxButton, 0x0400}, true},
        {Gamepad(0x3000), {PadCaptureKind::XboxButton, 0x1000}, false},          // A+B: A
        {Gamepad(0x0100, 0, 255), {PadCaptureKind::XboxButton, 0x0100}, false},  // LB+RT: LB
        {Gamepad(0x0030), {PadCaptureKind::XboxButton, 0x0020}, false},          // Back+Start: Back
        {Gamepad(0x000F), {}, false},  // the d-pad is never captured
    };
    simdev::PlugXInputPad(0);
    OpenAndPoll();
    for (const Case& c : cases) {
        simdev::SetXInputGamepad(0, c.pad);
        pads.Poll();
        // The unary plus prints the trigger as a number instead of a character.
        EXPECT_EQ(pads.TakeCapture(), c.capture) << c.pad.wButtons << " " << +c.pad.bLeftTrigger;
        EXPECT_EQ((pads.ReadButtons(DeviceChoice::Xbox1, 0) & kL2Bit) != 0, c.l2);
        // Releasing everything makes the next row's buttons new again. The poll after the release
        // must capture nothing, since releases are not captured.
        simdev::SetXInputGamepad(0, Gamepad(0));
        pads.Poll();
        EXPECT_EQ(pads.TakeCapture(), PadCapture{});
    }
}

TEST_F(PadInputTest, ACaptureStaysPendingAndBlocksLaterPressesUntilTaken) {
    simdev::PlugXInputPad(0);
    simdev::PlugJoystick(0, StickCaps());
    OpenAndPoll();
    simdev::SetXInputGamepad(0, Gamepad(0x2000));  // B
    pads.Poll();
    simdev::SetXInputGamepad(0, Gamepad(0x3000));  // A too, while B is held
    simdev::SetJoystickInfo(0, StickInfo(0x1));
    // A and stick button 1 are new in this poll, but the B capture is still pending, so they are
    // dropped rather than queued for later.
    pads.Poll();
    EXPECT_EQ(pads.TakeCapture(), (PadCapture{PadCaptureKind::XboxButton, 0x2000}));
    EXPECT_EQ(pads.TakeCapture(), PadCapture{});
    pads.Poll();  // nothing new: held buttons are no presses
    EXPECT_EQ(pads.TakeCapture(), PadCapture{});
}

TEST_F(PadInputTest, JoystickPressesCaptureTheLowestNewButtonButNeverOnXboxMadeSticks) {
    simdev::PlugJoystick(0, StickCaps(u"Xbox", input::kXboxVendorId));
    simdev::PlugJoystick(1, StickCaps());
    OpenAndPoll();
    // Stick 0 carries the Xbox vendor id, so its press captures nothing.
    simdev::SetJoystickInfo(0, StickInfo(0x1));
    pads.Poll();
    EXPECT_EQ(pads.TakeCapture(), PadCapture{});
    // Bits 2 and 5 are new together; the lowest one gives the capture, numbered from 1 as button
    // 3.
    simdev::SetJoystickInfo(1, StickInfo((1u << 2) | (1u << 5)));
    pads.Poll();
    EXPECT_EQ(pads.TakeCapture(), (PadCapture{PadCaptureKind::JoystickButton, 3}));
    // Bits 2 and 5 are still held, so bit 31 is the only new press and is captured as button 32.
    simdev::SetJoystickInfo(1, StickInfo((1u << 2) | (1u << 5) | (1u << 31)));
    pads.Poll();
    EXPECT_EQ(pads.TakeCapture(), (PadCapture{PadCaptureKind::JoystickButton, 32}));
    // The Xbox-made stick is still listed and readable by position.
    EXPECT_NE(pads.ReadButtons(DeviceChoice::UsbJoystick1, 0), 0u);
}

TEST_F(PadInputTest, AnXInputPressWinsOverAJoystickPressInTheSamePoll) {
    simdev::PlugXInputPad(3);
    simdev::PlugJoystick(0, StickCaps());
    OpenAndPoll();
    // The pad's button and stick button 1 both become new in the same poll; the capture goes to
    // the XInput press.
    simdev::SetXInputGamepad(3, Gamepad(0x0080));
    simdev::SetJoystickInfo(0, StickInfo(0x1));
    pads.Poll();
    EXPECT_EQ(pads.TakeCapture(), (PadCapture{PadCaptureKind::XboxButton, 0x0080}));
}

TEST_F(PadInputTest, TheRenderThreadReadsOnlyThePadsTheThreadFound) {
    simdev::PlugXInputPad(2);
    pads.Open();
    FirstPoll();
    // These counts are taken after the first pass, so the differences below are the polls' own
    // reads: index 2 once per poll and the other indices never.
    const uint64_t before[4] = {simdev::XInputGetStateCalls(0), simdev::XInputGetStateCalls(1),
                                simdev::XInputGetStateCalls(2), simdev::XInputGetStateCalls(3)};
    for (int i = 0; i < 5; ++i) pads.Poll();
    EXPECT_EQ(simdev::XInputGetStateCalls(0), before[0]);
    EXPECT_EQ(simdev::XInputGetStateCalls(1), before[1]);
    EXPECT_EQ(simdev::XInputGetStateCalls(2), before[2] + 5);
    EXPECT_EQ(simdev::XInputGetStateCalls(3), before[3]);
    // Xbox numbers are user indices plus one, so index 2 is listed as Xbox 3.
    EXPECT_EQ(pads.ListDevices(), std::vector<std::string>{"Xbox 3 (XInput)"});
    // Only the first enumeration pass asks for the number of sticks; polls never enumerate.
    EXPECT_EQ(simdev::JoyGetNumDevsCalls(), 1u);
}

TEST_F(PadInputTest, TwoAutoChoicesReadTwoDifferentPadsInCandidateOrder) {
    simdev::PlugXInputPad(1);
    simdev::PlugXInputPad(3);
    simdev::PlugJoystick(0, StickCaps(u"Xbox", input::kXboxVendorId));
    simdev::PlugJoystick(4, StickCaps());
    simdev::SetXInputGamepad(1, Gamepad(0x1000));  // Xbox A drives B: bit 0
    simdev::SetXInputGamepad(3, Gamepad(0x2000));  // Xbox B drives A: bit 8
    simdev::SetJoystickInfo(0, StickInfo(1u << 3));
    simdev::SetJoystickInfo(4, StickInfo(1u << 2));  // button 3: B
    OpenAndPoll();
    pads.Poll();
    // Auto candidates come in this order: the XInput pads found, by index (1, then 3), then the
    // sticks that are not Xbox-made (id 4). Ports 0, 1 and 2 take them in that order.
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::Auto, 0), 1u << 0);
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::Auto, 1), 1u << 8);
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::Auto, 2), 1u << 0);  // the ordinary stick
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::Auto, 3), 0u);  // the Xbox-made one is no candidate
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::UsbJoystick1, 0), 1u << 1);  // button 4: Y
    int16_t axes[4];
    EXPECT_TRUE(pads.ReadAnalog(DeviceChoice::Auto, 2, axes[0], axes[1], axes[2], axes[3]));
    EXPECT_FALSE(pads.ReadAnalog(DeviceChoice::Auto, 3, axes[0], axes[1], axes[2], axes[3]));
    // Xbox1 is user index 0, which holds no pad here, and choice 10 lies outside the enum, so both
    // reads fail.
    EXPECT_FALSE(pads.ReadAnalog(DeviceChoice::Xbox1, 0, axes[0], axes[1], axes[2], axes[3]));
    EXPECT_FALSE(
        pads.ReadAnalog(static_cast<DeviceChoice>(10), 0, axes[0], axes[1], axes[2], axes[3]));
    // Only two sticks are listed, ids 0 and 4, so the third stick position has nothing to read.
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::UsbJoystick3, 0), 0u);
}

TEST_F(PadInputTest, APadUnpluggedDuringAReadIsGoneAtOnceAndBackAfterTheNextPass) {
    simdev::PlugXInputPad(0);
    simdev::SetXInputGamepad(0, Gamepad(0x1000));
    OpenAndPoll();
    // A was held from the start, and it still counts as a new press at the first poll.
    EXPECT_EQ(pads.TakeCapture(), (PadCapture{PadCaptureKind::XboxButton, 0x1000}));
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::Xbox1, 0), 1u << 0);

    // The pad vanishes while the poll reads it. That same poll already reports no buttons and
    // stops reading the index, without waiting for a pass.
    simdev::DuringNextXInputRead(0, [] { simdev::UnplugXInputPad(0); });
    pads.Poll();
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::Xbox1, 0), 0u);
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::Auto, 0), 0u);
    const uint64_t reads = simdev::XInputGetStateCalls(0);
    pads.Poll();
    EXPECT_EQ(simdev::XInputGetStateCalls(0), reads) << "an absent pad is read by the poll";

    // Plugged in again with A still held: a new press once the next pass has found it.
    simdev::PlugXInputPad(0);
    // Once plugged back, the pad stays unread until an enumeration pass finds it again.
    pads.Poll();
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::Xbox1, 0), 0u);
    NextPass();
    pads.Poll();
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::Xbox1, 0), 1u << 0);
    // A was held the whole time, yet the pad's return makes it a new press.
    EXPECT_EQ(pads.TakeCapture(), (PadCapture{PadCaptureKind::XboxButton, 0x1000}));
}

TEST_F(PadInputTest, AStickUnpluggedDuringAReadIsNoDeviceUntilTheNextPassDropsIt) {
    simdev::PlugJoystick(0, StickCaps(u"First"));
    simdev::PlugJoystick(2, StickCaps(u"Second"));
    // Stick 1 fails its capabilities query, so it is never listed and list positions skip it: id 0
    // is USB Joystick 1 and id 2 is USB Joystick 2.
    simdev::FailJoystickCaps(1, true);
    simdev::PlugJoystick(1, StickCaps(u"No caps"));
    simdev::SetJoystickInfo(2, StickInfo(1u << 2));
    OpenAndPoll();
    EXPECT_EQ(pads.ListDevices(),
              (std::vector<std::string>{"USB Joystick 1: First, 12 botoes, VID 0079 PID 0006",
                                        "USB Joystick 2: Second, 12 botoes, VID 0079 PID 0006"}));
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::UsbJoystick2, 0), 1u << 0);

    // Stick 0 goes away during its read. The poll stops reading it, but the list keeps both
    // entries until the next pass.
    simdev::DuringNextJoystickRead(0, [] { simdev::UnplugJoystick(0); });
    pads.Poll();
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::UsbJoystick1, 0), 0u);  // no fallback to id 2
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::UsbJoystick2, 0), 1u << 0);
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::Auto, 0), 1u << 0);  // the first readable stick
    EXPECT_EQ(pads.ListDevices().size(), 2u);

    NextPass();
    pads.Poll();
    // After the pass drops id 0, id 2 moves up to the first position.
    EXPECT_EQ(pads.ListDevices(),
              (std::vector<std::string>{"USB Joystick 1: Second, 12 botoes, VID 0079 PID 0006"}));
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::UsbJoystick1, 0), 1u << 0);
}

// A stick plugged in and out during play: the enumeration thread republishes the list while the
// render thread polls on.
TEST_F(PadInputTest, SticksPluggedInAndOutWhileTheRenderThreadPollsArriveWhole) {
    OpenAndPoll();
    std::atomic<bool> stop{false};
    // What the render thread reads, handed over relaxed: the test must not order the render
    // thread's copy of the list before the next publication itself.
    std::atomic<uint32_t> seen{0};
    // This loop plays the render thread: it polls and reads the first stick position over and over
    // while the test thread drives passes through the simulated clock.
    auto rendering = std::async(std::launch::async, [&] {
        while (!stop.load()) {
            pads.Poll();
            seen.store(pads.ReadButtons(DeviceChoice::UsbJoystick1, 0), std::memory_order_relaxed);
        }
    });
    // Spins on the real clock for up to kBound until the render thread reports the given bits; the
    // simulated clock only drives passes.
    const auto seenWithin = [&](uint32_t bits) {
        const auto until = std::chrono::steady_clock::now() + kBound;
        while (seen.load(std::memory_order_relaxed) != bits) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::yield();
        }
        return true;
    };
    // Runs three plug and unplug rounds. After each NextPass has waited for its pass to end, the
    // render thread must see the stick's button 2 arrive and later leave.
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        simdev::PlugJoystick(0, StickCaps());
        simdev::SetJoystickInfo(0, StickInfo(1u << 1));
        NextPass();
        EXPECT_TRUE(seenWithin(1u << 8));  // button 2: A
        simdev::UnplugJoystick(0);
        NextPass();
        EXPECT_TRUE(seenWithin(0));
    }
    stop = true;
    // get() waits for the render loop to end and rethrows anything it threw.
    rendering.get();
}

TEST_F(PadInputTest, AnUnchangedSetOfIdsIsNotRepublished) {
    simdev::PlugJoystick(0, StickCaps(u"Before"));
    OpenAndPoll();
    // Stick 0 now has a new name and the Xbox vendor id, but the set of ids is still {0}. The pass
    // therefore keeps the published list, and the old name stays.
    simdev::PlugJoystick(0, StickCaps(u"After", input::kXboxVendorId));
    NextPass();
    pads.Poll();
    EXPECT_EQ(pads.ListDevices(),
              (std::vector<std::string>{"USB Joystick 1: Before, 12 botoes, VID 0079 PID 0006"}));
    // A new id changes the set, so this pass publishes a fresh list, with capabilities read again
    // for every stick, the changed stick 0 included.
    simdev::PlugJoystick(5, StickCaps(u"Third"));
    NextPass();
    pads.Poll();
    EXPECT_EQ(pads.ListDevices(),
              (std::vector<std::string>{
                  "USB Joystick 1: After, 12 botoes, VID 045E PID 0006 (controle Xbox, ignorado "
                  "no Auto)",
                  "USB Joystick 2: Third, 12 botoes, VID 0079 PID 0006"}));
}

TEST_F(PadInputTest, WithoutXInputNoPadIsReadAndSticksStillWork) {
    struct Case {
        bool loads;
        bool entryPoint;
    };
    // One case loads no XInput library at all; the other loads one but finds no XInputGetState in
    // it. The SCOPED_TRACE label follows that split.
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.loads ? "no entry point" : "no library");
        // Each round resets the simulated devices and reopens the same PadInput that the previous
        // round closed.
        simdev::ResetPads();
        for (const char16_t* name : platform::kXInputLibraryNames)
            simdev::SetXInputLibraryLoads(name, c.loads);
        simdev::SetXInputEntryPointPresent(c.entryPoint);
        simdev::PlugXInputPad(0);
        simdev::SetXInputGamepad(0, Gamepad(0x1000));
        simdev::PlugJoystick(0, StickCaps());
        simdev::SetJoystickInfo(0, StickInfo(1u << 1));
        OpenAndPoll();
        // With no read function, XInputGetState is never called, Xbox1 reads nothing, and Auto
        // port 0 falls through to the stick.
        EXPECT_EQ(simdev::XInputGetStateCalls(0), 0u);
        EXPECT_EQ(pads.ReadButtons(DeviceChoice::Xbox1, 0), 0u);
        EXPECT_EQ(pads.ReadButtons(DeviceChoice::Auto, 0), 1u << 8);  // button 2: A
        // When the library loads but lacks the entry point, it still stays loaded until Close,
        // which frees it once.
        EXPECT_EQ(simdev::LoadedXInputLibrary(), c.loads ? u"xinput1_4.dll" : u"");
        pads.Close();
        EXPECT_EQ(simdev::LoadedXInputLibrary(), u"");
        EXPECT_EQ(simdev::XInputLibraryFrees(), c.loads ? 1 : 0);
    }
}

TEST_F(PadInputTest, XInputLibrariesAreTriedInOrderAndFreedAtCloseEvenWithoutAPoll) {
    simdev::SetXInputLibraryLoads(u"xinput1_4.dll", false);
    simdev::SetXInputLibraryLoads(u"xinput1_3.dll", false);
    const uint64_t started = simdev::ThreadsStarted();
    pads.Open();
    // Open itself tries the names in order and keeps the first that loads, before any poll.
    EXPECT_EQ(simdev::LoadedXInputLibrary(), u"xinput9_1_0.dll");
    pads.Close();
    EXPECT_EQ(simdev::XInputLibraryFrees(), 1);
    pads.Poll();  // closed: nothing happens
    // A poll after Close starts no enumeration thread.
    EXPECT_EQ(simdev::ThreadsStarted(), started);
}

TEST_F(PadInputTest, ARefusedThreadMakesNoPollWaitAndIsRetriedOnceASecond) {
    simdev::PlugXInputPad(0);
    simdev::SetXInputGamepad(0, Gamepad(0x1000));
    simdev::PlugJoystick(0, StickCaps());
    // The first attempt to start the enumeration thread is refused.
    simdev::RefuseThreads(1);
    pads.Open();
    const uint64_t started = simdev::ThreadsStarted();
    // The simulated clock stands still, so a poll that waited would never return.
    auto polls = std::async(std::launch::async, [this] {
        for (int i = 0; i < 10; ++i) pads.Poll();
    });
    // If the polls are still stuck after kBound of real time, moving the simulated clock far ahead
    // lets them return before the test fails.
    if (polls.wait_for(kBound) != std::future_status::ready) {
        simdev::AdvanceMs(100'000);
        polls.wait();
        FAIL() << "a poll waited for a thread that never started";
    }
    // With no thread there is no pass, so nothing is read and nothing is captured.
    EXPECT_EQ(simdev::XInputGetStateCalls(0), 0u);
    EXPECT_EQ(simdev::JoyGetPosExCalls(0), 0u);
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::Auto, 0), 0u);
    EXPECT_EQ(pads.TakeCapture(), PadCapture{});

    // Retries are timed on the simulated clock: 999 ms after the refusal is too early, and 1000 ms
    // starts the thread.
    simdev::AdvanceMs(999);
    pads.Poll();
    EXPECT_EQ(simdev::ThreadsStarted(), started);
    simdev::AdvanceMs(1);
    pads.Poll();  // the retry starts the thread and does not wait for it
    EXPECT_EQ(simdev::ThreadsStarted(), started + 1);
    // The retried thread's first pass finds the pad and the stick, and the next poll reads them.
    ASSERT_TRUE(simdev::WaitForPadPasses(1, 1, kBound));
    pads.Poll();
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::Auto, 0), 1u << 0);
    EXPECT_EQ(pads.ListDevices().size(), 2u);
}

TEST_F(PadInputTest, AFirstPassLongerThanTheFirstWaitLetsThePollGoOnWithWhatWasProbed) {
    simdev::PlugXInputPad(0);
    simdev::SetXInputGamepad(0, Gamepad(0x1000));
    simdev::PlugJoystick(0, StickCaps());
    // The listing (after the XInput probe) takes 600 ms of the simulated clock.
    std::promise<void> firstPollDone;
    auto firstPollDoneFuture = firstPollDone.get_future();
    // The hook runs inside the first pass's joystick listing. It moves the simulated clock 600 ms,
    // past the first poll's wait, then holds the pass until the test has polled.
    simdev::DuringNextJoystickRead(0, [&] {
        simdev::AdvanceMs(600);
        firstPollDoneFuture.wait_for(kBound);
    });
    pads.Open();
    pads.Poll();
    firstPollDone.set_value();
    // The poll returned after its wait with the XInput probe already done, so the pad reads; the
    // unfinished stick listing is not yet published.
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::Xbox1, 0), 1u << 0);
    EXPECT_EQ(pads.ListDevices().size(), 1u) << "the stick list came before its pass ended";
    ASSERT_TRUE(simdev::WaitForPadPasses(1, 1, kBound));
    pads.Poll();
    // Once the pass ends, the next poll sees the full list.
    EXPECT_EQ(pads.ListDevices().size(), 2u);
}

TEST_F(PadInputTest, APadPluggedLaterIsReadAfterTheNextPassAndCloseEndsTheThread) {
    OpenAndPoll();
    simdev::PlugXInputPad(1);
    simdev::SetXInputGamepad(1, Gamepad(0x0010));
    // The pad arrived after the first pass, so polls skip it until NextPass.
    pads.Poll();
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::Xbox2, 0), 0u);
    NextPass();
    pads.Poll();
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::Xbox2, 0), 1u << 3);  // Start
    pads.Close();
    // After Close nothing waits on the simulated clock, and 5000 ms later no further pass has run:
    // the two counted calls are the first pass and NextPass.
    EXPECT_EQ(simdev::WaiterCount(), 0u);
    simdev::AdvanceMs(5000);
    EXPECT_EQ(simdev::JoyGetNumDevsCalls(), 2u);
}

TEST_F(PadInputTest, TwoInstancesEachRunTheirOwnThreadOverTheSameDevices) {
    simdev::PlugXInputPad(0);
    simdev::SetXInputGamepad(0, Gamepad(0x1000));
    input::PadInput other;
    pads.Open();
    other.Open();
    pads.Poll();
    other.Poll();
    // Both threads were started by the two polls above, and this wait counts two of them.
    ASSERT_TRUE(simdev::WaitForPadPasses(2, 2, kBound));
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::Xbox1, 0), 1u << 0);
    EXPECT_EQ(other.ReadButtons(DeviceChoice::Xbox1, 0), 1u << 0);
    other.Close();
    // The library is shared: closing one instance leaves it loaded for the other, and only the
    // last Close unloads it.
    EXPECT_EQ(simdev::LoadedXInputLibrary(), u"xinput1_4.dll");
    pads.Poll();
    EXPECT_EQ(pads.ReadButtons(DeviceChoice::Xbox1, 0), 1u << 0);
    pads.Close();
    EXPECT_EQ(simdev::LoadedXInputLibrary(), u"");
    EXPECT_EQ(simdev::WaiterCount(), 0u);
}

}  // namespace
