#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/module.h"

namespace host {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view text) noexcept;
// A host text as a path: UTF-8 first, else the narrow code page, whichever names an existing entry.
std::filesystem::path ResolveUserPath(std::string_view text);
// The file name's extension without its dot, ASCII lower-cased; empty when there is none.
std::string LowerExtension(const std::filesystem::path& path);
// NES and SNES games and their states are a few MiB; nothing larger is read or inflated.
inline constexpr std::uint64_t kMaxGameDataSize = 64u << 20;

// The whole regular file; false (bytes untouched) when it is anything else, larger than `maxSize`,
// or cannot be read completely.
bool ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                   std::uint64_t maxSize = UINT64_MAX);
// Null for anything but a regular file, which is never opened as a module.
platform::ModuleHandle LoadCoreModule(const std::filesystem::path& path);

}  // namespace host
