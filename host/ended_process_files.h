#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace host {

// The id of the process that wrote a file of this name (UTF-8), or nothing for a name not ours.
using FileOwner = std::function<std::optional<std::uint64_t>(const std::string& name)>;

// Removes the regular files directly in `folder` that `owner` names a process for, when that
// process is not this one and no longer runs: what a process that was killed or crashed left.
void RemoveFilesOfEndedProcesses(const std::filesystem::path& folder,
                                 const FileOwner& owner) noexcept;

}  // namespace host
