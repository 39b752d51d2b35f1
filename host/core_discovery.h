#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The first candidate core whose extension list holds `extension` (lower case, no dot), or an empty
// path. `extension` empty only gathers the list; `joinedList`, when given, receives "|" + each
// candidate's list.
std::filesystem::path FindCoreForExtension(const std::filesystem::path& userCore,
                                           std::string_view extension,
                                           std::string* joinedList) noexcept;
bool ExtensionInList(std::string_view extension, std::string_view list) noexcept;
// Appends the folder's core libraries (dll, dylib or so, "_libretro" in the name) in path order,
// skipping any that is the same file as a candidate already listed.
void ScanCoreFolder(const std::filesystem::path& folder,
                    std::vector<std::filesystem::path>& candidates) noexcept;
void DestroyCoreInfoCache() noexcept;

}  // namespace host
