/*
 * Turns the state PadInput::Poll left in PadDevices into game input. ChoosePad resolves a
 * DeviceChoice to an XInput slot or a listed joystick, and ReadButtons and ReadAnalog read that
 * device through the Xbox or joystick map. Joystick axes are measured against the range in their
 * caps: split in thirds for directions, scaled to ±32767 for analog values, with a hat adding
 * directions on top. ListDevices and DescribePressedInputs build display text from the same slots
 * and list; besides the name conversion, nothing here calls the device API.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "input/pad_devices.h"
#include "input/pad_input.h"

namespace input {

namespace {

constexpr uint32_t kUpBit = 1u << 4;
constexpr uint32_t kDownBit = 1u << 5;
constexpr uint32_t kLeftBit = 1u << 6;
constexpr uint32_t kRightBit = 1u << 7;
// POV readings are hundredths of a degree, so anything above 36000, such as the centred value, is
// no direction.
constexpr uint32_t kHatMax = 36000;

// Position of an axis within its range, 0 at the minimum and 1 at the maximum, not clamped. The
// operands become doubles before the subtraction, so a position below the minimum reads
// negative instead of wrapping round.
double AxisFraction(uint32_t position, uint32_t minimum, uint32_t maximum) noexcept {
    return (static_cast<double>(position) - static_cast<double>(minimum)) /
           (static_cast<double>(maximum) - static_cast<double>(minimum));
}

// -1, 0 or +1 by thirds; 0 without a range.
int AxisDirection(uint32_t position, uint32_t minimum, uint32_t maximum) noexcept {
    // Range 0-65535: position 10000 is about 0.15 and gives -1, 32768 about 0.5 gives 0, 60000
    // about 0.92 gives +1.
    if (maximum <= minimum) return 0;
    const double fraction = AxisFraction(position, minimum, maximum);
    if (fraction < kJoyAxisLow) return -1;
    if (fraction > kJoyAxisHigh) return 1;
    return 0;
}

int16_t AxisValue(uint32_t position, uint32_t minimum, uint32_t maximum) noexcept {
    // Range 0-65535: position 65535 gives 32767, 0 gives -32767 and never -32768, and values
    // outside the range are clamped first.
    if (maximum <= minimum) return 0;
    const double centred =
        std::clamp(2.0 * AxisFraction(position, minimum, maximum) - 1.0, -1.0, 1.0);
    return static_cast<int16_t>(std::trunc(centred * kAxisFullScale));
}

// Negation without overflow: -32768 gives 32767.
int16_t Negated(int16_t value) noexcept {
    return static_cast<int16_t>(std::min<int32_t>(-static_cast<int32_t>(value), 32767));
}

bool HasHat(const platform::JOYCAPSW& caps, const platform::JOYINFOEX& info) noexcept {
    return (caps.wCaps & platform::kJoyCapsHasPov) != 0 && info.dwPOV <= kHatMax;
}

// An entry of xboxMap is a mask; any overlap with the held buttons sets that key. The d-pad or the
// left stick beyond kStickDpadThreshold, e.g. sThumbLY 20000, sets a direction.
InputBits XboxInputBits(const platform::XINPUT_GAMEPAD& pad, const XboxMap& xboxMap) noexcept {
    const XboxButtonMask buttons = XboxButtonsOf(pad);
    InputBits bits = 0;
    for (int32_t k = 0; k < kPadButtonCount; ++k)
        if ((xboxMap[k] & buttons) != 0) bits |= 1u << kPadButtonBits[k];
    if ((pad.wButtons & platform::kXInputDpadUp) != 0 || pad.sThumbLY > kStickDpadThreshold)
        bits |= kUpBit;
    if ((pad.wButtons & platform::kXInputDpadDown) != 0 || pad.sThumbLY < -kStickDpadThreshold)
        bits |= kDownBit;
    if ((pad.wButtons & platform::kXInputDpadLeft) != 0 || pad.sThumbLX < -kStickDpadThreshold)
        bits |= kLeftBit;
    if ((pad.wButtons & platform::kXInputDpadRight) != 0 || pad.sThumbLX > kStickDpadThreshold)
        bits |= kRightBit;
    return bits;
}

// The product name as UTF-8 in a 64-byte buffer: at most the 32 units of the field are read,
// and a name whose UTF-8 does not fit loses units from its end (never half a surrogate pair)
// so that the terminator always fits.
std::string ProductName(const platform::PadApi& api, const platform::JOYCAPSW& caps) {
    // The field need not be terminated, so at most kMaxProductNameUnits units are counted.
    int units = 0;
    while (units < platform::kMaxProductNameUnits && caps.szPname[units] != u'\0') ++units;
    char buffer[64];
    int written = 0;
    for (int count = units; count > 0 && written == 0; --count) {
        const char16_t last = caps.szPname[count - 1];
        // A shortened name never ends on a high surrogate, which would split a pair; the
        // full-length try is made as it stands.
        if (count < units && last >= 0xD800 && last <= 0xDBFF) continue;
        // The conversion may use 63 bytes, keeping one for the terminator; a zero result tries one
        // unit fewer, and if every length fails the name is empty.
        written = api.wideCharToUtf8(caps.szPname, count, buffer, sizeof buffer - 1);
    }
    written = std::clamp(written, 0, static_cast<int>(sizeof buffer) - 1);
    buffer[written] = '\0';
    return buffer;
}

}  // namespace

InputBits JoystickInputBits(const platform::JOYCAPSW& caps, const platform::JOYINFOEX& info,
                            const JoyMap& joyMap) noexcept {
    InputBits bits = 0;
    for (int32_t i = 0; i < kPadButtonCount; ++i) {
        const int32_t number = joyMap[i];
        // Map entries are button numbers 1-32, button n being bit n - 1; any other number binds
        // nothing.
        if (number >= 1 && number <= 32 && (info.dwButtons & (1u << (number - 1))) != 0)
            bits |= 1u << kPadButtonBits[i];
    }
    int dx = AxisDirection(info.dwXpos, caps.wXmin, caps.wXmax);
    int dy = AxisDirection(info.dwYpos, caps.wYmin, caps.wYmax);
    // The hat only sets directions, leaving the axis result on the other axis: at 9000 (right) dx
    // becomes +1 and dy keeps what the Y axis gave; 4500 gives up and right.
    if (HasHat(caps, info)) {
        const uint32_t p = info.dwPOV;
        if (p <= 4500 || p >= 31500) dy = -1;
        if (p >= 13500 && p <= 22500) dy = 1;
        if (p >= 4500 && p <= 13500) dx = 1;
        if (p >= 22500 && p <= 31500) dx = -1;
    }
    if (dy < 0) bits |= kUpBit;
    if (dy > 0) bits |= kDownBit;
    if (dx < 0) bits |= kLeftBit;
    if (dx > 0) bits |= kRightBit;
    return bits;
}

ChosenPad ChoosePad(const PadDevices* devices, DeviceChoice choice, int32_t autoIndex) noexcept {
    if (devices == nullptr) return {};
    // Xbox1-Xbox4 pick a slot by index; UsbJoystick1-UsbJoystick4 pick a position in the polled
    // list, not a joyId, and may name an Xbox-vendor stick.
    const auto value = static_cast<uint32_t>(choice);
    if (value >= static_cast<uint32_t>(DeviceChoice::Xbox1) &&
        value <= static_cast<uint32_t>(DeviceChoice::Xbox4)) {
        const XInputSlot& slot = devices->slots[value - static_cast<uint32_t>(DeviceChoice::Xbox1)];
        return slot.connected ? ChosenPad{&slot, nullptr} : ChosenPad{};
    }
    if (value >= static_cast<uint32_t>(DeviceChoice::UsbJoystick1) &&
        value <= static_cast<uint32_t>(DeviceChoice::UsbJoystick4)) {
        const size_t position = value - static_cast<uint32_t>(DeviceChoice::UsbJoystick1);
        if (position >= devices->polledJoysticks.size()) return {};
        const JoystickEntry& entry = devices->polledJoysticks[position];
        return entry.ok ? ChosenPad{nullptr, &entry} : ChosenPad{};
    }
    if (choice != DeviceChoice::Auto || autoIndex < 0) return {};
    // Auto counts connected slots first, then readable non-Xbox sticks, from 0: with slots 0 and 2
    // connected and one such stick, autoIndex 2 is that stick.
    int32_t remaining = autoIndex;
    for (const XInputSlot& slot : devices->slots)
        if (slot.connected && remaining-- == 0) return {&slot, nullptr};
    for (const JoystickEntry& entry : devices->polledJoysticks)
        if (entry.ok && !entry.isXbox && remaining-- == 0) return {nullptr, &entry};
    return {};
}

InputBits PadInput::ReadButtons(DeviceChoice choice, int32_t autoIndex) const noexcept {
    const ChosenPad chosen = ChoosePad(devices.get(), choice, autoIndex);
    // A slot wins over a stick; ChoosePad returns at most one of them.
    if (chosen.slot != nullptr) return XboxInputBits(chosen.slot->state.Gamepad, xboxMap);
    if (chosen.stick != nullptr)
        return JoystickInputBits(chosen.stick->caps, chosen.stick->info, joyMap);
    return 0;
}

bool PadInput::ReadAnalog(DeviceChoice choice, int32_t autoIndex, int16_t& leftX, int16_t& leftY,
                          int16_t& rightX, int16_t& rightY) const noexcept {
    // Zeroed first so a false result leaves every output at 0.
    leftX = leftY = rightX = rightY = 0;
    const ChosenPad chosen = ChoosePad(devices.get(), choice, autoIndex);
    if (chosen.slot != nullptr) {
        const platform::XINPUT_GAMEPAD& pad = chosen.slot->state.Gamepad;
        leftX = pad.sThumbLX;
        // XInput's up is positive; negating makes down positive as ReadAnalog promises, and
        // Negated turns -32768 into 32767 rather than overflow.
        leftY = Negated(pad.sThumbLY);
        rightX = pad.sThumbRX;
        rightY = Negated(pad.sThumbRY);
        return true;
    }
    if (chosen.stick == nullptr) return false;
    const platform::JOYCAPSW& caps = chosen.stick->caps;
    const platform::JOYINFOEX& info = chosen.stick->info;
    leftX = AxisValue(info.dwXpos, caps.wXmin, caps.wXmax);
    leftY = AxisValue(info.dwYpos, caps.wYmin, caps.wYmax);
    constexpr uint32_t kZAndR = platform::kJoyCapsHasZ | platform::kJoyCapsHasR;
    // The right stick needs both Z and R; a stick with only one of them leaves the right values at
    // 0.
    if ((caps.wCaps & kZAndR) == kZAndR) {
        rightX = AxisValue(info.dwZpos, caps.wZmin, caps.wZmax);
        rightY = AxisValue(info.dwRpos, caps.wRmin, caps.wRmax);
    }
    return true;
}

std::vector<std::string> PadInput::ListDevices() const {
    std::vector<std::string> lines;
    if (!devices) return lines;
    for (size_t i = 0; i < devices->slots.size(); ++i)
        if (devices->slots[i].connected)
            lines.push_back("Xbox " + std::to_string(i + 1) + " (XInput)");
    size_t number = 0;
    // Every listed stick gets a line, readable now or not, numbered like the UsbJoystick choices;
    // snprintf cuts a line at 199 characters.
    for (const JoystickEntry& entry : devices->polledJoysticks) {
        const std::string name = ProductName(devices->api, entry.caps);
        char line[200];
        std::snprintf(line, sizeof line, "USB Joystick %zu: %s, %u botoes, VID %04X PID %04X%s",
                      ++number, name.c_str(), entry.caps.wNumButtons,
                      static_cast<unsigned>(entry.caps.wMid),
                      static_cast<unsigned>(entry.caps.wPid),
                      entry.isXbox ? " (controle Xbox, ignorado no Auto)" : "");
        lines.emplace_back(line);
    }
    return lines;
}

std::string PadInput::DescribePressedInputs() const {
    std::string result;
    if (!devices) return result;
    for (size_t i = 0; i < devices->slots.size(); ++i) {
        const XInputSlot& slot = devices->slots[i];
        if (!slot.connected) continue;
        const platform::XINPUT_GAMEPAD& pad = slot.state.Gamepad;
        const XboxButtonMask buttons = XboxButtonsOf(pad);
        std::string text;
        for (const XboxButtonName& row : kXboxButtonNames)
            if ((row.mask & buttons) != 0) text += std::string(" ") + row.name;
        // Directions come from the d-pad bits only; the stick that ReadButtons also reads as a
        // d-pad is not shown here.
        if ((pad.wButtons & platform::kXInputDpadUp) != 0) text += " Cima";
        if ((pad.wButtons & platform::kXInputDpadDown) != 0) text += " Baixo";
        if ((pad.wButtons & platform::kXInputDpadLeft) != 0) text += " Esq";
        if ((pad.wButtons & platform::kXInputDpadRight) != 0) text += " Dir";
        if (!text.empty()) result += "[Xbox " + std::to_string(i + 1) + ":" + text + "] ";
    }
    for (size_t j = 0; j < devices->polledJoysticks.size(); ++j) {
        const JoystickEntry& entry = devices->polledJoysticks[j];
        // Skipped sticks still use up their number, so j + 1 matches ListDevices and the
        // UsbJoystick choices.
        if (!entry.ok) continue;
        const platform::JOYCAPSW& caps = entry.caps;
        const platform::JOYINFOEX& info = entry.info;
        std::string text;
        for (int k = 0; k < 32; ++k)
            if ((info.dwButtons & (1u << k)) != 0) text += " botao " + std::to_string(k + 1);
        const int dy = AxisDirection(info.dwYpos, caps.wYmin, caps.wYmax);
        const int dx = AxisDirection(info.dwXpos, caps.wXmin, caps.wXmax);
        if (dy < 0) text += " cima";
        if (dy > 0) text += " baixo";
        if (dx < 0) text += " esquerda";
        if (dx > 0) text += " direita";
        if (HasHat(caps, info))
            text += " direcional(" + std::to_string(info.dwPOV / 100) + " graus)";
        if (!text.empty()) result += "[USB Joystick " + std::to_string(j + 1) + ":" + text + "] ";
    }
    return result;
}

}  // namespace input
