/*
 * Lets one client share the process-wide keyboard hook. Each client keeps its own copy of the key
 * map and active game keys. While it is registered, it keeps an entry in KeyboardHook::entries
 * that tells the hook procedure what to capture, swallow or block. Configure must be called on
 * every frame to keep that entry fresh. ReadGameKeys and TakeLastKey read the hook's atomic key
 * state without locking. Unregister removes the entry, and the last user stops the hook thread
 * outside the mutex.
 */
#include "input/keyboard_client.h"

#include "input/keyboard_hook.h"

namespace input {

namespace {

// A generic Shift, Ctrl or Alt (16/17/18) counts as held when either side's code (160-165) or the
// generic code is down. Any other code counts only within 1-255, so an unmapped 0 is never held.
bool Held(const KeyboardHook& hook, std::uint32_t vk) noexcept {
    const auto down = [&](std::uint32_t code) { return hook.keyDown[code].load() == 1; };
    switch (vk) {
        case 16:
            return down(160) || down(161) || down(16);
        case 17:
            return down(162) || down(163) || down(17);
        case 18:
            return down(164) || down(165) || down(18);
        default:
            return vk >= 1 && vk <= 255 && down(vk);
    }
}

}  // namespace

KeyboardClient::KeyboardClient() = default;

std::unique_ptr<KeyboardClient> KeyboardClient::Create() {
    return std::unique_ptr<KeyboardClient>(new KeyboardClient);
}

void KeyboardClient::Release(std::unique_ptr<KeyboardClient>& client) noexcept { client.reset(); }

KeyboardClient::~KeyboardClient() { Unregister(); }

bool KeyboardClient::Configure(std::int32_t mode, const KeyMap& map, bool learning,
                               std::span<const std::int32_t> active) noexcept {
    try {
        keyMap = map;
        activeKeys.assign(active.begin(), active.end());
    } catch (...) {
        // If the copy cannot be allocated, the client goes on with no active keys, so it reads and
        // swallows nothing this frame.
        activeKeys.clear();
    }
    // While Off and not learning, an unregistered client never starts the hook. A client that is
    // already registered still refreshes its entry so the hook sees mode 0.
    if (mode == 0 && !learning && !registered) return true;

    KeyboardHook& hook = KeyboardHook::Instance();
    if (!KeyboardHook::ForegroundIsOurs()) hook.ForgetHeldKeys();
    std::unique_lock lock(hook.mutex);
    if (!registered) {
        if (hook.users == 0) {
            platform::KeyboardHandle finished = nullptr;
            // When the start fails, the ended thread is joined only after the mutex is released,
            // as StartThreadLocked requires.
            if (!hook.StartThreadLocked(finished)) {
                lock.unlock();
                KeyboardHook::JoinThread(finished);
                return false;
            }
        }
        ++hook.users;
        registered = true;
        // Starting from the current counter keeps presses made before registration out of
        // TakeLastKey.
        seenCounter = hook.pressCounter.load();
    }
    try {
        HookEntry& entry = hook.entries[this];
        entry.mode = mode;
        entry.learning = learning;
        // The swallow set is rebuilt from scratch each call, so a key dropped from the active list
        // stops being swallowed at once.
        entry.swallow.fill(0);
        for (const std::int32_t index : activeKeys) {
            if (index < 0 || index >= kGameKeyCount) continue;
            const std::uint32_t vk = keyMap[index];
            if (vk < 1 || vk > 255) continue;
            entry.swallow[vk] = 1;
            // A generic modifier also swallows both of its sides: 16 adds 160 and 161, 17 adds 162
            // and 163, and 18 adds 164 and 165.
            if (vk >= 16 && vk <= 18) {
                entry.swallow[160 + 2 * (vk - 16)] = 1;
                entry.swallow[161 + 2 * (vk - 16)] = 1;
            }
        }
        // The hook ignores entries older than kKeyEntryFreshMs, so a client that stops calling
        // Configure stops affecting keys.
        entry.refreshTick = platform::GetKeyboardApi().getTickCount64();
    } catch (...) {
        // A map node that cannot be allocated leaves this client without an entry this frame.
    }
    return true;
}

InputBits KeyboardClient::ReadGameKeys() noexcept {
    if (!registered) return 0;
    KeyboardHook& hook = KeyboardHook::Instance();
    if (!KeyboardHook::ForegroundIsOurs()) {
        hook.ForgetHeldKeys();
        return 0;
    }
    InputBits bits = 0;
    for (const std::int32_t index : activeKeys) {
        if (index < 0 || index >= kGameKeyCount) continue;
        // For example, GameKey A (index 5) maps to kGameKeyBits[5] = 8, which sets bit value 256.
        if (Held(hook, keyMap[index])) bits |= InputBits{1} << kGameKeyBits[index];
    }
    return bits;
}

std::int32_t KeyboardClient::TakeLastKey() noexcept {
    const KeyboardHook& hook = KeyboardHook::Instance();
    const std::int32_t counter = hook.pressCounter.load();
    // Only a change in the counter matters, so several presses between calls return just the
    // newest key.
    if (!registered || counter == seenCounter) return 0;
    seenCounter = counter;
    return hook.lastPressedVk.load();
}

void KeyboardClient::Unregister() noexcept {
    if (!registered) return;
    KeyboardHook& hook = KeyboardHook::Instance();
    platform::KeyboardHandle stopping = nullptr;
    std::shared_ptr<HookThreadRecord> record;
    {
        std::lock_guard lock(hook.mutex);
        hook.entries.erase(this);
        // The last user takes the handle and record out under the lock, and the thread is stopped
        // after the lock is released.
        if (--hook.users == 0) {
            stopping = hook.thread;
            hook.thread = nullptr;
            record = std::move(hook.threadRecord);
        }
    }
    // Outside the lock: the hook procedure may need it to finish the event in hand.
    KeyboardHook::StopThread(record, stopping);
}

}  // namespace input
