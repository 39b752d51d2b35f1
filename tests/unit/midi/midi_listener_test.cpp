// The MIDI listener on the simulated devices: what a client reads from notes and controllers,
// device scans and reopens on the simulated clock, sharing between clients, and the stop and
// restart of the process-wide thread.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "input/midi_client.h"
#include "platform/simulated/sim_clock.h"
#include "platform/simulated/sim_midi.h"

using input::GameKey;
using input::InputBits;
using input::kGameKeyBits;
using input::MidiBinding;
using input::MidiMap;

namespace {

using input::MidiClient;
using input::MidiListener;

// This is the upper bound on every wait in these tests, so a listener that never scans or delivers
// fails the test instead of hanging it.
constexpr auto kBound = std::chrono::seconds(20);

// Builds the code DecodeMidiMessage reports for a note: 0x1000 marks a note, the channel minus one
// fills bits 7 to 10 and the note number bits 0 to 6. Example: Note(2, 60) = 0x1000 | 1 << 7 | 60
// = 0x10BC. The channel counts from 1.
constexpr MidiBinding Note(std::uint32_t channel, std::uint32_t number) {
    return 0x1000 | (channel - 1) << 7 | number;
}
// Same layout with 0x2000 marking a controller: Controller(3, 7) = 0x2000 | 2 << 7 | 7 = 0x2107.
constexpr MidiBinding Controller(std::uint32_t channel, std::uint32_t number) {
    return 0x2000 | (channel - 1) << 7 | number;
}

// The bit ReadButtons sets for a key is looked up in kGameKeyBits, so the expected values follow
// that table rather than the key's enum position.
InputBits Bit(GameKey key) { return InputBits{1} << kGameKeyBits[static_cast<int>(key)]; }

// Binds a single key; every other entry of the map stays zero.
MidiMap MapOne(GameKey key, MidiBinding binding) {
    MidiMap map{};
    map[static_cast<std::size_t>(key)] = binding;
    return map;
}

class MidiListenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        simdev::ResetClock();
        simdev::ResetMidi();
    }
    void TearDown() override {
        // Frees any MIDI call a test held back, so a blocked scan can end and the join in the
        // clients' release can return.
        simdev::ReleaseMidiCalls();
        clients.clear();  // the last release joins the listener
        // Once the last client is gone, no user may remain and every device handle must have been
        // closed.
        EXPECT_EQ(MidiListener::UserCount(), 0);
        EXPECT_EQ(simdev::OpenMidiHandles(), 0);
        // Resetting after the checks gives the next test a fresh simulated system.
        simdev::ResetMidi();
        simdev::ResetClock();
    }

    // The vector owns the clients through unique_ptr, so the returned reference stays valid when
    // the vector grows.
    MidiClient& NewClient() {
        clients.push_back(MidiClient::Create());
        return *clients.back();
    }

    // Waits until the listener has made its `scans`-th scan and sleeps again.
    static void WaitForScan(std::uint64_t scans) {
        // The count of device-count queries serves as the scan counter: one query per scan.
        ASSERT_TRUE(simdev::WaitForMidiDeviceCountCalls(scans, kBound));
        // A single waiter on the simulated clock means the listener is asleep again, so the test's
        // next step cannot race the end of the scan.
        ASSERT_TRUE(simdev::WaitForWaiters(1, kBound));
    }

    // Enables the first client and waits for the listener's first scan.
    static void StartListening(MidiClient& client) {
        // The count is read before enabling, because the new thread may scan before SetEnabled
        // returns.
        const std::uint64_t scans = simdev::MidiDeviceCountCalls();
        ASSERT_TRUE(client.SetEnabled(true));
        WaitForScan(scans + 1);
    }

    // Moves the simulated clock to the next scan and waits until it is done.
    static void NextScan() {
        // The listener must already be waiting on the clock, or the advance could pass before it
        // sleeps and no scan would follow.
        ASSERT_TRUE(simdev::WaitForWaiters(1, kBound));
        const std::uint64_t scans = simdev::MidiDeviceCountCalls();
        // Exactly one rescan period wakes it; one millisecond less does not, as the busy-device
        // test shows.
        simdev::AdvanceMs(input::kMidiRescanMs);
        WaitForScan(scans + 1);
    }

    static void Send(int device, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
        simdev::SendMidi(device, status, data1, data2);
        // Returns only once the listener's callback has taken the message, so a read right after
        // sees it.
        ASSERT_TRUE(simdev::WaitForMidiDelivery(kBound));
    }

    // Polls the process-wide user count with a real-time bound, for releases that run on another
    // thread.
    static bool WaitForUsers(int users) {
        const auto until = std::chrono::steady_clock::now() + kBound;
        while (MidiListener::UserCount() != users) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::yield();
        }
        return true;
    }

    // TearDown clears these, so the last release stops the listener before the device checks run.
    std::vector<std::unique_ptr<MidiClient>> clients;
};

TEST(DecodeMidiMessageTest, ClassifiesNotesAndControllers) {
    struct Case {
        std::uint8_t status, data1, data2;
        bool decoded;
        MidiBinding code;
        bool pressed;
    };
    // Only note on (0x9n), note off (0x8n) and controller (0xBn) decode, with the low nibble as
    // channel minus one, so 0x9F is channel 16. A controller presses from 64.
    const Case cases[] = {
        {0x90, 60, 100, true, Note(1, 60), true},
        {0x90, 60, 0, true, Note(1, 60), false},  // velocity 0 releases
        {0x80, 60, 64, true, Note(1, 60), false},
        {0x9F, 127, 1, true, Note(16, 127), true},
        {0x90, 0xBC, 0x81, true, Note(1, 60), true},  // data bytes keep their low 7 bits
        {0xB2, 7, 63, true, Controller(3, 7), false},
        {0xB2, 7, 64, true, Controller(3, 7), true},
        {0xBF, 127, 127, true, Controller(16, 127), true},
        {0xA0, 60, 100, false, 0, false},  // aftertouch
        {0xC0, 5, 0, false, 0, false},     // program change
        {0xE0, 0, 64, false, 0, false},    // pitch bend
        {0xF8, 0, 0, false, 0, false},     // clock
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << int(c.status) << " " << int(c.data1) << " " << int(c.data2));
        // Sentinels: a message that is not decoded must leave both outputs untouched, which the
        // else branch checks.
        MidiBinding code = 0xDEAD;
        bool pressed = !c.pressed;
        ASSERT_EQ(input::DecodeMidiMessage(c.status, c.data1, c.data2, code, pressed), c.decoded);
        if (c.decoded) {
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(pressed, c.pressed);
        } else {
            EXPECT_EQ(code, 0xDEADu);
            EXPECT_EQ(pressed, !c.pressed);
        }
    }
}

TEST_F(MidiListenerTest, AControllerHoldsFrom64AndMovingWithinTheRangeIsNoNewPress) {
    const int device = simdev::PlugMidiDevice(u"Knobs");
    MidiClient& client = NewClient();
    StartListening(client);
    const MidiMap map = MapOne(GameKey::A, Controller(1, 7));

    // A value of 63 is just below the threshold, so the controller is neither held nor learned.
    Send(device, 0xB0, 7, 63);
    EXPECT_EQ(client.ReadButtons(map), 0u);
    EXPECT_EQ(client.TakeLearnedPress(), 0u);
    Send(device, 0xB0, 7, 64);
    EXPECT_EQ(client.ReadButtons(map), Bit(GameKey::A));
    // Crossing to 64 is a press and is learned once.
    EXPECT_EQ(client.TakeLearnedPress(), Controller(1, 7));
    Send(device, 0xB0, 7, 70);
    // Moving from 70 to 100 keeps the controller held; since the state does not change, nothing
    // new is learned.
    Send(device, 0xB0, 7, 100);
    EXPECT_EQ(client.ReadButtons(map), Bit(GameKey::A));
    EXPECT_EQ(client.TakeLearnedPress(), 0u);
    Send(device, 0xB0, 7, 63);
    EXPECT_EQ(client.ReadButtons(map), 0u);
}

TEST_F(MidiListenerTest, ANoteOnWithVelocityZeroReleasesAndOnlyTheLastPressIsLearnedOnce) {
    const int device = simdev::PlugMidiDevice(u"Keys");
    MidiClient& client = NewClient();
    StartListening(client);
    const MidiMap map = MapOne(GameKey::Start, Note(2, 60));

    Send(device, 0x91, 60, 100);
    EXPECT_EQ(client.ReadButtons(map), Bit(GameKey::Start));
    Send(device, 0x91, 60, 0);
    EXPECT_EQ(client.ReadButtons(map), 0u);
    Send(device, 0x91, 60, 90);
    // With two presses before a take, only the last one, note 62, is learned, and taking it clears
    // it.
    Send(device, 0x91, 62, 90);
    EXPECT_EQ(client.TakeLearnedPress(), Note(2, 62));
    EXPECT_EQ(client.TakeLearnedPress(), 0u);
    // Note 60 is still held from the velocity-90 press.
    EXPECT_EQ(client.ReadButtons(map), Bit(GameKey::Start));
    Send(device, 0x81, 60, 0);
    EXPECT_EQ(client.ReadButtons(map), 0u);
    EXPECT_EQ(client.TakeLearnedPress(), 0u);  // a release is never a press
}

TEST_F(MidiListenerTest, AllTwentyTwoGameKeysAreReadAndDevicesShareOneTable) {
    const int first = simdev::PlugMidiDevice(u"One");
    const int second = simdev::PlugMidiDevice(u"Two");
    MidiClient& client = NewClient();
    StartListening(client);
    MidiMap map{};
    // Key k is bound to note k on channel 1, and velocity 1 counts as a press.
    for (std::uint32_t key = 0; key < map.size(); ++key) map[key] = Note(1, key);
    for (std::uint32_t key = 0; key < map.size(); ++key)
        Send(first, 0x90, static_cast<std::uint8_t>(key), 1);
    EXPECT_EQ(client.ReadButtons(map), 0x00FF3FFFu);  // every bit but L3, R3 and 24-31
    Send(second, 0x80, 0, 0);  // the same note from the other device releases it
    EXPECT_EQ(client.ReadButtons(map), 0x00FF3FFFu & ~Bit(GameKey::Up));
}

TEST_F(MidiListenerTest, TheStatusTextNamesTheDevicesOfTheLastReopen) {
    struct Device {
        std::u16string name;
        bool busy;
        bool capsFails;
    };
    struct Case {
        std::vector<Device> devices;
        const char* text;
        int open, busy;
    };
    // A busy device is shown with " (em uso)", a device whose caps query fails is shown as "?",
    // and names keep the device order.
    const Case cases[] = {
        {{{u"Alpha", false, false}}, "Alpha", 1, 0},
        {{{u"Alpha", false, false}, {u"Beta", true, false}}, "Alpha, Beta (em uso)", 1, 1},
        {{{u"Beta", true, false}, {u"Alpha", false, false}}, "Beta (em uso), Alpha", 1, 1},
        {{{u"Beta", true, false}}, "Beta (em uso)", 0, 1},
        {{{u"Alpha", false, true}, {u"Beta", true, true}}, "?, ? (em uso)", 1, 1},
        {{{u"\u00d3rg\u00e3o \U0001F3B9", false, false}},
         "\xc3\x93rg\xc3\xa3o \xf0\x9f\x8e\xb9",
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case starts from a fresh device list and a new client; the previous listener was
        // stopped and joined before this point.
        simdev::ResetMidi();
        for (const Device& device : c.devices) {
            const int key = simdev::PlugMidiDevice(device.name);
            simdev::SetMidiDeviceBusy(key, device.busy);
            simdev::SetMidiCapsFails(key, device.capsFails);
        }
        MidiClient& client = NewClient();
        StartListening(client);
        EXPECT_EQ(MidiListener::StatusText(), c.text);
        EXPECT_EQ(client.OpenDeviceCount(), c.open);
        EXPECT_EQ(client.BusyDeviceCount(), c.busy);
        ASSERT_TRUE(client.SetEnabled(false));
        EXPECT_EQ(MidiListener::StatusText(), c.text);  // kept after the listener ends
    }
}

TEST_F(MidiListenerTest, AllDevicesBusyAreTriedAgainEveryScanOneBusyOnlyWhenTheListChanges) {
    const int first = simdev::PlugMidiDevice(u"One");
    const int second = simdev::PlugMidiDevice(u"Two");
    simdev::SetMidiDeviceBusy(first, true);
    simdev::SetMidiDeviceBusy(second, true);
    MidiClient& client = NewClient();
    StartListening(client);
    // The first scan makes one open attempt per busy device, so there are 2.
    EXPECT_EQ(simdev::MidiOpenAttempts(), 2);
    EXPECT_EQ(client.BusyDeviceCount(), 2);
    NextScan();
    // Both devices are still busy, so the next scan tries them again: 2 + 2 = 4.
    EXPECT_EQ(simdev::MidiOpenAttempts(), 4);
    simdev::AdvanceMs(input::kMidiRescanMs - 1);  // not yet the next scan
    // The device count has still been queried only twice: no third scan has run.
    EXPECT_EQ(simdev::MidiDeviceCountCalls(), 2u);
    simdev::SetMidiDeviceBusy(second, false);
    simdev::AdvanceMs(1);
    WaitForScan(3);
    // Both devices are tried once more, making 6, and only Two opens.
    EXPECT_EQ(simdev::MidiOpenAttempts(), 6);
    EXPECT_EQ(client.OpenDeviceCount(), 1);
    EXPECT_EQ(client.BusyDeviceCount(), 1);
    EXPECT_EQ(MidiListener::StatusText(), "One (em uso), Two");

    simdev::SetMidiDeviceBusy(first, false);
    NextScan();
    EXPECT_EQ(simdev::MidiOpenAttempts(), 6);  // one device open: no retry
    simdev::PlugMidiDevice(u"Three");
    NextScan();
    // A third device changes the list, so all three are reopened: 6 + 3 = 9.
    EXPECT_EQ(simdev::MidiOpenAttempts(), 9);
    EXPECT_EQ(client.OpenDeviceCount(), 3);
    EXPECT_EQ(client.BusyDeviceCount(), 0);
}

TEST_F(MidiListenerTest, PluggingInADeviceReopensAllAndReleasesHeldNotes) {
    const int first = simdev::PlugMidiDevice(u"One");
    MidiClient& client = NewClient();
    StartListening(client);
    const MidiMap map = MapOne(GameKey::L2, Note(1, 40));
    Send(first, 0x90, 40, 1);
    EXPECT_EQ(client.ReadButtons(map), Bit(GameKey::L2));
    simdev::PlugMidiDevice(u"Two");
    NextScan();
    EXPECT_EQ(client.OpenDeviceCount(), 2);
    // The reopen released the note held before it.
    EXPECT_EQ(client.ReadButtons(map), 0u);
    // One open on the first scan and two on the reopen: 1 + 2 = 3.
    EXPECT_EQ(simdev::MidiOpensSucceeded(), 3);
    Send(first, 0x90, 40, 1);  // the reopened device delivers again
    EXPECT_EQ(client.ReadButtons(map), Bit(GameKey::L2));
}

TEST_F(MidiListenerTest, TwoClientsShareOneListenerAndTheLastReleaseJoinsIt) {
    const int device = simdev::PlugMidiDevice(u"Pads");
    MidiClient& first = NewClient();
    MidiClient& second = NewClient();
    const std::uint64_t threads = simdev::ThreadsStarted();
    StartListening(first);
    Send(device, 0x90, 36, 1);  // before the second client is enabled: not reported to it
    ASSERT_TRUE(second.SetEnabled(true));
    // The second client shares the running thread, so only one thread was started.
    EXPECT_EQ(simdev::ThreadsStarted(), threads + 1);
    EXPECT_EQ(MidiListener::UserCount(), 2);
    EXPECT_EQ(first.TakeLearnedPress(), Note(1, 36));
    EXPECT_EQ(second.TakeLearnedPress(), 0u);
    Send(device, 0x90, 37, 1);
    EXPECT_EQ(first.TakeLearnedPress(), Note(1, 37));
    EXPECT_EQ(second.TakeLearnedPress(), Note(1, 37));
    EXPECT_EQ(second.TakeLearnedPress(), 0u);

    const MidiMap map = MapOne(GameKey::CUp, Note(1, 37));
    // After its own release, the first client reads nothing and counts nothing, while the second
    // still sees note 37 held and the device stays open.
    ASSERT_TRUE(first.SetEnabled(false));
    Send(device, 0x90, 38, 1);
    EXPECT_EQ(first.ReadButtons(map), 0u);
    EXPECT_EQ(first.TakeLearnedPress(), 0u);
    EXPECT_EQ(first.OpenDeviceCount(), 0);
    EXPECT_EQ(first.BusyDeviceCount(), 0);
    EXPECT_EQ(second.ReadButtons(map), Bit(GameKey::CUp));
    EXPECT_EQ(second.OpenDeviceCount(), 1);
    EXPECT_EQ(simdev::OpenMidiHandles(), 1);

    ASSERT_TRUE(second.SetEnabled(false));
    // Joined: the thread closed its device and left its wait before the release returned.
    EXPECT_EQ(MidiListener::UserCount(), 0);
    EXPECT_EQ(simdev::OpenMidiHandles(), 0);
    EXPECT_EQ(simdev::WaiterCount(), 0u);
    Send(device, 0x90, 39, 1);
    // Only notes 36, 37 and 38 were delivered; note 39 came after the device was closed.
    EXPECT_EQ(simdev::MidiMessagesDelivered(), 3u);

    // A new listener starts from released state and counts of its own.
    simdev::UnplugMidiDevice(device);
    // With the device unplugged, the new listener finds no device.
    StartListening(second);
    // A second thread is started for the new listener.
    EXPECT_EQ(simdev::ThreadsStarted(), threads + 2);
    EXPECT_EQ(second.ReadButtons(map), 0u);
    EXPECT_EQ(second.OpenDeviceCount(), 0);
    EXPECT_EQ(second.BusyDeviceCount(), 0);
}

TEST_F(MidiListenerTest, ADeviceThatWillNotStartIsClosedAndCountedBusy) {
    const int device = simdev::PlugMidiDevice(u"Stuck");
    simdev::SetMidiStartFails(device, true);
    MidiClient& client = NewClient();
    StartListening(client);
    EXPECT_EQ(client.OpenDeviceCount(), 0);
    EXPECT_EQ(client.BusyDeviceCount(), 1);
    EXPECT_EQ(MidiListener::StatusText(), "Stuck (em uso)");
    // The handle opened for the device whose start failed was closed again.
    EXPECT_EQ(simdev::OpenMidiHandles(), 0);
    simdev::SetMidiStartFails(device, false);
    NextScan();  // every device busy: tried again
    EXPECT_EQ(client.OpenDeviceCount(), 1);
    EXPECT_EQ(client.BusyDeviceCount(), 0);
}

TEST_F(MidiListenerTest, AThreadTheSystemRefusesLeavesTheClientDisabledAndIsRetriedAfterASecond) {
    simdev::PlugMidiDevice(u"Keys");
    MidiClient& client = NewClient();
    const std::uint64_t threads = simdev::ThreadsStarted();
    // The system refuses the next thread creation.
    simdev::RefuseThreads(1);
    EXPECT_FALSE(client.SetEnabled(true));
    EXPECT_FALSE(client.Enabled());
    EXPECT_EQ(MidiListener::UserCount(), 0);
    EXPECT_EQ(client.TakeLearnedPress(), 0u);
    // After 999 ms the client is still inside the one-second wait before a retry.
    simdev::AdvanceMs(999);
    EXPECT_FALSE(client.SetEnabled(true));  // not tried again within the second
    EXPECT_EQ(simdev::ThreadsStarted(), threads);
    // At 1000 ms the retry is allowed and the thread starts.
    simdev::AdvanceMs(1);
    StartListening(client);
    EXPECT_TRUE(client.Enabled());
    EXPECT_EQ(client.OpenDeviceCount(), 1);
}

// The first client's release stops a listener that is in the middle of a scan (a slow driver);
// before that listener has seen its request, a second client starts a new one.
class ReplacedListenerTest : public MidiListenerTest {
  protected:
    // Holds the old listener inside a scan, starts the first client's release, waits until the
    // stop is recorded, lets the second client start a new listener and waits for its scan, and
    // only then lets the old scan go on.
    void ReplaceAListenerStillInItsScan() {
        StartListening(first);
        simdev::HoldMidiCalls(simdev::MidiCall::GetNumDevs, 1);
        // A rescan period wakes the old listener, which then blocks in the held GetNumDevs call.
        simdev::AdvanceMs(input::kMidiRescanMs);
        ASSERT_TRUE(simdev::WaitForMidiCallsHeld(1, kBound));
        // The release runs on another thread, since its join cannot return while the old listener
        // is stuck in the held call.
        releasing = std::async(std::launch::async, [this] { first.SetEnabled(false); });
        // A count of zero users shows the stop was recorded, though the old thread has not exited.
        ASSERT_TRUE(WaitForUsers(0));
        const std::uint64_t scans = simdev::MidiDeviceCountCalls();
        ASSERT_TRUE(second.SetEnabled(true));
        // Only the new listener's scan can be counted here, because the old one is still held.
        WaitForScan(scans + 1);
        simdev::ReleaseMidiCalls();
    }
    void TearDown() override {
        simdev::ReleaseMidiCalls();
        if (releasing.valid() &&
            releasing.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            second.SetEnabled(false);  // frees a hung join
            releasing.wait();
        }
        MidiListenerTest::TearDown();
    }

    // NewClient pushes into the base fixture's vector, which is already constructed when these
    // members are initialized.
    MidiClient& first = NewClient();
    MidiClient& second = NewClient();
    std::future<void> releasing;
};

TEST_F(ReplacedListenerTest, TheOldListenerKeepsItsOwnStopRequestAndItsJoinReturns) {
    simdev::PlugMidiDevice(u"Keys");
    ReplaceAListenerStillInItsScan();
    // The old listener's join returns once its held call is released.
    ASSERT_EQ(releasing.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(MidiListener::UserCount(), 1);
    // The new listener runs on: its next scan happens and it owns the device.
    NextScan();
    EXPECT_EQ(second.OpenDeviceCount(), 1);
}

TEST_F(ReplacedListenerTest, TheOldListenerLeavesTheCountsOfTheNewOneSoBusyDevicesAreRetried) {
    const int device = simdev::PlugMidiDevice(u"Keys");
    simdev::SetMidiDeviceBusy(device, true);
    ReplaceAListenerStillInItsScan();
    ASSERT_EQ(releasing.wait_for(kBound), std::future_status::ready);
    // The old listener's exit did not reset the new one's busy count.
    EXPECT_EQ(second.BusyDeviceCount(), 1);
    simdev::SetMidiDeviceBusy(device, false);
    // The only device is busy, so the next scan tries it again.
    NextScan();
    EXPECT_EQ(second.OpenDeviceCount(), 1);
    EXPECT_EQ(second.BusyDeviceCount(), 0);
    EXPECT_EQ(MidiListener::StatusText(), "Keys");
}

// The first client switches MIDI off while the listener is opening or closing its devices (a slow
// driver), and a second client switches it on before that listener is done: the old listener
// looks up which listener is the newest while the new one is being recorded. The new listener's
// thread starts late, as on a busy system, so only the product's own locking orders the two.
class ListenerReplacedMidCallTest : public MidiListenerTest {
  protected:
    void TearDown() override {
        // Held calls and thread starts are freed before the futures are waited on, so neither wait
        // can hang.
        simdev::ReleaseMidiCalls();
        simdev::ReleaseThreadStarts();
        if (unblocking.valid()) unblocking.wait();
        if (releasing.valid()) releasing.wait();
        MidiListenerTest::TearDown();
    }

    std::future<void> releasing;
    std::future<bool> unblocking;
};

TEST_F(ListenerReplacedMidCallTest, TheOldListenerLeavesTheDevicesAndCountsToTheNewOne) {
    struct Case {
        const char* name;
        simdev::MidiCall held;
    };
    for (const Case& c :
         {Case{"opening", simdev::MidiCall::Open}, Case{"closing", simdev::MidiCall::Close}}) {
        SCOPED_TRACE(c.name);
        simdev::ResetMidi();
        simdev::PlugMidiDevice(u"Keys");
        MidiClient& first = NewClient();
        MidiClient& second = NewClient();
        const auto release = [&] {
            releasing = std::async(std::launch::async, [&first] { first.SetEnabled(false); });
        };
        if (c.held == simdev::MidiCall::Open) {
            // Holds the first open, made by the first scan's reopen.
            simdev::HoldMidiCalls(c.held, 1);  // the first scan's reopen
            ASSERT_TRUE(first.SetEnabled(true));
            ASSERT_TRUE(simdev::WaitForMidiCallsHeld(1, kBound));
            release();
        } else {
            StartListening(first);
            ASSERT_EQ(first.OpenDeviceCount(), 1);
            // Holds the close that the first client's release causes.
            simdev::HoldMidiCalls(c.held, 1);  // the close on the way out
            release();
            ASSERT_TRUE(simdev::WaitForMidiCallsHeld(1, kBound));
        }
        // The first client's stop is recorded while its listener is still stuck in the held call.
        ASSERT_TRUE(WaitForUsers(0));

        // The next thread start is held, so the new listener is recorded before its thread runs.
        simdev::HoldThreadStarts(1);
        // Once the new thread's start is held, this frees the old listener's call, so the old
        // listener finishes while the new one is recorded but not yet running.
        unblocking = std::async(std::launch::async, [] {
            const bool held = simdev::WaitForHeldThreadStarts(1, kBound);
            simdev::ReleaseMidiCalls();
            return held;
        });
        ASSERT_TRUE(second.SetEnabled(true));
        ASSERT_TRUE(unblocking.get());
        ASSERT_EQ(releasing.wait_for(kBound), std::future_status::ready);
        if (c.held == simdev::MidiCall::Open) {
            EXPECT_EQ(second.OpenDeviceCount(), 0) << "the old listener's reopen counted for it";
        }
        // The old listener closed every handle it had, including one from its own reopen.
        EXPECT_EQ(simdev::OpenMidiHandles(), 0);

        const std::uint64_t scans = simdev::MidiDeviceCountCalls();
        // The new thread now runs, and its first scan opens the device.
        simdev::ReleaseThreadStarts();
        WaitForScan(scans + 1);
        EXPECT_EQ(second.OpenDeviceCount(), 1);
        EXPECT_EQ(second.BusyDeviceCount(), 0);
        EXPECT_EQ(MidiListener::StatusText(), "Keys");
        ASSERT_TRUE(second.SetEnabled(false));
        // Clearing here stops and joins the listener before the next case resets the devices.
        clients.clear();
    }
}

}  // namespace
