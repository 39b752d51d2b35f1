#pragma once

// The harness's input script: device events, each at a render-call number, applied to the
// simulated devices that the plugin reads in the same process. Each line reads
//   CALL DEVICE ARGUMENTS...
// CALL is the 0-based number of the render call before which the event happens; DEVICE picks
// the group of verbs ("xbox", "joy"); '#' starts a comment. Events of one call apply in file
// order, and lines need not be sorted.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ffglhost {

using ScriptAction = std::function<void()>;

// Parses the words after CALL DEVICE; the action, or nothing with `error` set.
using ScriptDeviceParser = std::function<std::optional<ScriptAction>(
    const std::vector<std::string>& words, std::string& error)>;

struct ScriptDevice {
    ScriptDeviceParser parse;
    std::string help;  // lines for --help, each ending in a line break
};

using ScriptDevices = std::map<std::string, ScriptDevice>;

// Each group of devices adds its words here (pad_script.cpp: "xbox" and "joy").
void AddPadScriptDevices(ScriptDevices& devices);

// Every device word a script knows.
const ScriptDevices& KnownScriptDevices();
// The format and every device's lines, for --help.
std::string InputScriptHelp();

class InputScript {
  public:
    static std::optional<InputScript> Parse(std::string_view text, std::string& error);
    static std::optional<InputScript> Load(const std::filesystem::path& path, std::string& error);

    // Applies the events of render call `call`; calls come in rising order.
    void ApplyRenderCall(std::uint32_t call);
    std::size_t EventCount() const noexcept { return events.size(); }

  private:
    struct Event {
        std::uint32_t call;
        ScriptAction action;
    };
    std::vector<Event> events;  // sorted by call, file order within one
    std::size_t next = 0;
};

// The simulated devices' clock, moved by one frame period at every render call, so that their
// waits and periods follow the host's frames rather than the wall clock.
class SimulatedFrameClock {
  public:
    explicit SimulatedFrameClock(double framesPerSecond);
    // Moves the clock to `call` frame periods after render call 0.
    void BeginRenderCall(std::uint32_t call);

  private:
    double periodMs;
    std::uint64_t advancedMs = 0;
};

}  // namespace ffglhost
