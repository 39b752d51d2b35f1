#pragma once

#include <array>
#include <cstdint>

namespace input {

// Value of "Pad P1" and "Pad P2".
enum class DeviceChoice : uint32_t {
    Off = 0,
    Auto,
    Xbox1,
    Xbox2,
    Xbox3,
    Xbox4,
    UsbJoystick1,
    UsbJoystick2,
    UsbJoystick3,
    UsbJoystick4,
};

inline constexpr std::array<const char*, 10> kDeviceChoiceNames = {
    "Off",    "Auto",           "Xbox 1",         "Xbox 2",         "Xbox 3",
    "Xbox 4", "USB Joystick 1", "USB Joystick 2", "USB Joystick 3", "USB Joystick 4"};

// Option name of a choice; "?" above 9.
const char* DeviceChoiceName(uint32_t choice) noexcept;

}  // namespace input
