#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/midi_api.h"
#include "platform/simulated/sim_export.h"

// The simulated system's MIDI input devices. A test plugs devices in (listed in plug order, as
// WinMM numbers them), makes them busy or failing, and sends short messages, which a callback
// thread of the simulated system delivers only to a handle that is open and started.
namespace simdev {

// Error results, as WinMM gives them.
inline constexpr platform::MidiResult kMidiBadDeviceId = 2;
inline constexpr platform::MidiResult kMidiAllocated = 4;
inline constexpr platform::MidiResult kMidiInvalidHandle = 5;
inline constexpr platform::MidiResult kMidiError = 1;

// Plugs a device in at the end of the list; returns its key for the calls below.
SIMDEV_API int PlugMidiDevice(const std::u16string& name);
SIMDEV_API void UnplugMidiDevice(int device);
// A busy device refuses midiInOpen; the other two make midiInGetDevCapsW or midiInStart fail.
SIMDEV_API void SetMidiDeviceBusy(int device, bool busy);
SIMDEV_API void SetMidiCapsFails(int device, bool fails);
SIMDEV_API void SetMidiStartFails(int device, bool fails);

// Queues the short message status | data1 << 8 | data2 << 16 from a device.
SIMDEV_API void SendMidi(int device, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
// Blocks (at most `timeout` of real time) until every queued message has been delivered or
// dropped; false on timeout.
SIMDEV_API bool WaitForMidiDelivery(std::chrono::milliseconds timeout);
// Waits (bounded) until the device has a handle that is open and started; false on timeout.
SIMDEV_API bool WaitForMidiDeviceStarted(int device, std::chrono::milliseconds timeout);
// Messages that reached a callback since the last reset.
SIMDEV_API std::uint64_t MidiMessagesDelivered();

// Handles open now, on any device; successful midiInOpen calls since the last reset.
SIMDEV_API int OpenMidiHandles();
SIMDEV_API int MidiOpensSucceeded();
SIMDEV_API int MidiOpenAttempts();

// Calls of midiInGetNumDevs since the last reset (one per listener scan); waits (bounded) until
// there have been at least `calls`.
SIMDEV_API std::uint64_t MidiDeviceCountCalls();
SIMDEV_API bool WaitForMidiDeviceCountCalls(std::uint64_t calls, std::chrono::milliseconds timeout);

// The calls a test can hold up.
enum class MidiCall { GetNumDevs, Open, Close };
// The next `calls` calls of `call` block until ReleaseMidiCalls, as a slow driver would: a held
// midiInOpen or midiInClose before it looks at the device. WaitForMidiCallsHeld waits (bounded)
// until that many callers are blocked.
SIMDEV_API void HoldMidiCalls(MidiCall call, int calls);
SIMDEV_API void ReleaseMidiCalls();
SIMDEV_API bool WaitForMidiCallsHeld(int callers, std::chrono::milliseconds timeout);

// Waits for queued messages, then removes every device and forgets every handle and count.
SIMDEV_API void ResetMidi();

// The system side, bound by the platform's MIDI table.
SIMDEV_API std::uint32_t MidiInGetNumDevs() noexcept;
SIMDEV_API platform::MidiResult MidiInGetDevCaps(std::uintptr_t deviceId,
                                                 platform::MidiInCaps* caps,
                                                 std::uint32_t size) noexcept;
SIMDEV_API platform::MidiResult MidiInOpen(platform::MidiInHandle* handle, std::uint32_t deviceId,
                                           platform::MidiInProc callback, std::uintptr_t instance,
                                           std::uint32_t flags) noexcept;
SIMDEV_API platform::MidiResult MidiInStart(platform::MidiInHandle handle) noexcept;
SIMDEV_API platform::MidiResult MidiInStop(platform::MidiInHandle handle) noexcept;
SIMDEV_API platform::MidiResult MidiInReset(platform::MidiInHandle handle) noexcept;
SIMDEV_API platform::MidiResult MidiInClose(platform::MidiInHandle handle) noexcept;

}  // namespace simdev
