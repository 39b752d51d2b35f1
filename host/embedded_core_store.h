#pragma once

#include <filesystem>

// The folder holding the module's embedded cores (written there at the first call of the process),
// or an empty path when there is none.
std::filesystem::path ExtractEmbeddedCores();
