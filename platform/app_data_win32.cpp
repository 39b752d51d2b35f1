/*
 * Takes the application-data folder from the wide APPDATA variable, and answers an empty path when
 * it is unset or empty.
 */
#include <cstdlib>

#include "platform/app_data.h"

namespace platform {

std::filesystem::path ApplicationDataFolder() {
    const wchar_t* appData = _wgetenv(L"APPDATA");
    if (appData && *appData) return std::filesystem::path(appData);
    return {};
}

}  // namespace platform
