/*
 * Tests LearnSequence, which walks a queue of map entries and teaches them one at a time. Begin
 * queues a single index, or the whole order for -1, and sets cursor to 0, or to -1 when the queue
 * is empty. Each ApplyKey, ApplyMidi or ApplyPadCapture call writes the captured value to the
 * entry at Target() and moves the cursor on, and ApplyChoice restarts or cancels the pass. When
 * the target held nothing, every other holder of that value is unbound; the key and pad tests
 * instead show the taught value swapped with its other holder. A value of zero or less, an idle
 * pass, or a target outside the map writes nothing and returns false.
 */
#include "input/learn_sequence.h"

#include <gtest/gtest.h>

#include <vector>

#include "input/pad_input.h"

using input::GameKey;
using input::JoyMap;
using input::kDefaultJoyMap;
using input::kDefaultKeyMap;
using input::kDefaultXboxMap;
using input::KeyMap;
using input::MidiMap;
using input::PadButton;
using input::XboxMap;

namespace {

using input::LearnSequence;
using input::PadCapture;
using input::PadCaptureKind;

const std::vector<int32_t> kPadOrder = {0, 1, 2, 3, 4, 5, 6, 7};
const std::vector<int32_t> kKeyOrder = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// Returns a pass already begun; an index of -1 queues the whole order.
LearnSequence Started(int32_t index, const std::vector<int32_t>& order) {
    LearnSequence pass;
    pass.Begin(index, order);
    return pass;
}

TEST(LearnSequence, BeginQueuesOneEntryOrTheWholeList) {
    LearnSequence all = Started(-1, kPadOrder);
    EXPECT_EQ(all.queue, kPadOrder);
    EXPECT_EQ(all.cursor, 0);
    EXPECT_TRUE(all.Running());

    LearnSequence one = Started(5, kPadOrder);
    EXPECT_EQ(one.queue, std::vector<int32_t>{5});
    EXPECT_EQ(one.Target(), 5);

    LearnSequence none = Started(-1, {});
    EXPECT_EQ(none.cursor, -1);
    EXPECT_FALSE(none.Running());
    EXPECT_EQ(none.Target(), -1);
}

TEST(LearnSequence, ChoiceValuesPickTheirTargets) {
    struct Case {
        int32_t choice;
        std::vector<int32_t> queue;
    };
    // Choice 1 and any value outside 2 to 13 queue the whole order, while a choice c from 2 to 13
    // queues order[c - 2]. For example, 13 queues order[11], which is 11. Each choice restarts the
    // cursor at 0, even though the pass began at index 3.
    const std::vector<Case> cases = {{1, kKeyOrder},  {2, {0}},        {13, {11}},
                                     {14, kKeyOrder}, {-1, kKeyOrder}, {99, kKeyOrder}};
    for (const Case& c : cases) {
        LearnSequence pass = Started(3, kKeyOrder);
        EXPECT_TRUE(pass.ApplyChoice(c.choice, kKeyOrder)) << c.choice;
        EXPECT_EQ(pass.queue, c.queue) << c.choice;
        EXPECT_EQ(pass.cursor, 0) << c.choice;
    }
    LearnSequence pass = Started(-1, kKeyOrder);
    KeyMap keys = kDefaultKeyMap;
    ASSERT_TRUE(pass.ApplyKey('I', keys));
    // Choice 0 cancels the pass, returns false and stops it running.
    EXPECT_FALSE(pass.ApplyChoice(0, kKeyOrder));
    EXPECT_FALSE(pass.Running());
    EXPECT_EQ(keys[0], static_cast<uint32_t>('I')) << "a cancel keeps what was learned";
}

TEST(LearnSequence, KeyStepsWalkThePassAndSwapDuplicates) {
    LearnSequence pass = Started(-1, kKeyOrder);
    KeyMap keys = kDefaultKeyMap;
    // Up takes X's key (88); X gets Up's old 38.
    ASSERT_TRUE(pass.ApplyKey(88, keys));
    EXPECT_EQ(keys[static_cast<size_t>(GameKey::Up)], 88u);
    EXPECT_EQ(keys[static_cast<size_t>(GameKey::A)], 38u);
    EXPECT_EQ(pass.Target(), static_cast<int32_t>(GameKey::Down));
    // Each later step teaches the value the entry already holds, so no swap happens and the entry
    // keeps its value.
    for (size_t i = 1; i < kKeyOrder.size(); ++i) {
        const uint32_t held = keys[i];
        ASSERT_TRUE(pass.ApplyKey(static_cast<int32_t>(held), keys)) << i;
        EXPECT_EQ(keys[i], held) << "teaching the value held changes nothing";
    }
    // After all 12 entries the cursor is -1, and any further key is refused.
    EXPECT_EQ(pass.cursor, -1);
    EXPECT_FALSE(pass.ApplyKey(70, keys));
}

TEST(LearnSequence, PadStepsEditOnlyTheMapOfTheCapturesKind) {
    LearnSequence pass = Started(-1, kPadOrder);
    JoyMap joy = kDefaultJoyMap;
    XboxMap xbox = kDefaultXboxMap;
    // B 3, A 2: teaching B the button 2 gives B 2 and A 3.
    ASSERT_TRUE(pass.ApplyPadCapture({PadCaptureKind::JoystickButton, 2}, joy, xbox));
    EXPECT_EQ(joy[static_cast<size_t>(PadButton::B)], 2);
    EXPECT_EQ(joy[static_cast<size_t>(PadButton::A)], 3);
    EXPECT_EQ(xbox, kDefaultXboxMap);

    // A takes Xbox "Start" (0x0010) from the Start entry, which gets A's old "B" (0x2000).
    ASSERT_TRUE(pass.ApplyPadCapture({PadCaptureKind::XboxButton, 0x0010}, joy, xbox));
    EXPECT_EQ(xbox[static_cast<size_t>(PadButton::A)], 0x0010);
    EXPECT_EQ(xbox[static_cast<size_t>(PadButton::Start)], 0x2000);
    EXPECT_EQ(joy[static_cast<size_t>(PadButton::A)], 3);
    EXPECT_EQ(pass.Target(), static_cast<int32_t>(PadButton::Y));

    const JoyMap joyBefore = joy;
    const XboxMap xboxBefore = xbox;
    // An empty capture is refused, and the cursor stays on Y.
    EXPECT_FALSE(pass.ApplyPadCapture({}, joy, xbox));
    EXPECT_EQ(joy, joyBefore);
    EXPECT_EQ(xbox, xboxBefore);
    EXPECT_EQ(pass.Target(), static_cast<int32_t>(PadButton::Y));
}

TEST(LearnSequence, ATargetThatHeldNothingUnbindsEveryHolderOfTheValue) {
    MidiMap midi{};
    midi[3] = 0x1040;
    midi[7] = 0x1040;  // a text can bind one note twice
    midi[9] = 0x2001;
    LearnSequence pass = Started(static_cast<int32_t>(GameKey::L2), kKeyOrder);
    // L2 held 0, so both entries that held 0x1040 are unbound. Entry 9 holds a different value and
    // is kept.
    ASSERT_TRUE(pass.ApplyMidi(0x1040, midi));
    EXPECT_EQ(midi[static_cast<size_t>(GameKey::L2)], 0x1040u);
    EXPECT_EQ(midi[3], 0u);
    EXPECT_EQ(midi[7], 0u);
    EXPECT_EQ(midi[9], 0x2001u);
    EXPECT_FALSE(pass.Running()) << "a pass of one entry ends with its first step";
}

TEST(LearnSequence, NoPressOrNoPassChangesNothing) {
    KeyMap keys = kDefaultKeyMap;
    MidiMap midi{};
    LearnSequence idle;
    EXPECT_FALSE(idle.ApplyKey(70, keys));
    EXPECT_FALSE(idle.ApplyMidi(0x1040, midi));

    LearnSequence pass = Started(-1, kKeyOrder);
    // Codes 0 and -5 and MIDI value 0 carry no press, so nothing is written and the cursor stays
    // at 0.
    EXPECT_FALSE(pass.ApplyKey(0, keys));
    EXPECT_FALSE(pass.ApplyKey(-5, keys));
    EXPECT_FALSE(pass.ApplyMidi(0, midi));
    EXPECT_EQ(keys, kDefaultKeyMap);
    EXPECT_EQ(midi, MidiMap{});
    EXPECT_EQ(pass.cursor, 0);
}

TEST(LearnSequence, ATargetOutsideTheMapWritesNothingAndWaits) {
    // Setting queue and cursor directly puts an index that Begin would not queue at the cursor.
    auto stuckAt = [](int32_t target) {
        LearnSequence pass;
        pass.queue = {target, 0};
        pass.cursor = 0;
        return pass;
    };
    // Pad maps have 14 entries and key maps 22, so these targets fall outside them. The cursor
    // stays at 0, so the pass waits at that target instead of skipping it.
    for (int32_t target : {-3, 14, 40}) {
        LearnSequence pass = stuckAt(target);
        JoyMap joy = kDefaultJoyMap;
        XboxMap xbox = kDefaultXboxMap;
        EXPECT_FALSE(pass.ApplyPadCapture({PadCaptureKind::JoystickButton, 2}, joy, xbox));
        EXPECT_FALSE(pass.ApplyPadCapture({PadCaptureKind::XboxButton, 0x0010}, joy, xbox));
        EXPECT_EQ(joy, kDefaultJoyMap) << target;
        EXPECT_EQ(xbox, kDefaultXboxMap) << target;
        EXPECT_EQ(pass.cursor, 0) << target;
    }
    for (int32_t target : {-3, 22, 40}) {
        LearnSequence pass = stuckAt(target);
        KeyMap keys = kDefaultKeyMap;
        MidiMap midi{};
        EXPECT_FALSE(pass.ApplyKey(70, keys)) << target;
        EXPECT_FALSE(pass.ApplyMidi(0x1040, midi)) << target;
        EXPECT_EQ(keys, kDefaultKeyMap) << target;
        EXPECT_EQ(midi, MidiMap{}) << target;
        EXPECT_EQ(pass.cursor, 0) << target;
    }
}

}  // namespace
