#include <windows.h>

#include "platform/module.h"

namespace platform {

namespace {
thread_local DWORD lastError = 0;
}

ModuleHandle OpenModule(const std::filesystem::path& path) noexcept {
    // The core's own folder is searched for its dependencies; the current folder is not.
    HMODULE module = LoadLibraryExW(
        path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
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
