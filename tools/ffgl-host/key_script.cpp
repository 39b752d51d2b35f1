// Script lines for the keyboard ("key") and the window in front ("focus").

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/key_names.h"
#include "input_script.h"
#include "platform/ascii_text.h"
#include "script_devices.h"

namespace ffglhost {

namespace {

using platform::ascii::Lower;

// The verb matches in any case, and every name is resolved at parse time, so one unknown name
// rejects the script before any key is touched; a code of zero or below counts as unknown. The
// codes are copied into the action.
std::optional<ScriptAction> ParseKey(const std::vector<std::string>& words, std::string& error) {
    const std::string verb = words.empty() ? std::string() : Lower(words[0]);
    if ((verb != "press" && verb != "release") || words.size() < 2) {
        error = "key needs press or release and one or more key names";
        return std::nullopt;
    }
    std::vector<std::uint32_t> codes;
    for (auto word = words.begin() + 1; word != words.end(); ++word) {
        const std::int32_t code = input::ParseKeyName(*word);
        if (code <= 0) {
            error = "unknown key name \"" + *word + "\"";
            return std::nullopt;
        }
        codes.push_back(static_cast<std::uint32_t>(code));
    }
    // Several names are pressed in the order written.
    if (verb == "press")
        return [codes] {
            for (const std::uint32_t code : codes) devices::PressKey(code);
        };
    // Released in the reverse order, as fingers leave a chord.
    return [codes] {
        for (auto code = codes.rbegin(); code != codes.rend(); ++code) devices::ReleaseKey(*code);
    };
}

std::optional<ScriptAction> ParseFocus(const std::vector<std::string>& words, std::string& error) {
    // Exactly one word is accepted; any other count leaves `which` empty and falls through to the
    // error.
    const std::string which = words.size() == 1 ? Lower(words[0]) : std::string();
    if (which == "ours") return [] { devices::SetForeground(devices::Foreground::Ours); };
    if (which == "other") return [] { devices::SetForeground(devices::Foreground::Other); };
    if (which == "none") return [] { devices::SetForeground(devices::Foreground::None); };
    error = "focus needs ours, other or none";
    return std::nullopt;
}

}  // namespace

// Each entry pairs a parser with the help lines that InputScriptHelp appends, and is found by its
// word ("key", "focus").
void AddKeyboardScriptDevices(ScriptDevices& devices) {
    devices["key"] = {
        ParseKey,
        "  CALL key press|release NAME...       keys by their \"Key Buttons\" names (Z, ENTER,\n"
        "                                       LALT, F1, NUMPAD5, VK91...); a press of a held\n"
        "                                       key is an auto-repeat\n"};
    devices["focus"] = {
        ParseFocus,
        "  CALL focus ours | other | none       the window in front: the host's (at the start),\n"
        "                                       another program's, or none (a locked screen)\n"};
}

}  // namespace ffglhost
