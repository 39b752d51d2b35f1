#include <dlfcn.h>

#include "platform/module.h"

namespace platform {

namespace {
thread_local std::string lastError;

// Under the sanitizers a module stays mapped after its last close, so leak reports can still name
// the library that leaked (cores leak a little per load) and the thread sanitizer's exit handlers
// never call into an unmapped plugin.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)  // GCC
constexpr int kExtraOpenFlags = RTLD_NODELETE;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)  // clang
constexpr int kExtraOpenFlags = RTLD_NODELETE;
#else
constexpr int kExtraOpenFlags = 0;
#endif
#else
constexpr int kExtraOpenFlags = 0;
#endif
}  // namespace

ModuleHandle OpenModule(const std::filesystem::path& path) noexcept {
    ModuleHandle handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | kExtraOpenFlags);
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
