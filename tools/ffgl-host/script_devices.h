#pragma once

// The devices that input-script lines act on. Here they are the simulated devices, which the
// plugin in this process reads as its system; on Windows the plugin reads the real system, where
// the harness can type keys (SendInput) and bring its window to the front, and the other lines
// note once that they do nothing.

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/pad_api.h"

#ifndef _WIN32
#include "platform/simulated/sim_clock.h"
#include "platform/simulated/sim_keyboard.h"
#include "platform/simulated/sim_midi.h"
#include "platform/simulated/sim_pads.h"
#endif

namespace ffglhost::devices {

#ifndef _WIN32
using simdev::AdvanceMs;
using simdev::Foreground;
using simdev::JoystickInfo;
using simdev::kJoystickIds;
using simdev::MakeJoystickCaps;
using simdev::PlugJoystick;
using simdev::PlugMidiDevice;
using simdev::PlugXInputPad;
using simdev::PressKey;
using simdev::ReleaseKey;
using simdev::SendMidi;
using simdev::SetForeground;
using simdev::SetJoystickInfo;
using simdev::SetMidiDeviceBusy;
using simdev::SetXInputGamepad;
using simdev::UnplugJoystick;
using simdev::UnplugMidiDevice;
using simdev::UnplugXInputPad;
using simdev::WaitForMidiDelivery;
using simdev::WaitForMidiDeviceStarted;
using simdev::XInputGamepad;
// The simulated desktop has the host's window in front from the start.
inline void SetHostWindow(void*) noexcept {}
#else
inline constexpr std::uint32_t kJoystickIds = 16;
enum class Foreground { Ours, Other, None };

// The system's clock moves by itself.
inline void AdvanceMs(std::uint64_t) {}

void PressKey(std::uint32_t vk);
void ReleaseKey(std::uint32_t vk);
// Ours brings the host's window (SetHostWindow) to the front; the others cannot be made here.
void SetForeground(Foreground window) noexcept;
void SetHostWindow(void* window) noexcept;

void PlugXInputPad(std::uint32_t userIndex);
void UnplugXInputPad(std::uint32_t userIndex);
void SetXInputGamepad(std::uint32_t userIndex, const platform::XINPUT_GAMEPAD& pad);
platform::XINPUT_GAMEPAD XInputGamepad(std::uint32_t userIndex);
void PlugJoystick(std::uint32_t joyId, const platform::JOYCAPSW& caps);
void UnplugJoystick(std::uint32_t joyId);
void SetJoystickInfo(std::uint32_t joyId, const platform::JOYINFOEX& info);
platform::JOYINFOEX JoystickInfo(std::uint32_t joyId);
platform::JOYCAPSW MakeJoystickCaps(const std::u16string& name, std::uint16_t vendorId,
                                    std::uint16_t productId, std::uint32_t buttons);

int PlugMidiDevice(const std::u16string& name);
void UnplugMidiDevice(int device);
void SetMidiDeviceBusy(int device, bool busy);
void SendMidi(int device, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
bool WaitForMidiDelivery(std::chrono::milliseconds timeout);
bool WaitForMidiDeviceStarted(int device, std::chrono::milliseconds timeout);
#endif

}  // namespace ffglhost::devices
