#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ffglhost {

// Writes RGBA rows (top to bottom) as an 8-bit RGBA PNG; false with a message on failure.
bool WritePng(const std::string& path, std::uint32_t width, std::uint32_t height,
              const std::vector<std::uint8_t>& rgba, std::string& error);

}  // namespace ffglhost
