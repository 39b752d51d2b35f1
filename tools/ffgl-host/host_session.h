#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ffgl_abi.h"
#include "gl_context.h"
#include "plugin_module.h"

namespace ffglhost {

struct PluginDescription {
    std::uint32_t apiMajor = 0;
    std::uint32_t apiMinor = 0;
    std::string uniqueId;  // up to 4 characters
    std::string name;      // up to 16 characters
    std::uint32_t type = 0;
    std::uint32_t pluginMajor = 0;
    std::uint32_t pluginMinor = 0;
    std::string description;
    std::string about;
};

struct ParamElement {
    std::string name;
    float value = 0.0f;
};

struct ParamDescription {
    unsigned index = 0;
    std::string name;
    std::uint32_t type = 0;
    float defaultValue = 0.0f;  // for all but text and file parameters
    std::string defaultText;    // for text and file parameters
    float min = 0.0f;
    float max = 1.0f;
    bool visible = true;
    std::uint32_t usage = 0;
    std::string group;
    std::vector<ParamElement> elements;
    std::vector<unsigned> separators;
    std::vector<std::string> extensions;

    bool CarriesText() const noexcept {
        return type == ffabi::kTypeText || type == ffabi::kTypeFile;
    }
};

struct Thumbnail {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBBAA, rows top to bottom
};

using InstanceId = void*;

// Drives one plugin module the way an FFGL host does. Instance calls need the GL context
// current; a session still holding instances deinstantiates them on destruction, so destroy
// it before its context.
class HostSession {
  public:
    explicit HostSession(const PluginModule& module);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Raw calls.
    ffabi::Mixed Call(std::uint32_t code, ffabi::Mixed input, InstanceId instance = nullptr) const;
    std::uint32_t CallValue(std::uint32_t code, std::uint32_t value,
                            InstanceId instance = nullptr) const;
    ffabi::Mixed CallPointer(std::uint32_t code, void* pointer,
                             InstanceId instance = nullptr) const;
    static bool IsFailPointer(const void* pointer) noexcept;

    // Class level.
    bool Initialise();
    bool Deinitialise();
    std::optional<PluginDescription> Describe() const;
    std::optional<Thumbnail> GetThumbnail() const;
    std::uint32_t Caps(std::uint32_t cap) const;
    std::vector<ParamDescription> Parameters() const;
    std::optional<unsigned> FindParameter(std::string_view name) const;

    // Instance level.
    InstanceId Instantiate(std::uint32_t width, std::uint32_t height);
    bool Deinstantiate(InstanceId instance);
    bool Connect(InstanceId instance);
    bool Disconnect(InstanceId instance);
    bool SetFloat(InstanceId instance, unsigned index, float value);
    bool SetText(InstanceId instance, unsigned index, const char* text);
    // value: an option's element name, a number, or (text and file parameters) the text.
    bool SetByName(InstanceId instance, std::string_view name, std::string_view value,
                   std::string& error);
    std::optional<float> GetFloat(InstanceId instance, unsigned index) const;
    std::optional<std::string> GetText(InstanceId instance, unsigned index) const;
    std::optional<std::string> Display(InstanceId instance, unsigned index) const;
    std::string DisplayName(InstanceId instance, unsigned index) const;
    std::optional<bool> Visible(InstanceId instance, unsigned index) const;
    std::vector<ParamElement> Elements(InstanceId instance, unsigned index) const;
    std::vector<ffabi::ParamEvent> CollectEvents(InstanceId instance);
    bool Resize(InstanceId instance, std::uint32_t width, std::uint32_t height);
    bool SetTime(InstanceId instance, double seconds);
    // Binds the context's framebuffer, sets its viewport and renders; the plugin's result.
    std::uint32_t ProcessFrame(InstanceId instance, GlContext& context);

  private:
    const ParamDescription* Find(std::string_view name) const;

    const PluginModule& module;
    bool initialised = false;
    std::vector<InstanceId> instances;
    mutable std::vector<ParamDescription> declared;
    mutable bool declaredRead = false;
};

}  // namespace ffglhost
