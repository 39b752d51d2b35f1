/*
 * Windows versions of the script's device lines. Key lines become SendInput events, and focus
 * lines bring the stored host window forward. Pad, joystick and MIDI lines do nothing except print
 * one stderr notice per device family. Queries return zeroed structs, PlugMidiDevice returns -1,
 * and the waits succeed at once. SetHostWindow must run before SetForeground(Ours) can act.
 */
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "script_devices.h"

namespace ffglhost::devices {

namespace {

std::atomic<HWND> hostWindow{nullptr};

// The plugin reads the system's pads, sticks and MIDI ports, which a script cannot make.
void NoteOnce(std::atomic<bool>& noted, const char* what) {
    // exchange returns the previous value, so only the first caller on any thread prints.
    if (!noted.exchange(true))
        std::fprintf(stderr,
                     "ffgl-host: %s lines do nothing on Windows, where the plugin reads "
                     "the system's own devices\n",
                     what);
}

// One flag per family, so plug, unplug and set lines share a single notice.
std::atomic<bool> padsNoted{false};
std::atomic<bool> sticksNoted{false};
std::atomic<bool> midiNoted{false};
std::atomic<bool> focusNoted{false};

void SendKey(std::uint32_t vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = static_cast<WORD>(vk);
    // The scan code is filled from the virtual key as well; MapVirtualKeyW gives 0 for a key with
    // no mapping.
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    // SendInput returns how many events it inserted; anything but 1 is reported and not retried.
    if (SendInput(1, &input, sizeof input) != 1)
        std::fprintf(stderr, "ffgl-host: SendInput refused key %u\n", vk);
}

}  // namespace

void PressKey(std::uint32_t vk) { SendKey(vk, false); }
void ReleaseKey(std::uint32_t vk) { SendKey(vk, true); }

void SetHostWindow(void* window) noexcept { hostWindow = static_cast<HWND>(window); }

void SetForeground(Foreground window) noexcept {
    HWND ours = hostWindow.load();
    // Other, None, and Ours before any window is set all end here with only the notice.
    if (window != Foreground::Ours || ours == nullptr) {
        NoteOnce(focusNoted, "focus other and focus none");
        return;
    }
    // The window is shown without being activated; SetForegroundWindow then asks for the
    // activation.
    ShowWindow(ours, SW_SHOWNOACTIVATE);
    SetForegroundWindow(ours);
    // Let the window manager's messages reach the window before the next render call.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

void PlugXInputPad(std::uint32_t) { NoteOnce(padsNoted, "xbox"); }
void UnplugXInputPad(std::uint32_t) { NoteOnce(padsNoted, "xbox"); }
void SetXInputGamepad(std::uint32_t, const platform::XINPUT_GAMEPAD&) {
    NoteOnce(padsNoted, "xbox");
}
// A zeroed struct stands for every read of a pad's state.
platform::XINPUT_GAMEPAD XInputGamepad(std::uint32_t) { return {}; }

void PlugJoystick(std::uint32_t, const platform::JOYCAPSW&) { NoteOnce(sticksNoted, "joy"); }
void UnplugJoystick(std::uint32_t) { NoteOnce(sticksNoted, "joy"); }
void SetJoystickInfo(std::uint32_t, const platform::JOYINFOEX&) { NoteOnce(sticksNoted, "joy"); }
platform::JOYINFOEX JoystickInfo(std::uint32_t) { return {}; }
platform::JOYCAPSW MakeJoystickCaps(const std::u16string&, std::uint16_t, std::uint16_t,
                                    std::uint32_t) {
    return {};
}

int PlugMidiDevice(const std::u16string&) {
    NoteOnce(midiNoted, "midi");
    // The notice is printed here, so the later MIDI lines on this -1 device stay silent.
    return -1;
}
void UnplugMidiDevice(int) {}
void SetMidiDeviceBusy(int, bool) {}
void SendMidi(int, std::uint8_t, std::uint8_t, std::uint8_t) {}
// The waits report success at once, so script steps that wait for delivery do not fail.
bool WaitForMidiDelivery(std::chrono::milliseconds) { return true; }
bool WaitForMidiDeviceStarted(int, std::chrono::milliseconds) { return true; }

}  // namespace ffglhost::devices
