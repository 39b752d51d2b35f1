#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The first candidate core whose extension list holds `extension` (lower case, no dot), or an empty path.
// `extension` empty only gathers the list; `joinedList`, when given, receives "|" + each candidate's list.
std::filesystem::path FindCoreForExtension(const std::filesystem::path& userCore,
                                           std::string_view extension, std::string* joinedList);
bool ExtensionInList(std::string_view extension, std::string_view list);
void ScanCoreFolder(const std::filesystem::path& folder,
                    std::vector<std::filesystem::path>& candidates);
void DestroyCoreInfoCache();
