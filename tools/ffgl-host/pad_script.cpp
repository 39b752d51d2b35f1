// Script lines for the XInput pads ("xbox") and WinMM joysticks ("joy").

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input_script.h"
#include "platform/ascii_text.h"
#include "script_devices.h"

namespace ffglhost {

namespace {

// One scriptable pad name: a mask of button bits, or, for the two triggers, a trigger bit (1 left,
// 2 right) that press and release OR together.
struct XboxName {
    const char* name;
    std::uint16_t buttons;  // wButtons bits; 0 for a trigger
    int trigger;            // 0 none, 1 left, 2 right
};

// Names are lower case and compared after Lower, so BACK, Back and back all match.
constexpr XboxName kXboxNames[] = {
    {"a", 0x1000, 0},    {"b", 0x2000, 0},     {"x", 0x4000, 0},    {"y", 0x8000, 0},
    {"lb", 0x0100, 0},   {"rb", 0x0200, 0},    {"lt", 0, 1},        {"rt", 0, 2},
    {"back", 0x0020, 0}, {"start", 0x0010, 0}, {"ls", 0x0040, 0},   {"rs", 0x0080, 0},
    {"up", 0x0001, 0},   {"down", 0x0002, 0},  {"left", 0x0004, 0}, {"right", 0x0008, 0},
};

using platform::ascii::Lower;

// Reads into long long and checks the range before casting, so the bounds passed must lie within
// Number: "-1" or "300" for a 0-255 byte, and "7a" for anything, give nothing.
template <typename Number>
std::optional<Number> ParseNumber(const std::string& word, long long minimum, long long maximum) {
    long long value = 0;
    const char* end = word.data() + word.size();
    const auto [stop, status] = std::from_chars(word.data(), end, value);
    if (status != std::errc() || stop != end || value < minimum || value > maximum)
        return std::nullopt;
    return static_cast<Number>(value);
}

// Yields, for example, xbox pad "7" is not a number 1-4.
std::string RangeError(const std::string& what, const std::string& word, long long minimum,
                       long long maximum) {
    return what + " \"" + word + "\" is not a number " + std::to_string(minimum) + "-" +
           std::to_string(maximum);
}

std::optional<ScriptAction> ParseXbox(const std::vector<std::string>& words, std::string& error) {
    if (words.size() < 2) {
        error = "xbox needs a pad 1-4 and a verb";
        return std::nullopt;
    }
    // Pads 1-4 become indices 0-3.
    const auto pad = ParseNumber<std::uint32_t>(words[0], 1, 4);
    if (!pad) {
        error = RangeError("xbox pad", words[0], 1, 4);
        return std::nullopt;
    }
    const std::uint32_t index = *pad - 1;
    const std::string verb = Lower(words[1]);
    const std::vector<std::string> args(words.begin() + 2, words.end());

    // plug and unplug take no further words; with extra words they fall to the error at the end.
    if ((verb == "plug" || verb == "unplug") && args.empty()) {
        if (verb == "plug") return [index] { devices::PlugXInputPad(index); };
        return [index] { devices::UnplugXInputPad(index); };
    }
    if ((verb == "press" || verb == "release") && !args.empty()) {
        std::uint16_t buttons = 0;
        int triggers = 0;
        // Names are OR-ed together, so repeating a name is harmless; one unknown name rejects the
        // whole line.
        for (const std::string& arg : args) {
            const std::string name = Lower(arg);
            const XboxName* found = nullptr;
            for (const XboxName& entry : kXboxNames)
                if (name == entry.name) found = &entry;
            if (found == nullptr) {
                error = "unknown xbox button \"" + arg + "\"";
                return std::nullopt;
            }
            buttons |= found->buttons;
            triggers |= found->trigger;
        }
        const bool press = verb == "press";
        // Reads the pad's state when the action runs and writes it back, so buttons, triggers and
        // sticks set by earlier events are kept; release clears only the named bits.
        return [index, buttons, triggers, press] {
            platform::XINPUT_GAMEPAD state = devices::XInputGamepad(index);
            state.wButtons = press ? state.wButtons | buttons : state.wButtons & ~buttons;
            // LT and RT go fully down on press and fully up on release.
            const std::uint8_t trigger = press ? 255 : 0;
            if (triggers & 1) state.bLeftTrigger = trigger;
            if (triggers & 2) state.bRightTrigger = trigger;
            devices::SetXInputGamepad(index, state);
        };
    }
    if (verb == "trigger" && args.size() == 2) {
        const std::string side = Lower(args[0]);
        const auto value = ParseNumber<std::uint8_t>(args[1], 0, 255);
        // The side matches in any case; a bad side and an out-of-range value share one message.
        if ((side != "left" && side != "right") || !value) {
            error = "xbox trigger needs left or right and a value 0-255";
            return std::nullopt;
        }
        const bool left = side == "left";
        return [index, left, value = *value] {
            platform::XINPUT_GAMEPAD state = devices::XInputGamepad(index);
            (left ? state.bLeftTrigger : state.bRightTrigger) = value;
            devices::SetXInputGamepad(index, state);
        };
    }
    if (verb == "stick" && args.size() == 3) {
        const std::string side = Lower(args[0]);
        // Both axes are checked against the int16 range before the cast.
        const auto x = ParseNumber<std::int16_t>(args[1], -32768, 32767);
        const auto y = ParseNumber<std::int16_t>(args[2], -32768, 32767);
        if ((side != "left" && side != "right") || !x || !y) {
            error = "xbox stick needs left or right and x, y in -32768-32767";
            return std::nullopt;
        }
        const bool left = side == "left";
        // Only the chosen stick's two axes change.
        return [index, left, x = *x, y = *y] {
            platform::XINPUT_GAMEPAD state = devices::XInputGamepad(index);
            (left ? state.sThumbLX : state.sThumbRX) = x;
            (left ? state.sThumbLY : state.sThumbRY) = y;
            devices::SetXInputGamepad(index, state);
        };
    }
    // Reached for unknown verbs and for known verbs with the wrong word count, such as "stick left
    // 5".
    error = "unknown or incomplete xbox verb \"" + words[1] + "\"";
    return std::nullopt;
}

std::optional<ScriptAction> ParseJoy(const std::vector<std::string>& words, std::string& error) {
    if (words.size() < 2) {
        error = "joy needs an id 0-15 and a verb";
        return std::nullopt;
    }
    // The upper bound comes from devices::kJoystickIds.
    const auto id = ParseNumber<std::uint32_t>(words[0], 0, devices::kJoystickIds - 1);
    if (!id) {
        error = RangeError("joy id", words[0], 0, devices::kJoystickIds - 1);
        return std::nullopt;
    }
    const std::uint32_t joyId = *id;
    const std::string verb = Lower(words[1]);
    std::vector<std::string> args(words.begin() + 2, words.end());

    if (verb == "plug") {
        // The vendor id is 0x0079 unless the first word is xbox, in any case. That word selects
        // 0x045E and is removed, so it does not become part of the name.
        std::uint16_t vendor = 0x0079;
        if (!args.empty() && Lower(args[0]) == "xbox") {
            vendor = 0x045E;
            args.erase(args.begin());
        }
        std::string name;
        for (const std::string& arg : args) name += (name.empty() ? "" : " ") + arg;
        if (name.empty()) name = "Joystick " + std::to_string(joyId);
        // Widens each byte of the name into one UTF-16 unit.
        const std::u16string wide(name.begin(), name.end());
        // The capabilities are built at parse time and copied into the action. The flags and the
        // count of four axes overwrite those fields, matching the x, y, z and r that the axis verb
        // accepts.
        platform::JOYCAPSW caps = devices::MakeJoystickCaps(wide, vendor, 0x0006, 32);
        caps.wCaps = platform::kJoyCapsHasZ | platform::kJoyCapsHasR | platform::kJoyCapsHasPov;
        caps.wNumAxes = caps.wMaxAxes = 4;
        return [joyId, caps] { devices::PlugJoystick(joyId, caps); };
    }
    if (verb == "unplug" && args.empty()) return [joyId] { devices::UnplugJoystick(joyId); };
    if ((verb == "press" || verb == "release") && !args.empty()) {
        std::uint32_t buttons = 0;
        for (const std::string& arg : args) {
            const auto number = ParseNumber<std::uint32_t>(arg, 1, 32);
            if (!number) {
                error = RangeError("joy button", arg, 1, 32);
                return std::nullopt;
            }
            // Button N is bit N - 1, so buttons 1 and 3 give 0b101 = 5.
            buttons |= 1u << (*number - 1);
        }
        const bool press = verb == "press";
        // Read-modify-write when the action runs, as for the pads, so other buttons, the axes and
        // the hat keep their values.
        return [joyId, buttons, press] {
            platform::JOYINFOEX info = devices::JoystickInfo(joyId);
            info.dwButtons = press ? info.dwButtons | buttons : info.dwButtons & ~buttons;
            devices::SetJoystickInfo(joyId, info);
        };
    }
    if (verb == "axis" && args.size() == 2) {
        const std::string axis = Lower(args[0]);
        const auto value = ParseNumber<std::uint32_t>(args[1], 0, 65535);
        if ((axis != "x" && axis != "y" && axis != "z" && axis != "r") || !value) {
            error = "joy axis needs x, y, z or r and a value 0-65535";
            return std::nullopt;
        }
        // Only the lowered name's first letter is kept, which suffices because it was checked
        // against x, y, z and r.
        return [joyId, axis = axis[0], value = *value] {
            platform::JOYINFOEX info = devices::JoystickInfo(joyId);
            (axis == 'x'   ? info.dwXpos
             : axis == 'y' ? info.dwYpos
             : axis == 'z' ? info.dwZpos
                           : info.dwRpos) = value;
            devices::SetJoystickInfo(joyId, info);
        };
    }
    if (verb == "hat" && args.size() == 1) {
        std::optional<std::uint32_t> value;
        // centre or center, in any case, selects platform::kJoyPovCentered; otherwise a number
        // 0-35999 is required.
        if (Lower(args[0]) == "centre" || Lower(args[0]) == "center")
            value = platform::kJoyPovCentered;
        else
            value = ParseNumber<std::uint32_t>(args[0], 0, 35999);
        if (!value) {
            error = "joy hat needs hundredths of a degree 0-35999 or centre";
            return std::nullopt;
        }
        return [joyId, value = *value] {
            platform::JOYINFOEX info = devices::JoystickInfo(joyId);
            info.dwPOV = value;
            devices::SetJoystickInfo(joyId, info);
        };
    }
    error = "unknown or incomplete joy verb \"" + words[1] + "\"";
    return std::nullopt;
}

}  // namespace

// Registers xbox and joy with their parsers and --help lines.
void AddPadScriptDevices(ScriptDevices& devices) {
    devices["xbox"] = {
        ParseXbox,
        "  CALL xbox N plug | unplug            XInput pad N (1-4)\n"
        "  CALL xbox N press|release BUTTON...  A B X Y LB RB LT RT Back Start LS RS\n"
        "                                       Up Down Left Right (LT, RT: trigger 255 or 0)\n"
        "  CALL xbox N trigger left|right V     trigger byte 0-255\n"
        "  CALL xbox N stick left|right X Y     -32768-32767, up and right positive\n"};
    devices["joy"] = {
        ParseJoy,
        "  CALL joy ID plug [xbox] [NAME...]    WinMM stick ID (0-15): 32 buttons, axes\n"
        "                                       X Y Z R over 0-65535, a hat; xbox: VID 045E\n"
        "  CALL joy ID unplug\n"
        "  CALL joy ID press|release N...       buttons 1-32\n"
        "  CALL joy ID axis x|y|z|r V           0-65535 (down and right high)\n"
        "  CALL joy ID hat DEGREES100 | centre  hundredths of a degree, 0 = up, 9000 = right\n"};
}

}  // namespace ffglhost
