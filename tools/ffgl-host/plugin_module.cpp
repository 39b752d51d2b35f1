#include "plugin_module.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

// Under the sanitizers a module stays mapped after its close, so leak reports can name it.
#if defined(__SANITIZE_ADDRESS__)  // GCC
constexpr int kExtraOpenFlags = RTLD_NODELETE;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)  // clang
constexpr int kExtraOpenFlags = RTLD_NODELETE;
#else
constexpr int kExtraOpenFlags = 0;
#endif
#else
constexpr int kExtraOpenFlags = 0;
#endif

namespace ffglhost {

namespace {

std::mutex logMutex;
std::vector<std::string> logLines;
bool echoLines = false;

void FFGLHOST_CALL CollectLogLine(const char* text) {
    try {
        const std::lock_guard lock(logMutex);
        logLines.emplace_back(text != nullptr ? text : "");
        if (echoLines) std::printf("%s\n", logLines.back().c_str());
    } catch (...) {
    }
}

}  // namespace

std::unique_ptr<PluginModule> PluginModule::Load(const std::string& path, std::string& error) {
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | kExtraOpenFlags);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = "cannot load plugin module \"" + path + "\": " + (reason != nullptr ? reason : "");
        return nullptr;
    }
    std::unique_ptr<PluginModule> module(new PluginModule());
    module->handle = handle;
    module->plugMain = reinterpret_cast<ffabi::PlugMainFn>(dlsym(handle, "plugMain"));
    module->setLogCallback =
        reinterpret_cast<ffabi::SetLogCallbackFn>(dlsym(handle, "SetLogCallback"));
    if (module->plugMain == nullptr) {
        error = "plugin module \"" + path + "\" exports no plugMain";
        return nullptr;
    }
    return module;
}

std::unique_ptr<PluginModule> PluginModule::FromFunctions(ffabi::PlugMainFn plugMain,
                                                          ffabi::SetLogCallbackFn setLogCallback) {
    std::unique_ptr<PluginModule> module(new PluginModule());
    module->plugMain = plugMain;
    module->setLogCallback = setLogCallback;
    return module;
}

PluginModule::~PluginModule() {
    if (setLogCallback != nullptr) setLogCallback(nullptr);
    if (handle != nullptr) dlclose(handle);
}

ffabi::Mixed PluginModule::Call(std::uint32_t code, ffabi::Mixed input, void* instance) const {
    return plugMain(code, input, instance);
}

void PluginModule::EnableLogging(bool enabled) const {
    if (setLogCallback != nullptr) setLogCallback(enabled ? CollectLogLine : nullptr);
}

std::vector<std::string> TakeLogLines() {
    const std::lock_guard lock(logMutex);
    std::vector<std::string> taken;
    taken.swap(logLines);
    return taken;
}

void EchoLogLines(bool echo) {
    const std::lock_guard lock(logMutex);
    echoLines = echo;
}

}  // namespace ffglhost
