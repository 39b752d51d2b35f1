// Windows only: the plugin's low-level keyboard hook on the real system. Keys typed with SendInput
// while the harness's window is in front reach the game and are swallowed when they are game keys;
// other keys reach the window. The window receives key messages in the order they were typed, so
// a key typed last that reaches it shows that nothing typed before it is still on its way.
#include <windows.h>

#include <cstdint>

#include "front_window_fixture.h"
#include "input/keyboard_client.h"

using input::InputBits;

namespace {

constexpr InputBits kB = 1u << 0, kA = 1u << 8;
// No game key of the default map: the marker typed after the keys under test.
constexpr UINT kMarker = 'T';

class KeyboardHookWindowsTest : public FrontWindowTest {
  protected:
    // Types the marker and takes messages until its key-up has reached the window.
    bool MarkerReached(ffglhost::InstanceId instance) {
        Type(kMarker);
        return RenderUntil(instance, [&] { return keys->Reached(WM_KEYUP, kMarker); });
    }
};

struct GameKeyCase {
    UINT vk;
    InputBits bits;
    bool shown;  // color.nes turns red while A is held
};

TEST_F(KeyboardHookWindowsTest, GameKeysReachTheGameAndNeverTheWindow) {
    BringWindowToFront();
    ffglhost::InstanceId instance = LoadColorNes();
    for (const GameKeyCase& c : {GameKeyCase{'X', kA, true}, GameKeyCase{'Z', kB, false}}) {
        SCOPED_TRACE(static_cast<char>(c.vk));
        const bool fresh = UntilTakenFresh(2, [&] {
            Press(c.vk);
            // A press the hook took reaches the game; one it let through, its entry gone stale on
            // a busy machine, reaches the window, and the attempt is made again.
            ASSERT_TRUE(RenderUntil(instance, [&] {
                return (KeyBits(instance) == c.bits && ShowsHeld(instance) == c.shown) ||
                       keys->Reached(WM_KEYDOWN, c.vk);
            })) << "the key went down nowhere";
            Release(c.vk);
            ASSERT_TRUE(RenderUntil(instance, [&] {
                return KeyBits(instance) == 0u && ShowsIdle(instance);
            })) << "the game did not see the key go up";
            ASSERT_TRUE(MarkerReached(instance));
        });
        ASSERT_TRUE(fresh) << "the hook never took the key with the entry fresh";
        EXPECT_TRUE(keys->Reached(WM_KEYDOWN, kMarker));
        EXPECT_FALSE(keys->ReachedAny(c.vk)) << "the hook passed a game key on";
    }
}

TEST_F(KeyboardHookWindowsTest, KeysOfNoActiveGameKeyReachTheWindowAndAreNotRead) {
    BringWindowToFront();
    ffglhost::InstanceId instance = Instantiate(64, 64);
    Render(instance, 1);
    // T is in no map; E and R are L2 and R2 of the default map, which the keyboard never reads.
    for (const UINT vk : {UINT{'T'}, UINT{'E'}, UINT{'R'}}) {
        SCOPED_TRACE(static_cast<char>(vk));
        const bool fresh = UntilTakenFresh(1, [&] {
            Press(vk);
            ASSERT_TRUE(RenderUntil(instance, [&] { return keys->Reached(WM_KEYDOWN, vk); }));
            Render(instance, 1);
            EXPECT_EQ(KeyBits(instance), 0u);
            Release(vk);
            ASSERT_TRUE(RenderUntil(instance, [&] { return keys->Reached(WM_KEYUP, vk); }));
        });
        EXPECT_TRUE(fresh) << "the hook never took the key with the entry fresh";
    }
}

TEST_F(KeyboardHookWindowsTest, BlockAllSwallowsOtherKeysButNotEsc) {
    BringWindowToFront();
    ffglhost::InstanceId instance = Instantiate(64, 64);
    Set(instance, "Keyboard", "Block All");
    Render(instance, 1);
    const bool fresh = UntilTakenFresh(2, [&] {
        Type('T');
        Type(VK_ESCAPE);
        ASSERT_TRUE(RenderUntil(instance, [&] { return keys->Reached(WM_KEYUP, VK_ESCAPE); }));
    });
    ASSERT_TRUE(fresh) << "the hook never took the keys with the entry fresh";
    EXPECT_TRUE(keys->Reached(WM_KEYDOWN, VK_ESCAPE));
    EXPECT_FALSE(keys->ReachedAny('T')) << "Block All passed T on";
}

TEST_F(KeyboardHookWindowsTest, AHeldGameKeyReadsAsNothingOnceAnotherProcessHasTheFront) {
    BringWindowToFront();
    ffglhost::InstanceId instance = LoadColorNes();
    const bool fresh = UntilTakenFresh(1, [&] {
        Press('X');
        ASSERT_TRUE(RenderUntil(instance, [&] {
            return ShowsHeld(instance) || keys->Reached(WM_KEYDOWN, 'X');
        })) << "X went down nowhere";
        if (ShowsHeld(instance)) return;
        // Let through while the entry was stale: up again before the next attempt.
        Release('X');
        ASSERT_TRUE(RenderUntil(instance, [&] { return keys->Reached(WM_KEYUP, 'X'); }));
    });
    ASSERT_TRUE(fresh) << "the hook never took X with the entry fresh";

    // The desktop's window belongs to another process (Wine's explorer); asking for it may also
    // leave no window in front, which counts the same.
    ASSERT_TRUE(PumpUntil([&] {
        SetForegroundWindow(GetDesktopWindow());
        return GetForegroundWindow() != window;
    }));
    DWORD process = 0;
    GetWindowThreadProcessId(GetForegroundWindow(), &process);
    ASSERT_NE(process, GetCurrentProcessId());
    Render(instance, 1);
    EXPECT_EQ(KeyBits(instance), 0u) << "X still read with another process in front";
    EXPECT_TRUE(RenderUntil(instance, [&] { return ShowsIdle(instance); }));
    Release('X');
}

TEST_F(KeyboardHookWindowsTest, AnInstanceNotRenderedFor300MsLetsGameKeysThrough) {
    BringWindowToFront();
    ffglhost::InstanceId instance = Instantiate(64, 64);
    Render(instance, 1);
    const ULONGLONG rendered = GetTickCount64();
    // The system's tick decides freshness; no render call refreshes the entry meanwhile.
    ASSERT_TRUE(PumpUntil([&] { return GetTickCount64() > rendered + input::kKeyEntryFreshMs; }));
    const std::int32_t presses = HookPresses();
    Type('Z');
    ASSERT_TRUE(PumpUntil([&] { return keys->Reached(WM_KEYUP, 'Z'); }))
        << "a stale entry still swallowed Z";
    EXPECT_TRUE(keys->Reached(WM_KEYDOWN, 'Z'));
    EXPECT_EQ(HookPresses(), presses) << "a stale entry still took the press";

    // Rendered again, the instance swallows Z once more.
    const bool fresh = UntilTakenFresh(2, [&] {
        Render(instance, 1);
        Type('Z');
        ASSERT_TRUE(MarkerReached(instance));
    });
    ASSERT_TRUE(fresh) << "the hook never took the keys with the entry fresh";
    EXPECT_FALSE(keys->ReachedAny('Z'));
}

}  // namespace
