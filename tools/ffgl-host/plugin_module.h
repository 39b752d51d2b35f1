#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ffgl_abi.h"
#include "platform/module.h"

namespace ffglhost {

// A plugin module seen through its two exports: loaded from a file, or linked into this process.
class PluginModule {
  public:
    // Null with a message in error for a bad path or a missing plugMain.
    static std::unique_ptr<PluginModule> Load(const std::string& path, std::string& error);
    // For plugins linked into the process (pass reinterpret_cast pointers to their exports).
    static std::unique_ptr<PluginModule> FromFunctions(ffabi::PlugMainFn plugMain,
                                                       ffabi::SetLogCallbackFn setLogCallback);
    // The same for the exports as the kit declares them: FromLinked(&plugMain, &SetLogCallback).
    template <typename PlugMain, typename SetLog>
    static std::unique_ptr<PluginModule> FromLinked(PlugMain* plugMain, SetLog* setLogCallback) {
        using Generic = void (*)();
        return FromFunctions(
            reinterpret_cast<ffabi::PlugMainFn>(reinterpret_cast<Generic>(plugMain)),
            reinterpret_cast<ffabi::SetLogCallbackFn>(reinterpret_cast<Generic>(setLogCallback)));
    }
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    ffabi::Mixed Call(std::uint32_t code, ffabi::Mixed input, void* instance) const;
    bool HasLogCallback() const noexcept { return setLogCallback != nullptr; }
    // Registers the process-wide collecting sink (or null to stop logging).
    void EnableLogging(bool enabled) const;

  private:
    PluginModule() = default;

    platform::Module handle;  // empty for a linked plugin
    ffabi::PlugMainFn plugMain = nullptr;
    ffabi::SetLogCallbackFn setLogCallback = nullptr;
};

// Lines the modules sent through their log callback, in arrival order, process-wide.
std::vector<std::string> TakeLogLines();
// Also print each line to stdout as it arrives.
void EchoLogLines(bool echo);

}  // namespace ffglhost
