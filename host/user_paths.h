#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/module.h"

// A host text as a path: UTF-8 first, else the narrow code page, whichever names an existing entry.
std::filesystem::path ResolveUserPath(std::string_view text);
// The file name's extension without its dot, ASCII lower-cased; empty when there is none.
std::string LowerExtension(const std::filesystem::path& path);
// The whole file; false (bytes untouched) when it cannot be read completely.
bool ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes);
platform::ModuleHandle LoadCoreModule(const std::filesystem::path& path);
