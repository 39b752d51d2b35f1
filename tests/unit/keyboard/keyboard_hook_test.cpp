// The keyboard clients and their shared low-level hook, on the simulated desktop: which key events
// are swallowed or reach the window in front, which keys the game reads, the learned presses, and
// the life of the hook thread.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <memory>
#include <vector>

#include "input/keyboard_client.h"
#include "platform/simulated/sim_clock.h"
#include "platform/simulated/sim_keyboard.h"

using input::GameKey;
using input::InputBits;
using input::kDefaultKeyMap;
using input::KeyMap;

namespace {

using input::KeyboardClient;
using simdev::Foreground;
using simdev::KeyFate;

constexpr auto kBound = std::chrono::seconds(20);
constexpr std::array<std::int32_t, 12> kLearnOrder = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr std::int32_t kOff = 0;
constexpr std::int32_t kGameKeys = 1;
constexpr std::int32_t kBlockAll = 2;

// Virtual-key codes of the default map and a few others.
constexpr std::uint32_t kZ = 90;  // B
constexpr std::uint32_t kX = 88;  // A
constexpr std::uint32_t kT = 84;  // not mapped
constexpr std::uint32_t kEsc = 27;
constexpr std::uint32_t kLeftAlt = 164;
constexpr InputBits kBitB = 1u << 0;

class KeyboardHookTest : public ::testing::Test {
  protected:
    void SetUp() override {
        simdev::ResetClock();
        simdev::ResetKeyboard();
    }

    void TearDown() override {
        clients.clear();
        EXPECT_EQ(simdev::RunningThreadCount(), 0);
        EXPECT_EQ(simdev::InstalledHookCount(), 0);
        simdev::ResetKeyboard();
        simdev::ResetClock();
    }

    KeyboardClient& NewClient() {
        clients.push_back(KeyboardClient::Create());
        return *clients.back();
    }

    // One render call's configuration, as the plugin makes it.
    static bool Frame(KeyboardClient& client, std::int32_t mode, bool learning = false,
                      const KeyMap& map = kDefaultKeyMap) {
        return client.Configure(mode, map, learning, kLearnOrder);
    }

    // A press and release of one key; both events must meet the same fate.
    static KeyFate Tap(std::uint32_t vk) {
        const KeyFate down = simdev::PressKey(vk);
        const KeyFate up = simdev::ReleaseKey(vk);
        EXPECT_EQ(down, up) << "key " << vk;
        return down;
    }

    std::vector<std::unique_ptr<KeyboardClient>> clients;
};

TEST_F(KeyboardHookTest, GameKeysSwallowsTheMappedKeysDownAndUpAndReadsThem) {
    KeyboardClient& client = NewClient();
    ASSERT_TRUE(Frame(client, kGameKeys));
    EXPECT_TRUE(client.Registered());
    EXPECT_EQ(simdev::InstalledHookCount(), 1);
    // Arrows, Z X A S Q W, Backspace and Enter are the twelve active keys; E and R (L2, R2) and
    // others reach the host.
    for (const std::uint32_t vk : {38u, 40u, 37u, 39u, 90u, 88u, 65u, 83u, 81u, 87u, 8u, 13u})
        EXPECT_EQ(Tap(vk), KeyFate::Swallowed) << vk;
    for (const std::uint32_t vk : {69u, 82u, kT, kEsc}) EXPECT_EQ(Tap(vk), KeyFate::Reached) << vk;

    EXPECT_EQ(simdev::PressKey(kZ), KeyFate::Swallowed);
    EXPECT_EQ(simdev::PressKey(69), KeyFate::Reached);
    EXPECT_EQ(client.ReadGameKeys(), kBitB);
    EXPECT_EQ(simdev::PressKey(kX), KeyFate::Swallowed);
    EXPECT_EQ(client.ReadGameKeys(), kBitB | (1u << 8));
    simdev::ReleaseKey(kZ);
    simdev::ReleaseKey(kX);
    simdev::ReleaseKey(69);
    EXPECT_EQ(client.ReadGameKeys(), 0u);
}

// Alt's presses and releases come as system keys; the host's window would open its menu.
TEST_F(KeyboardHookTest, AGameKeyMappedToShiftCtrlOrAltReadsAndSwallowsBothOfItsKeys) {
    struct Case {
        std::uint32_t mapped;
        std::array<std::uint32_t, 3> pressed;
    };
    for (const Case& c :
         {Case{16, {160, 161, 16}}, Case{17, {162, 163, 17}}, Case{18, {164, 165, 18}}}) {
        SCOPED_TRACE(c.mapped);
        KeyboardClient& client = NewClient();
        KeyMap map = kDefaultKeyMap;
        map[static_cast<int>(GameKey::B)] = c.mapped;
        map[static_cast<int>(GameKey::A)] = c.mapped;  // two game keys on one key
        ASSERT_TRUE(Frame(client, kGameKeys, false, map));
        for (const std::uint32_t vk : c.pressed) {
            EXPECT_EQ(simdev::PressKey(vk), KeyFate::Swallowed) << vk;
            EXPECT_EQ(client.ReadGameKeys(), kBitB | (1u << 8)) << vk;
            EXPECT_EQ(simdev::ReleaseKey(vk), KeyFate::Swallowed) << vk;
            EXPECT_EQ(client.ReadGameKeys(), 0u) << vk;
            EXPECT_FALSE(simdev::KeyDownReached(vk)) << vk;
        }
        clients.clear();
    }
}

// With Alt held a key comes as WM_SYSKEYDOWN and WM_SYSKEYUP; with Ctrl and Alt (AltGr) as an
// ordinary key; either way a game key is read and swallowed, down and up.
TEST_F(KeyboardHookTest, AGameKeyPressedWithAltOrAltGrHeldIsReadAndSwallowed) {
    for (const std::vector<std::uint32_t>& held :
         {std::vector<std::uint32_t>{kLeftAlt}, std::vector<std::uint32_t>{162, kLeftAlt}}) {
        SCOPED_TRACE(held.size());
        KeyboardClient& client = NewClient();
        ASSERT_TRUE(Frame(client, kGameKeys));
        for (const std::uint32_t vk : held) EXPECT_EQ(simdev::PressKey(vk), KeyFate::Reached);
        EXPECT_EQ(simdev::PressKey(kZ), KeyFate::Swallowed);
        EXPECT_EQ(client.ReadGameKeys(), kBitB);
        EXPECT_EQ(client.TakeLastKey(), static_cast<std::int32_t>(kZ));
        EXPECT_EQ(simdev::ReleaseKey(kZ), KeyFate::Swallowed);
        EXPECT_EQ(client.ReadGameKeys(), 0u);
        EXPECT_EQ(Tap(kT), KeyFate::Reached);
        for (const std::uint32_t vk : held) EXPECT_EQ(simdev::ReleaseKey(vk), KeyFate::Reached);
        EXPECT_FALSE(simdev::KeyDownReached(kZ));
        EXPECT_FALSE(simdev::KeyDownReached(kLeftAlt));
        clients.clear();
    }
}

TEST_F(KeyboardHookTest, AnEntryIsFreshFor300MillisecondsAfterItsLastConfigure) {
    KeyboardClient& client = NewClient();
    ASSERT_TRUE(Frame(client, kBlockAll));
    simdev::AdvanceMs(300);
    EXPECT_EQ(Tap(kZ), KeyFate::Swallowed);
    EXPECT_EQ(Tap(kT), KeyFate::Swallowed);
    simdev::AdvanceMs(1);
    EXPECT_EQ(Tap(kZ), KeyFate::Reached);
    EXPECT_EQ(Tap(kT), KeyFate::Reached);
    ASSERT_TRUE(Frame(client, kBlockAll));
    EXPECT_EQ(Tap(kT), KeyFate::Swallowed);
}

TEST_F(KeyboardHookTest, BlockAllSwallowsEveryKeyButAltEscTheWindowsKeysAndAltCombinations) {
    KeyboardClient& client = NewClient();
    ASSERT_TRUE(Frame(client, kBlockAll));
    for (const std::uint32_t vk : {kT, 112u, 32u, 9u, 160u}) EXPECT_EQ(Tap(vk), KeyFate::Swallowed);
    for (const std::uint32_t vk : {18u, kEsc, 91u, 92u, 164u, 165u})
        EXPECT_EQ(Tap(vk), KeyFate::Reached) << vk;

    // With left or right Alt held: Alt+Tab reaches the system, Alt+Z (a game key) does not.
    for (const std::uint32_t alt : {164u, 165u}) {
        EXPECT_EQ(simdev::PressKey(alt), KeyFate::Reached);
        EXPECT_EQ(Tap(9), KeyFate::Reached) << alt;
        EXPECT_EQ(Tap(kT), KeyFate::Reached) << alt;
        EXPECT_EQ(Tap(kZ), KeyFate::Swallowed) << alt;
        EXPECT_EQ(simdev::ReleaseKey(alt), KeyFate::Reached);
    }

    // Esc mapped to a game key is swallowed like any mapped key.
    KeyMap map = kDefaultKeyMap;
    map[static_cast<int>(GameKey::Start)] = kEsc;
    ASSERT_TRUE(Frame(client, kBlockAll, false, map));
    EXPECT_EQ(Tap(kEsc), KeyFate::Swallowed);
    EXPECT_EQ(Tap(13), KeyFate::Swallowed);  // Enter, now unmapped, is still blocked
}

TEST_F(KeyboardHookTest, ALearnPassBlocksLikeBlockAllAndCapturesEveryNewPress) {
    KeyboardClient& client = NewClient();
    KeyMap map = kDefaultKeyMap;
    map[static_cast<int>(GameKey::Start)] = kEsc;
    ASSERT_TRUE(Frame(client, kOff, true, map));
    EXPECT_EQ(client.TakeLastKey(), 0);
    EXPECT_EQ(Tap(kT), KeyFate::Swallowed);
    EXPECT_EQ(client.TakeLastKey(), static_cast<std::int32_t>(kT));
    EXPECT_EQ(client.TakeLastKey(), 0);
    // Mapped keys are not swallowed in mode Off, only blocked: Esc, mapped here, and Alt pass but
    // are captured.
    EXPECT_EQ(Tap(kEsc), KeyFate::Reached);
    EXPECT_EQ(client.TakeLastKey(), static_cast<std::int32_t>(kEsc));
    EXPECT_EQ(Tap(kLeftAlt), KeyFate::Reached);
    EXPECT_EQ(Tap(kX), KeyFate::Swallowed);
    EXPECT_EQ(client.TakeLastKey(), static_cast<std::int32_t>(kX));  // the newest of two presses
    // Off without learning: registered still, nothing blocked or captured.
    ASSERT_TRUE(Frame(client, kOff));
    EXPECT_EQ(Tap(kT), KeyFate::Reached);
    EXPECT_EQ(client.TakeLastKey(), 0);
}

TEST_F(KeyboardHookTest, AnUnusedClientRegistersNothingAndStartsNoThread) {
    KeyboardClient& client = NewClient();
    EXPECT_TRUE(Frame(client, kOff));
    EXPECT_FALSE(client.Registered());
    EXPECT_EQ(simdev::RunningThreadCount(), 0);
    EXPECT_EQ(client.ReadGameKeys(), 0u);
    EXPECT_EQ(client.TakeLastKey(), 0);
}

TEST_F(KeyboardHookTest, AutoRepeatsAreNoNewPresses) {
    KeyboardClient& client = NewClient();
    ASSERT_TRUE(Frame(client, kGameKeys));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(simdev::PressKey(kZ), KeyFate::Swallowed);
    EXPECT_EQ(client.TakeLastKey(), static_cast<std::int32_t>(kZ));
    EXPECT_EQ(client.TakeLastKey(), 0);
    EXPECT_EQ(simdev::PressKey(kZ), KeyFate::Swallowed);
    EXPECT_EQ(client.TakeLastKey(), 0);
    EXPECT_EQ(simdev::ReleaseKey(kZ), KeyFate::Swallowed);
}

TEST_F(KeyboardHookTest, OnlyOurWindowInFrontLetsTheHookCaptureSwallowAndRead) {
    struct Case {
        Foreground front;
        KeyFate fate;
        InputBits held;
        std::int32_t taken;
    };
    for (const Case& c : {Case{Foreground::Ours, KeyFate::Swallowed, kBitB, 84},
                          Case{Foreground::Other, KeyFate::Reached, 0, 0},
                          Case{Foreground::None, KeyFate::Reached, 0, 0}}) {
        KeyboardClient& client = NewClient();
        simdev::SetForeground(c.front);
        ASSERT_TRUE(Frame(client, kBlockAll));
        EXPECT_EQ(simdev::PressKey(kZ), c.fate);
        EXPECT_EQ(simdev::PressKey(kT), c.fate);
        EXPECT_EQ(client.ReadGameKeys(), c.held);
        EXPECT_EQ(client.TakeLastKey(), c.taken);
        EXPECT_EQ(simdev::ReleaseKey(kT), c.fate);
        EXPECT_EQ(simdev::ReleaseKey(kZ), c.fate);
        EXPECT_FALSE(simdev::KeyDownReached(kZ));
        clients.clear();
    }
}

TEST_F(KeyboardHookTest, TheKeyUpOfASwallowedPressIsSwallowedAfterTheFocusMoved) {
    KeyboardClient& client = NewClient();
    ASSERT_TRUE(Frame(client, kGameKeys));
    EXPECT_EQ(simdev::PressKey(kZ), KeyFate::Swallowed);
    simdev::SetForeground(Foreground::Other);
    EXPECT_EQ(simdev::ReleaseKey(kZ), KeyFate::Swallowed);
    EXPECT_EQ(client.ReadGameKeys(), 0u);
}

TEST_F(KeyboardHookTest, TwoInstancesShareOneHookThread) {
    KeyboardClient& first = NewClient();
    KeyboardClient& second = NewClient();
    KeyMap secondMap = kDefaultKeyMap;
    secondMap[static_cast<int>(GameKey::B)] = kT;
    ASSERT_TRUE(Frame(first, kGameKeys));
    ASSERT_TRUE(Frame(second, kGameKeys, false, secondMap));
    EXPECT_EQ(simdev::RunningThreadCount(), 1);
    EXPECT_EQ(simdev::InstalledHookCount(), 1);

    // The swallowed keys are the union; both clients receive every press.
    EXPECT_EQ(Tap(kZ), KeyFate::Swallowed);
    EXPECT_EQ(Tap(kT), KeyFate::Swallowed);
    EXPECT_EQ(Tap(112), KeyFate::Reached);
    EXPECT_EQ(first.TakeLastKey(), 112);
    EXPECT_EQ(second.TakeLastKey(), 112);

    // One fresh entry in Block All blocks for both.
    ASSERT_TRUE(Frame(second, kBlockAll, false, secondMap));
    EXPECT_EQ(Tap(112), KeyFate::Swallowed);

    // The second instance stops rendering: after 300 ms only the first one's keys count.
    simdev::AdvanceMs(200);
    ASSERT_TRUE(Frame(first, kGameKeys));
    simdev::AdvanceMs(150);
    EXPECT_EQ(Tap(112), KeyFate::Reached);
    EXPECT_EQ(Tap(kT), KeyFate::Reached);
    EXPECT_EQ(Tap(kZ), KeyFate::Swallowed);

    // Releasing one leaves the thread to the other.
    clients.erase(clients.begin() + 1);
    EXPECT_EQ(simdev::RunningThreadCount(), 1);
    ASSERT_TRUE(Frame(first, kGameKeys));
    EXPECT_EQ(Tap(kZ), KeyFate::Swallowed);
}

// Keys typed on the hook thread while instances register, refresh and leave on the render
// thread: each key meets the entries of one moment.
TEST_F(KeyboardHookTest, KeysTypedWhileInstancesComeAndGoMeetWholeEntries) {
    KeyboardClient& player = NewClient();
    ASSERT_TRUE(Frame(player, kGameKeys));
    std::atomic<bool> stop{false};
    std::atomic<int> typed{0};
    auto typing = std::async(std::launch::async, [&] {
        int wrong = 0;
        while (!stop.load()) {
            wrong += simdev::PressKey(kZ) != KeyFate::Swallowed;
            wrong += simdev::ReleaseKey(kZ) != KeyFate::Swallowed;
            wrong += simdev::PressKey(kT) != KeyFate::Reached;
            wrong += simdev::ReleaseKey(kT) != KeyFate::Reached;
            typed.fetch_add(1);
        }
        return wrong;
    });
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (typed.load() < 200 && std::chrono::steady_clock::now() < until) {
        auto visitor = KeyboardClient::Create();
        Frame(*visitor, kGameKeys);
        Frame(player, kGameKeys);
        Frame(*visitor, kOff);
        KeyboardClient::Release(visitor);
    }
    stop = true;
    EXPECT_EQ(typing.get(), 0);
    EXPECT_GE(typed.load(), 200);
    EXPECT_EQ(simdev::RunningThreadCount(), 1);
}

TEST_F(KeyboardHookTest, TheLastReleaseJoinsTheHookThreadAndTheNextUserStartsANewOne) {
    const std::uint64_t startedBefore = simdev::ThreadsStarted();
    auto client = KeyboardClient::Create();
    KeyboardClient::Release(client);  // never registered: only freed
    EXPECT_EQ(simdev::ThreadsStarted(), startedBefore);

    client = KeyboardClient::Create();
    ASSERT_TRUE(Frame(*client, kGameKeys));
    EXPECT_EQ(simdev::ThreadsStarted(), startedBefore + 1);
    EXPECT_GT(simdev::PinCount(), 0);
    KeyboardClient::Release(client);
    EXPECT_EQ(client, nullptr);
    EXPECT_EQ(simdev::RunningThreadCount(), 0);
    EXPECT_EQ(simdev::InstalledHookCount(), 0);
    EXPECT_EQ(Tap(kZ), KeyFate::Reached);

    KeyboardClient& next = NewClient();
    ASSERT_TRUE(Frame(next, kGameKeys));
    EXPECT_EQ(simdev::ThreadsStarted(), startedBefore + 2);
    EXPECT_EQ(Tap(kZ), KeyFate::Swallowed);
}

// --- faults of the straightforward design, each seen failing before it was mended ---

TEST_F(KeyboardHookTest, AKeyHeldAcrossTheLastReleaseNeitherSticksNorSwallowsALaterKeyUp) {
    auto client = KeyboardClient::Create();
    ASSERT_TRUE(Frame(*client, kGameKeys));
    EXPECT_EQ(simdev::PressKey(kZ), KeyFate::Swallowed);
    KeyboardClient::Release(client);
    EXPECT_EQ(simdev::ReleaseKey(kZ), KeyFate::Reached);  // no hook sees it

    KeyboardClient& next = NewClient();
    ASSERT_TRUE(Frame(next, kGameKeys));
    EXPECT_EQ(next.ReadGameKeys(), 0u);
    simdev::SetForeground(Foreground::Other);
    EXPECT_EQ(Tap(kZ), KeyFate::Reached);
    EXPECT_FALSE(simdev::KeyDownReached(kZ));
}

TEST_F(KeyboardHookTest, RepeatsAndTheKeyUpFollowThePressWhenItsEntryGoesStale) {
    KeyboardClient& client = NewClient();
    ASSERT_TRUE(Frame(client, kGameKeys));
    EXPECT_EQ(simdev::PressKey(kZ), KeyFate::Swallowed);
    simdev::AdvanceMs(301);
    EXPECT_EQ(simdev::PressKey(kZ), KeyFate::Swallowed);
    EXPECT_EQ(simdev::ReleaseKey(kZ), KeyFate::Swallowed);
    EXPECT_FALSE(simdev::KeyDownReached(kZ));
}

TEST_F(KeyboardHookTest, RepeatsAndTheKeyUpFollowAPassedPressWhenOurWindowComesToTheFront) {
    KeyboardClient& client = NewClient();
    ASSERT_TRUE(Frame(client, kGameKeys));
    simdev::SetForeground(Foreground::Other);
    EXPECT_EQ(simdev::PressKey(kZ), KeyFate::Reached);
    simdev::SetForeground(Foreground::Ours);
    ASSERT_TRUE(Frame(client, kGameKeys));
    EXPECT_EQ(simdev::PressKey(kZ), KeyFate::Reached);
    EXPECT_EQ(simdev::ReleaseKey(kZ), KeyFate::Reached);
    EXPECT_FALSE(simdev::KeyDownReached(kZ));
}

TEST_F(KeyboardHookTest, RepeatsFollowASwallowedPressWhenAltGoesDownMidPress) {
    KeyboardClient& client = NewClient();
    ASSERT_TRUE(Frame(client, kBlockAll));
    EXPECT_EQ(simdev::PressKey(kT), KeyFate::Swallowed);
    EXPECT_EQ(simdev::PressKey(kLeftAlt), KeyFate::Reached);
    EXPECT_EQ(simdev::PressKey(kT), KeyFate::Swallowed);
    EXPECT_EQ(simdev::ReleaseKey(kT), KeyFate::Swallowed);
    EXPECT_EQ(simdev::ReleaseKey(kLeftAlt), KeyFate::Reached);
    EXPECT_FALSE(simdev::KeyDownReached(kT));
}

TEST_F(KeyboardHookTest, KeysHeldWhileAnotherOrNoWindowIsInFrontAreForgotten) {
    for (const Foreground away : {Foreground::None, Foreground::Other}) {
        KeyboardClient& client = NewClient();
        ASSERT_TRUE(Frame(client, kGameKeys));
        EXPECT_EQ(simdev::PressKey(kZ), KeyFate::Swallowed);
        EXPECT_EQ(client.ReadGameKeys(), kBitB);
        // Ctrl+Alt+Del: the secure desktop takes the key-up of Z.
        simdev::SetForeground(away);
        ASSERT_TRUE(Frame(client, kGameKeys));
        EXPECT_EQ(client.ReadGameKeys(), 0u);
        simdev::SetForeground(Foreground::Ours);
        ASSERT_TRUE(Frame(client, kGameKeys));
        EXPECT_EQ(client.ReadGameKeys(), 0u);
        simdev::ReleaseKey(kZ);
        clients.clear();
    }
}

TEST_F(KeyboardHookTest, AnAltKeyUpLostWhileNoWindowIsInFrontDoesNotSwitchOffBlockAll) {
    KeyboardClient& client = NewClient();
    ASSERT_TRUE(Frame(client, kBlockAll));
    EXPECT_EQ(simdev::PressKey(kLeftAlt), KeyFate::Reached);
    simdev::SetForeground(Foreground::None);
    ASSERT_TRUE(Frame(client, kBlockAll));
    simdev::SetForeground(Foreground::Ours);
    ASSERT_TRUE(Frame(client, kBlockAll));
    EXPECT_EQ(Tap(kT), KeyFate::Swallowed);
    simdev::ReleaseKey(kLeftAlt);
}

TEST_F(KeyboardHookTest, AnEntryConfiguredAfterTheHookReadTheClockCountsAsFresh) {
    KeyboardClient& client = NewClient();
    ASSERT_TRUE(Frame(client, kBlockAll));
    simdev::OnNextHookTickRead([&] {
        simdev::AdvanceMs(5);
        Frame(client, kBlockAll);
    });
    EXPECT_EQ(Tap(kT), KeyFate::Swallowed);
}

TEST_F(KeyboardHookTest, AThreadThatCannotBeCreatedIsRetriedByTheNextUserAtMostOnceASecond) {
    KeyboardClient& first = NewClient();
    KeyboardClient& second = NewClient();
    simdev::RefuseThreads(1);
    EXPECT_FALSE(Frame(first, kGameKeys));
    EXPECT_FALSE(first.Registered());
    EXPECT_EQ(first.ReadGameKeys(), 0u);
    EXPECT_FALSE(Frame(first, kGameKeys));
    simdev::AdvanceMs(999);
    EXPECT_FALSE(Frame(second, kGameKeys));
    simdev::AdvanceMs(1);
    EXPECT_TRUE(Frame(second, kGameKeys));
    EXPECT_TRUE(Frame(first, kGameKeys));
    EXPECT_EQ(simdev::InstalledHookCount(), 1);
    EXPECT_EQ(Tap(kZ), KeyFate::Swallowed);
    EXPECT_EQ(first.TakeLastKey(), static_cast<std::int32_t>(kZ));
}

TEST_F(KeyboardHookTest, AHookThatCannotBeInstalledEndsItsThreadAndCountsAsAFailedStart) {
    KeyboardClient& client = NewClient();
    simdev::FailHookInstalls(1);
    EXPECT_FALSE(Frame(client, kGameKeys));
    EXPECT_FALSE(client.Registered());
    EXPECT_EQ(simdev::RunningThreadCount(), 0);
    simdev::AdvanceMs(1000);
    EXPECT_TRUE(Frame(client, kGameKeys));
    EXPECT_EQ(simdev::InstalledHookCount(), 1);
    EXPECT_EQ(Tap(kZ), KeyFate::Swallowed);
}

// The system may refuse the quit message for a few posts or for a while; a retry that does not
// wait between posts gives up before the while is over.
TEST_F(KeyboardHookTest, AFailedQuitPostIsRetriedSoTheLastReleaseJoinsTheThread) {
    const struct {
        const char* name;
        int refusedPosts;
        std::uint64_t refusedMs;
    } cases[] = {{"three posts", 3, 0}, {"half a second", 0, 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = KeyboardClient::Create();
        ASSERT_TRUE(Frame(*client, kGameKeys));
        const std::uint64_t released = simdev::NowMs();
        simdev::FailThreadPosts(c.refusedPosts);
        simdev::FailThreadPostsFor(c.refusedMs);
        KeyboardClient::Release(client);
        EXPECT_EQ(simdev::AbandonedWaitCount(), 0);
        EXPECT_EQ(simdev::RunningThreadCount(), 0);
        EXPECT_GE(simdev::NowMs() - released, c.refusedMs);
    }
}

// A host that destroys its last keyboard instance must not hang however long the system refuses
// the quit message: the thread is left running, and a later user starts one of its own.
TEST_F(KeyboardHookTest, AThreadThatCannotBeToldToQuitIsLeftRunningAndTheLastReleaseReturns) {
    auto client = KeyboardClient::Create();
    ASSERT_TRUE(Frame(*client, kGameKeys));
    const std::uint64_t started = simdev::ThreadsStarted();
    simdev::FailThreadPosts(std::numeric_limits<int>::max());
    auto releasing = std::async(std::launch::async, [&] { KeyboardClient::Release(client); });
    const bool returned = releasing.wait_for(kBound) == std::future_status::ready;
    simdev::FailThreadPosts(0);  // a release still trying gets its message through now
    releasing.wait();
    ASSERT_TRUE(returned) << "the last release never gave up";
    EXPECT_EQ(simdev::AbandonedWaitCount(), 0) << "no join waited for the thread";
    EXPECT_EQ(simdev::RunningThreadCount(), 1);
    EXPECT_EQ(Tap(kZ), KeyFate::Reached) << "the thread left running acts for no one";

    KeyboardClient& next = NewClient();
    ASSERT_TRUE(Frame(next, kGameKeys));
    EXPECT_EQ(simdev::ThreadsStarted(), started + 1);
    EXPECT_EQ(Tap(kZ), KeyFate::Swallowed);
    EXPECT_EQ(next.TakeLastKey(), static_cast<std::int32_t>(kZ));
    EXPECT_EQ(next.TakeLastKey(), 0) << "one press, whichever hook saw it first";
    clients.clear();
    EXPECT_EQ(simdev::RunningThreadCount(), 1);
    EXPECT_EQ(Tap(kZ), KeyFate::Reached);

    EXPECT_EQ(simdev::QuitHookThreads(), 1);
    EXPECT_TRUE(simdev::WaitForRunningThreads(0, kBound));
}

}  // namespace
