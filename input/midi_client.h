#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "input/button_maps.h"
#include "input/input_bits.h"
#include "input/midi_binding.h"

namespace input {

// One flag per MidiBinding code: notes 0x1000-0x17FF, controllers 0x2000-0x27FF.
inline constexpr std::size_t kMidiStateSize = 0x3000;
// Period of the listener's device scan.
inline constexpr std::uint64_t kMidiRescanMs = 2000;

// Classifies a short message: note off (released), note on (pressed unless the velocity is 0),
// control change (pressed from value 64). True with the binding and the pressed flag for those
// three; false, leaving both untouched, for any other message.
bool DecodeMidiMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                       MidiBinding& code, bool& pressed) noexcept;

// The process-wide listener that keeps every MIDI input device open while at least one client is
// enabled. Shared by every plugin instance of the process.
class MidiListener {
  public:
    // Device names of the last reopen, ", " apart, busy ones followed by " (em uso)".
    static std::string StatusText();
    // Number of enabled clients.
    static int UserCount() noexcept;
};

// One plugin instance's use of MIDI. Used only from the thread that calls that instance.
class MidiClient {
  public:
    // A disabled client; starts nothing.
    static std::unique_ptr<MidiClient> Create();
    // Releases the listener when enabled; the last release joins the listener thread.
    ~MidiClient();
    MidiClient(const MidiClient&) = delete;
    MidiClient& operator=(const MidiClient&) = delete;

    // Called on every render call; takes no lock when the value is unchanged. Switching on may
    // start the listener thread, switching off in the last client stops and joins it. False when
    // the client could not be enabled (the system gave no thread); the client then stays disabled
    // and a later call tries again, at most once a second.
    bool SetEnabled(bool on) noexcept;
    bool Enabled() const noexcept { return enabled; }

    // InputBits of the game keys whose binding is held now; 0 while disabled.
    InputBits ReadButtons(const MidiMap& bindings) const noexcept;
    // Binding of the last press since the client last took one, else 0; 0 while disabled.
    MidiBinding TakeLearnedPress() noexcept;
    // Devices opened and devices busy at the listener's last reopen; 0 while disabled.
    int OpenDeviceCount() const noexcept;
    int BusyDeviceCount() const noexcept;

  private:
    MidiClient() = default;

    bool enabled = false;
    std::int32_t seenCounter = 0;
};

}  // namespace input
