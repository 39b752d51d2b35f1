#pragma once

#include <filesystem>

// The "Saves" folder under the application data folder ("Corvinthal"), created with its parents;
// the temporary folder stands in when there is no application data folder.
std::filesystem::path GetSavesDirectory();
