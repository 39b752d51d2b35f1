#pragma once

#include <filesystem>

namespace platform {

// The user's application-data folder: %APPDATA% on Windows; $XDG_DATA_HOME, else
// $HOME/.local/share elsewhere. Empty when the environment names none.
std::filesystem::path ApplicationDataFolder();

}  // namespace platform
