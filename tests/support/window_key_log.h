#pragma once

// Windows only: the key messages that reach one window of the calling thread, as a host's window
// receives them, taken from the thread's queue.
#include <windows.h>

#include <algorithm>
#include <vector>

class WindowKeyLog {
  public:
    explicit WindowKeyLog(HWND window) : window(window) {}

    // Takes every message waiting in this thread's queue and notes the key messages of the window.
    void Pump() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.hwnd == window && IsKeyMessage(message.message))
                seen.push_back({message.message, static_cast<UINT>(message.wParam & 0xFF)});
            DispatchMessageW(&message);
        }
    }

    bool Reached(UINT message, UINT vk) const {
        return std::any_of(seen.begin(), seen.end(),
                           [&](const Key& key) { return key.message == message && key.vk == vk; });
    }
    // Any key message of `vk`, down or up.
    bool ReachedAny(UINT vk) const {
        return std::any_of(seen.begin(), seen.end(), [&](const Key& key) { return key.vk == vk; });
    }
    void Forget() { seen.clear(); }

  private:
    struct Key {
        UINT message;
        UINT vk;
    };
    static bool IsKeyMessage(UINT message) {
        return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN ||
               message == WM_SYSKEYUP;
    }

    HWND window;
    std::vector<Key> seen;
};
