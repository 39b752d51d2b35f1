#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "input/button_maps.h"
#include "input/input_bits.h"
#include "input/keyboard_mode.h"

namespace input {

// An entry whose last Configure lies further back than this captures, swallows and blocks nothing.
inline constexpr std::uint64_t kKeyEntryFreshMs = 300;

// One plugin instance's use of the process-wide low-level keyboard hook. The hook runs on a thread
// of its own, started by the first client that needs it and stopped by the last Release. A client
// belongs to one instance and is used only from the thread that calls that instance.
class KeyboardClient {
  public:
    // A new unregistered client; starts nothing.
    static std::unique_ptr<KeyboardClient> Create();
    // Unregisters and frees the client; the last registered client stops and joins the hook
    // thread. Leaves `client` empty. Destroying the pointer does the same.
    static void Release(std::unique_ptr<KeyboardClient>& client) noexcept;

    ~KeyboardClient();
    KeyboardClient(const KeyboardClient&) = delete;
    KeyboardClient& operator=(const KeyboardClient&) = delete;

    // Called on every render call: copies the map and the active keys, registers the client with
    // the hook when the mode is not Off or learning is set (the first user starts the hook thread
    // and waits for it), and refreshes its entry. False while the client is not registered because
    // the hook thread could not be started; a later call tries again, at most once a second.
    bool Configure(std::int32_t mode, const KeyMap& keyMap, bool learning,
                   std::span<const std::int32_t> activeKeys) noexcept;

    // The bits of the active game keys held now; 0 unless a window of this process is in front.
    InputBits ReadGameKeys() noexcept;

    // The virtual-key code of the newest new press since this client last took one, else 0.
    std::int32_t TakeLastKey() noexcept;

    bool Registered() const noexcept { return registered; }

  private:
    KeyboardClient();
    void Unregister() noexcept;

    bool registered = false;
    std::int32_t seenCounter = 0;
    KeyMap keyMap = kDefaultKeyMap;
    std::vector<std::int32_t> activeKeys;
};

}  // namespace input
