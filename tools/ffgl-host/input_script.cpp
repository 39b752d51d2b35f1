/*
 * Turns an input script's text into device actions keyed by render-call number, and plays them
 * back during the render loop. Parse splits the text into lines and drops '#' comments. It reads
 * the call number and the device word, then hands the remaining words to that device's parser from
 * KnownScriptDevices. It stops at the first bad line and finally sorts the events stably by call.
 * ApplyRenderCall walks a cursor through the sorted list, so it must be called with rising call
 * numbers, while SimulatedFrameClock separately moves the simulated devices' clock to each call's
 * time.
 */
#include "input_script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "script_devices.h"

namespace ffglhost {

namespace {

// Splits on any whitespace, so tabs, repeated spaces and the '\r' of a CRLF line all vanish.
std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> words;
    std::istringstream in{std::string(line)};
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Accepts only a whole unsigned decimal word: "12x", "-1", "+3" and values past the 32-bit range
// all give nothing.
std::optional<std::uint32_t> ParseCall(const std::string& word) {
    std::uint32_t value = 0;
    const char* end = word.data() + word.size();
    const auto [stop, status] = std::from_chars(word.data(), end, value);
    if (status != std::errc() || stop != end) return std::nullopt;
    return value;
}

}  // namespace

const ScriptDevices& KnownScriptDevices() {
    // Built once, on first use; the map's key order also fixes the order of the help text.
    static const ScriptDevices devices = [] {
        ScriptDevices all;
        AddPadScriptDevices(all);
        AddMidiScriptDevices(all);
        AddKeyboardScriptDevices(all);
        return all;
    }();
    return devices;
}

std::string InputScriptHelp() {
    std::string help =
        "input script (--input FILE): one event a line, '#' starts a comment:\n"
        "  CALL DEVICE ...   before render call CALL (0 = the first), in file order\n";
    for (const auto& [word, device] : KnownScriptDevices()) help += device.help;
    return help;
}

std::optional<InputScript> InputScript::Parse(std::string_view text, std::string& error) {
    InputScript script;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    // '<=' lets a last line without a line break be read, and a text ending in '\n' yields one
    // extra empty line that is skipped; blank and comment lines still count, so messages name the
    // file's own line.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (const auto hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        std::vector<std::string> words = Words(line);
        if (words.empty()) continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        const auto call = ParseCall(words[0]);
        if (!call) {
            error = where + "\"" + words[0] + "\" is no render-call number";
            return std::nullopt;
        }
        if (words.size() < 2) {
            error = where + "a device is missing";
            return std::nullopt;
        }
        const auto device = KnownScriptDevices().find(words[1]);
        if (device == KnownScriptDevices().end()) {
            error = where + "unknown device \"" + words[1] + "\"";
            return std::nullopt;
        }
        words.erase(words.begin(), words.begin() + 2);
        std::string problem;
        auto action = device->second.parse(words, problem);
        if (!action) {
            error = where + problem;
            return std::nullopt;
        }
        script.events.push_back({*call, std::move(*action)});
    }
    // Stable, so lines of one call keep file order: lines "5 a", "2 b", "5 c" become 2 b, 5 a, 5
    // c.
    std::stable_sort(script.events.begin(), script.events.end(),
                     [](const Event& a, const Event& b) { return a.call < b.call; });
    return script;
}

std::optional<InputScript> InputScript::Load(const std::filesystem::path& path,
                                             std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the input script " + path.string();
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto script = Parse(text.str(), error);
    if (!script) error = path.string() + ": " + error;
    return script;
}

// Runs every event whose call is at or below `call` and moves the cursor past it, so events of a
// skipped call run late rather than never, none runs twice, and events past the last rendered call
// never run.
void InputScript::ApplyRenderCall(std::uint32_t call) {
    while (next < events.size() && events[next].call <= call) events[next++].action();
}

SimulatedFrameClock::SimulatedFrameClock(double framesPerSecond)
    : periodMs(1000.0 / framesPerSecond) {}

void SimulatedFrameClock::BeginRenderCall(std::uint32_t call) {
    // Rounds the absolute time of the call instead of adding rounded periods, so errors do not add
    // up: at 60 fps calls 1, 2 and 3 land on 17, 33 and 50 ms. Call 0 or a repeated call moves
    // nothing, and the clock never goes back.
    const auto target = static_cast<std::uint64_t>(std::llround(call * periodMs));
    if (target <= advancedMs) return;
    devices::AdvanceMs(target - advancedMs);
    advancedMs = target;
}

}  // namespace ffglhost
