#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input/button_maps.h"
#include "input/device_choice.h"
#include "input/input_bits.h"
#include "platform/pad_api.h"

namespace input {

enum class PadCaptureKind : int32_t {
    None = 0,
    XboxButton = 1,      // value: one XboxButtonMask bit
    JoystickButton = 2,  // value: a WinMM button number 1-32
};

// The first new pad press seen while none was pending.
struct PadCapture {
    PadCaptureKind kind = PadCaptureKind::None;
    int32_t value = 0;

    friend bool operator==(const PadCapture&, const PadCapture&) = default;
};

inline constexpr uint8_t kTriggerThreshold = 100;  // a trigger byte above it is pressed
inline constexpr uint32_t kMaxJoysticks = 16;
inline constexpr uint16_t kXboxVendorId = 0x045E;
inline constexpr std::chrono::milliseconds kFirstPollWait{500};
inline constexpr std::chrono::milliseconds kEnumerationPeriod{1000};
inline constexpr int32_t kStickDpadThreshold = 16000;
inline constexpr double kJoyAxisLow = 0.3;
inline constexpr double kJoyAxisHigh = 0.7;
inline constexpr int32_t kAxisFullScale = 32767;

// One XInput user index as the render thread last read it.
struct XInputSlot {
    bool connected = false;
    platform::XINPUT_STATE state{};
    XboxButtonMask lastButtons = 0;
};

// One listed WinMM joystick.
struct JoystickEntry {
    uint32_t joyId = 0;
    bool ok = false;
    bool isXbox = false;  // made by Microsoft: left out of Auto and of learning
    platform::JOYCAPSW caps{};
    platform::JOYINFOEX info{};
};

class PadDevices;

// The XboxButtonMask of a pad: wButtons without the d-pad, plus LT and RT for triggers beyond
// kTriggerThreshold.
XboxButtonMask XboxButtonsOf(const platform::XINPUT_GAMEPAD& pad) noexcept;

// Buttons and directions of a WinMM joystick through the joystick map.
InputBits JoystickInputBits(const platform::JOYCAPSW& caps, const platform::JOYINFOEX& info,
                            const JoyMap& joyMap) noexcept;

// One plugin instance's view of up to four XInput pads and up to sixteen WinMM joysticks. Every
// member is called on the render thread; a thread of the instance's own, started by the first
// Poll, discovers devices once a second.
class PadInput {
  public:
    PadInput();
    ~PadInput();  // closes when still open
    PadInput(const PadInput&) = delete;
    PadInput& operator=(const PadInput&) = delete;

    void Open();
    void Close() noexcept;

    // Reads every known device and records at most one new press as the pending capture.
    void Poll() noexcept;
    // The pending capture, then none.
    PadCapture TakeCapture() noexcept;

    // Of the device that `choice` (and, for Auto, `autoIndex`) names, as the last poll left it.
    InputBits ReadButtons(DeviceChoice choice, int32_t autoIndex) const noexcept;
    // Left x, left y, right x, right y, right and down positive; false and zeros without device.
    bool ReadAnalog(DeviceChoice choice, int32_t autoIndex, int16_t& leftX, int16_t& leftY,
                    int16_t& rightX, int16_t& rightY) const noexcept;

    // One line per connected pad, then one per listed stick.
    std::vector<std::string> ListDevices() const;
    // Everything held now, e.g. "[Xbox 1: A Cima] [USB Joystick 1: botao 3] ".
    std::string DescribePressedInputs() const;

    // The plugin copies its maps in after every change.
    void SetJoyMap(const JoyMap& map) noexcept { joyMap = map; }
    void SetXboxMap(const XboxMap& map) noexcept { xboxMap = map; }
    const JoyMap& GetJoyMap() const noexcept { return joyMap; }
    const XboxMap& GetXboxMap() const noexcept { return xboxMap; }

  private:
    std::unique_ptr<PadDevices> devices;
    JoyMap joyMap = kDefaultJoyMap;
    XboxMap xboxMap = kDefaultXboxMap;
    PadCapture capture;
};

}  // namespace input
