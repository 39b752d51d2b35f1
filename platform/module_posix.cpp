#include <dlfcn.h>

#include "platform/module.h"

namespace platform {

namespace {
thread_local std::string lastError;
}

ModuleHandle OpenModule(const std::filesystem::path& path) noexcept {
    ModuleHandle handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = dlerror();
        try {
            lastError = text != nullptr ? text : "";
        } catch (...) {
        }
    }
    return handle;
}

void* FindSymbol(ModuleHandle module, const char* name) noexcept {
    return module != nullptr ? dlsym(module, name) : nullptr;
}

void CloseModule(ModuleHandle module) noexcept {
    if (module != nullptr) dlclose(module);
}

std::string LastModuleError() { return lastError; }

}  // namespace platform
