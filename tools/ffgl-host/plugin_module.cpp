/*
 * Wraps a plugin's plugMain and optional SetLogCallback exports, taken either from a module opened
 * by path or from function pointers passed in, and gathers the plugin's log lines in one
 * process-wide buffer. Load resolves both symbols and keeps the open module only once plugMain is
 * found. Call forwards straight to plugMain. EnableLogging hands the plugin CollectLogLine, which
 * appends under logMutex and may echo to stdout. TakeLogLines drains that buffer, and the
 * destructor withdraws the callback.
 */
#include "plugin_module.h"

#include <cstdio>
#include <mutex>

#include "platform/module.h"

namespace ffglhost {

namespace {

std::mutex logMutex;
std::vector<std::string> logLines;
bool echoLines = false;

void FFGLHOST_CALL CollectLogLine(const char* text) {
    // The plugin calls this through a C function pointer, so no exception may escape; a line that
    // fails to allocate is dropped.
    try {
        const std::lock_guard lock(logMutex);
        // A null text is kept as an empty line, so the count of lines still matches the count of
        // calls.
        logLines.emplace_back(text != nullptr ? text : "");
        if (echoLines) std::printf("%s\n", logLines.back().c_str());
    } catch (...) {
    }
}

}  // namespace

std::unique_ptr<PluginModule> PluginModule::Load(const std::string& path, std::string& error) {
    platform::Module loaded(platform::OpenModule(path));
    if (!loaded) {
        error = "cannot load plugin module \"" + path + "\": " + platform::LastModuleError();
        return nullptr;
    }
    std::unique_ptr<PluginModule> module(new PluginModule());
    module->plugMain = reinterpret_cast<ffabi::PlugMainFn>(loaded.Symbol("plugMain"));
    module->setLogCallback =
        reinterpret_cast<ffabi::SetLogCallbackFn>(loaded.Symbol("SetLogCallback"));
    if (module->plugMain == nullptr) {
        error = "plugin module \"" + path + "\" exports no plugMain";
        return nullptr;
    }
    // The handle is moved only after the plugMain check; on the earlier returns `loaded` is
    // destroyed with the function.
    module->handle = std::move(loaded);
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
    // The body runs before the handle member is destroyed, so the plugin's code is still loaded
    // when its sink is cleared.
    if (setLogCallback != nullptr) setLogCallback(nullptr);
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
    // Swapping leaves the shared buffer empty, so each line is handed out once.
    taken.swap(logLines);
    return taken;
}

void EchoLogLines(bool echo) {
    const std::lock_guard lock(logMutex);
    echoLines = echo;
}

}  // namespace ffglhost
