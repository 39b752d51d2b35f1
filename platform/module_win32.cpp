#include <windows.h>

#include "platform/module.h"

namespace platform {

namespace {
thread_local DWORD lastError = 0;
}

ModuleHandle OpenModule(const std::filesystem::path& path) noexcept {
    // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR takes only a fully qualified path with backslashes.
    std::filesystem::path full;
    try {
        std::error_code error;
        full = std::filesystem::absolute(path, error);
        if (error || path.empty()) {
            lastError = ERROR_BAD_PATHNAME;
            return nullptr;
        }
        full.make_preferred();
    } catch (...) {
        lastError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    // The core's own folder is searched for its dependencies; the current folder is not.
    HMODULE module = LoadLibraryExW(
        full.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (module == nullptr) lastError = GetLastError();
    return reinterpret_cast<ModuleHandle>(module);
}

void* FindSymbol(ModuleHandle module, const char* name) noexcept {
    if (module == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void CloseModule(ModuleHandle module) noexcept {
    if (module != nullptr) FreeLibrary(static_cast<HMODULE>(module));
}

std::string LastModuleError() { return "error " + std::to_string(lastError); }

}  // namespace platform
