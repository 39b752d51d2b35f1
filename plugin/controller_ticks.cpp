/*
 * Per-render-call input handling for Tessaramund. TickPads, TickKeyboard and TickMidi each compare
 * their Map option with the last value they saw. On a change they start or stop a learn pass
 * through padLearn, keyLearn or midiLearn. Otherwise they read the chosen device into
 * padBitsP1/padBitsP2, keyBits or midiBits. While a pass runs, an accepted press goes into the
 * matching map, that map's text parameter is reformatted and announced to the host, and the bits
 * stay 0 so the game sees nothing. ApplyPortInput then merges a port's button bits with analog
 * axes and hands both to the host.
 */
#include <string>

#include "input/button_maps.h"
#include "input/input_bits.h"
#include "plugin/option_index.h"
#include "plugin/plugin_lists.h"
#include "plugin/tessaramund.h"

namespace plugin {

namespace {

// Keys that TickKeyboard never learns during a pass, whatever entry the pass is waiting for.
constexpr std::int32_t kKeyEscape = 27;
constexpr std::int32_t kKeyLeftWindows = 91;
constexpr std::int32_t kKeyRightWindows = 92;

// Display text for the MIDI option. When off it is just "MIDI". Otherwise it gives the open count
// in singular or plural, with the busy count added in brackets. For example, open 2 and busy 1
// give "MIDI: 2 aparelhos (+1 em uso)". With nothing open, the text is "MIDI: em uso" if busy > 0,
// else "MIDI: nenhum".
std::string MidiStatusText(bool on, int open, int busy) {
    if (!on) return "MIDI";
    if (open > 0) {
        std::string text =
            "MIDI: " + std::to_string(open) + (open == 1 ? " aparelho" : " aparelhos");
        if (busy != 0) text += " (+" + std::to_string(busy) + " em uso)";
        return text;
    }
    return busy > 0 ? "MIDI: em uso" : "MIDI: nenhum";
}

}  // namespace

// Above 0.5 the two-element MIDI option reads as element 1, "On".
bool Tessaramund::MidiSwitchedOn() const noexcept { return Param(ParamIndex::Midi) > 0.5f; }

// Ends a pass that has taught its last entry: the Map option shows Off again.
void Tessaramund::FinishLearnPass(ParamIndex map, std::int32_t& lastMap) {
    // The value is written straight into paramValues rather than through SetFloatParameter, and a
    // value event makes the host read Off back. Zeroing lastMap as well means the next tick sees
    // no change and does not call ApplyChoice again.
    paramValues[ToIndex(map)] = 0.0f;
    lastMap = 0;
    RaiseParamEvent(ToIndex(map), FF_EVENT_FLAG_VALUE);
}

// While a pass runs (Target >= 0) the option is named after the awaited button, e.g. "Aperte: "
// plus its name; otherwise it reverts to "Map Pad".
void Tessaramund::UpdateMapPadName() {
    const std::int32_t target = padLearn.Target();
    SetParamDisplayName(
        ToIndex(ParamIndex::MapPad),
        target >= 0 ? std::string("Aperte: ") + input::PadButtonName(target) : "Map Pad", true);
}

// Same scheme for keys, with "Tecle: " and the fallback "Map Keys".
void Tessaramund::UpdateMapKeysName() {
    const std::int32_t target = keyLearn.Target();
    SetParamDisplayName(
        ToIndex(ParamIndex::MapKeys),
        target >= 0 ? std::string("Tecle: ") + input::GameKeyName(target) : "Map Keys", true);
}

// Same scheme for MIDI, with "Toque: " and the fallback "Map MIDI"; MIDI entries are named with
// the game-key names.
void Tessaramund::UpdateMapMidiName() {
    const std::int32_t target = midiLearn.Target();
    SetParamDisplayName(
        ToIndex(ParamIndex::MapMidi),
        target >= 0 ? std::string("Toque: ") + input::GameKeyName(target) : "Map MIDI", true);
}

// When ApplyChoice reports a pass start, polling and then discarding the capture clears any press
// already pending.
void Tessaramund::TickPads() {
    const auto& order = GetPadLearnOrder();
    const std::int32_t choice = OptionIndex(Param(ParamIndex::MapPad));
    if (choice != lastMapPad) {
        lastMapPad = choice;
        if (padLearn.ApplyChoice(choice, order)) {
            // A press made before the pass began is not learned.
            pads.Poll();
            pads.TakeCapture();
        }
        UpdateMapPadName();
    }
    const std::int32_t p1 = OptionIndex(Param(ParamIndex::PadP1));
    const std::int32_t p2 = OptionIndex(Param(ParamIndex::PadP2));
    const bool learning = padLearn.Running();
    // No pad is polled when no pass runs and both ports are on device choice 0.
    if (learning || p1 != 0 || p2 != 0) pads.Poll();
    if (learning) {
        const input::PadCapture capture = pads.TakeCapture();
        // An accepted capture updates both maps in pads. Only the text of the captured kind is
        // rewritten: a joystick button goes to Joy Buttons, anything else to Xbox Buttons.
        if (padLearn.ApplyPadCapture(capture, joyMap, xboxMap)) {
            pads.SetJoyMap(joyMap);
            pads.SetXboxMap(xboxMap);
            if (capture.kind == input::PadCaptureKind::JoystickButton) {
                joyButtonsText = input::FormatJoyButtons(joyMap, order);
                RaiseParamEvent(ToIndex(ParamIndex::JoyButtons), FF_EVENT_FLAG_VALUE);
            } else {
                xboxButtonsText = input::FormatXboxButtons(xboxMap, order);
                RaiseParamEvent(ToIndex(ParamIndex::XboxButtons), FF_EVENT_FLAG_VALUE);
            }
            // Running turns false after the pass's last entry, so Map Pad is put back to Off.
            if (!padLearn.Running()) FinishLearnPass(ParamIndex::MapPad, lastMapPad);
            UpdateMapPadName();
        }
        // Both ports read 0 while learning, so presses meant for the pass never reach the game.
        padBitsP1 = 0;
        padBitsP2 = 0;
        return;
    }
    padBitsP1 = pads.ReadButtons(static_cast<input::DeviceChoice>(p1), 0);
    // P2's second argument is 1 only when P1 is on choice 1; in every other case both ports pass
    // 0.
    padBitsP2 = pads.ReadButtons(static_cast<input::DeviceChoice>(p2), p1 == 1 ? 1 : 0);
}

void Tessaramund::TickKeyboard() {
    const auto& order = GetKeyLearnOrder();
    const std::int32_t mode = OptionIndex(Param(ParamIndex::Keyboard));
    const std::int32_t choice = OptionIndex(Param(ParamIndex::MapKeys));
    // A changed Map Keys reconfigures the keyboard at once with the new running state. Taking the
    // last key afterwards drops any key pressed before the change.
    if (choice != lastMapKeys) {
        lastMapKeys = choice;
        keyLearn.ApplyChoice(choice, order);
        keyboard->Configure(mode, keyMap, keyLearn.Running(), order);
        // A key pressed before the change is not learned.
        keyboard->TakeLastKey();
        UpdateMapKeysName();
    }
    const bool learning = keyLearn.Running();
    // Every render call: the hook ignores an entry that was not refreshed lately.
    keyboard->Configure(mode, keyMap, learning, order);
    if (learning) {
        const std::int32_t key = keyboard->TakeLastKey();
        // A key is learned only when it is non-zero, not one of the three excluded keys, and
        // accepted by ApplyKey.
        if (key != 0 && key != kKeyEscape && key != kKeyLeftWindows && key != kKeyRightWindows &&
            keyLearn.ApplyKey(key, keyMap)) {
            keyButtonsText = input::FormatKeyButtons(keyMap, order);
            RaiseParamEvent(ToIndex(ParamIndex::KeyButtons), FF_EVENT_FLAG_VALUE);
            if (!keyLearn.Running()) FinishLearnPass(ParamIndex::MapKeys, lastMapKeys);
            UpdateMapKeysName();
        }
        keyBits = 0;
        return;
    }
    // Keyboard mode 0 reads no keys at all.
    keyBits = mode != 0 ? keyboard->ReadGameKeys() : 0;
}

void Tessaramund::TickMidi() {
    const auto& order = GetKeyLearnOrder();
    const std::int32_t choice = OptionIndex(Param(ParamIndex::MapMidi));
    if (choice != lastMapMidi) {
        lastMapMidi = choice;
        // Starting a pass forces the MIDI option on and tells the host, enables the device side,
        // and drops any press taken before the pass.
        if (midiLearn.ApplyChoice(choice, order)) {
            // The same threshold that reads "MIDI" decides whether a pass must switch it on.
            if (!MidiSwitchedOn()) {
                paramValues[ToIndex(ParamIndex::Midi)] = 1.0f;
                RaiseParamEvent(ToIndex(ParamIndex::Midi), FF_EVENT_FLAG_VALUE);
            }
            midi->SetEnabled(true);
            midi->TakeLearnedPress();
        }
        UpdateMapMidiName();
    }
    const bool on = MidiSwitchedOn();
    // Enabling follows the option on every tick, so turning MIDI off in the host stops it by the
    // next call.
    midi->SetEnabled(on);
    std::string status = on ? MidiStatusText(true, midi->OpenDeviceCount(), midi->BusyDeviceCount())
                            : MidiStatusText(false, 0, 0);
    // The display name is set only when the status text differs from the last one set.
    if (status != midiStatusName) {
        midiStatusName = std::move(status);
        SetParamDisplayName(ToIndex(ParamIndex::Midi), midiStatusName, true);
    }
    if (midiLearn.Running()) {
        const input::MidiBinding code = midi->TakeLearnedPress();
        // A code of 0 means no press was taken this tick.
        if (code != 0 && midiLearn.ApplyMidi(code, midiMap)) {
            midiButtonsText = input::FormatMidiButtons(midiMap, order);
            RaiseParamEvent(ToIndex(ParamIndex::MidiButtons), FF_EVENT_FLAG_VALUE);
            if (!midiLearn.Running()) FinishLearnPass(ParamIndex::MapMidi, lastMapMidi);
            UpdateMapMidiName();
        }
        midiBits = 0;
        return;
    }
    midiBits = on ? midi->ReadButtons(midiMap) : 0;
}

void Tessaramund::ApplyPortInput(std::int32_t port, input::InputBits bits, std::int32_t device,
                                 std::int32_t autoIndex) {
    // Axes stay 0 when the port has device choice 0, and otherwise start from the device's analog
    // reading.
    std::int16_t axes[4] = {0, 0, 0, 0};  // lx, ly, rx, ry
    if (device != 0)
        pads.ReadAnalog(static_cast<input::DeviceChoice>(device), autoIndex, axes[0], axes[1],
                        axes[2], axes[3]);
    // A stick or C bit stands for a full deflection; both of a pair cancel out.
    auto pair = [bits](int negativeBit, int positiveBit, std::int16_t& axis) {
        const bool negative = (bits >> negativeBit) & 1u;
        const bool positive = (bits >> positiveBit) & 1u;
        if (negative != positive) axis = negative ? -32767 : 32767;
    };
    // Bits 22/23 drive lx, 20/21 ly, 18/19 rx and 16/17 ry. For example, bit 22 set alone forces
    // lx to -32767. With both bits or neither set, the analog value stays.
    pair(22, 23, axes[0]);
    pair(20, 21, axes[1]);
    pair(18, 19, axes[2]);
    pair(16, 17, axes[3]);
    // Buttons are handed over before axes, both on the port cast to unsigned.
    host.SetPortButtons(static_cast<unsigned>(port), bits);
    host.SetPortAxes(static_cast<unsigned>(port), axes[0], axes[1], axes[2], axes[3]);
}

}  // namespace plugin
