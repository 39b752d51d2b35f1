/*
 * Finds the application-data folder from XDG_DATA_HOME, then from HOME; a variable that is set but
 * empty counts as unset.
 */
#include <cstdlib>

#include "platform/app_data.h"

namespace platform {

std::filesystem::path ApplicationDataFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome) return std::filesystem::path(dataHome);
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".local" / "share";
    return {};
}

}  // namespace platform
