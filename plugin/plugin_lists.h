#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plugin {

// Process-wide read-only lists, built once on first use.
const std::vector<std::string>& GetRomExtensions();
std::vector<std::string> GetCoreExtensions();
// PadButton indices in the order of pad learn passes, "Map Pad" elements and the pad map texts.
const std::vector<std::int32_t>& GetPadLearnOrder();
// GameKey indices in the order of key and MIDI learn passes, their "Map" elements and texts.
const std::vector<std::int32_t>& GetKeyLearnOrder();

}  // namespace plugin
