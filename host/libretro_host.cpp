#include "host/libretro_host.h"

#include <system_error>

thread_local constinit LibretroHost* currentHost = nullptr;

void SetCurrentHost(LibretroHost* host) noexcept { currentHost = host; }

namespace {

struct EntryPoint {
    const char* name;
    bool required;
};

constexpr EntryPoint kCoreEntryPoints[] = {
    {"retro_init", true},
    {"retro_deinit", true},
    {"retro_api_version", true},
    {"retro_get_system_info", true},
    {"retro_get_system_av_info", true},
    {"retro_set_environment", true},
    {"retro_set_video_refresh", true},
    {"retro_set_audio_sample", true},
    {"retro_set_audio_sample_batch", true},
    {"retro_set_input_poll", true},
    {"retro_set_input_state", true},
    {"retro_reset", true},
    {"retro_run", true},
    {"retro_load_game", true},
    {"retro_unload_game", true},
    {"retro_get_memory_data", true},
    {"retro_get_memory_size", true},
    {"retro_serialize_size", false},
    {"retro_serialize", false},
    {"retro_unserialize", false},
};

template <typename Function>
void Store(Function& field, void* symbol) noexcept {
    field = reinterpret_cast<Function>(symbol);
}

bool IsPrivateCopy(const std::filesystem::path& loaded, const std::string& chosen) {
    const std::u8string name = loaded.filename().u8string();
    const std::u8string prefix(reinterpret_cast<const char8_t*>(kTempCorePrefix));
    const std::u8string text = loaded.u8string();
    return name.starts_with(prefix) && std::string(text.begin(), text.end()) != chosen;
}

}  // namespace

LibretroHost::~LibretroHost() {
    Unload();
    if (currentHost == this) currentHost = nullptr;
}

bool LibretroHost::BindCoreSymbols() noexcept {
    void* symbols[std::size(kCoreEntryPoints)] = {};
    for (std::size_t i = 0; i < std::size(kCoreEntryPoints); ++i) {
        symbols[i] = platform::FindSymbol(module, kCoreEntryPoints[i].name);
        if (symbols[i] == nullptr && kCoreEntryPoints[i].required) return false;
    }
    std::size_t i = 0;
    Store(retroInit, symbols[i++]);
    Store(retroDeinit, symbols[i++]);
    Store(retroApiVersion, symbols[i++]);
    Store(retroGetSystemInfo, symbols[i++]);
    Store(retroGetSystemAvInfo, symbols[i++]);
    Store(retroSetEnvironment, symbols[i++]);
    Store(retroSetVideoRefresh, symbols[i++]);
    Store(retroSetAudioSample, symbols[i++]);
    Store(retroSetAudioSampleBatch, symbols[i++]);
    Store(retroSetInputPoll, symbols[i++]);
    Store(retroSetInputState, symbols[i++]);
    Store(retroReset, symbols[i++]);
    Store(retroRun, symbols[i++]);
    Store(retroLoadGame, symbols[i++]);
    Store(retroUnloadGame, symbols[i++]);
    Store(retroGetMemoryData, symbols[i++]);
    Store(retroGetMemorySize, symbols[i++]);
    Store(retroSerializeSize, symbols[i++]);
    Store(retroSerialize, symbols[i++]);
    Store(retroUnserialize, symbols[i++]);
    Store(retroSetControllerPortDevice,
          platform::FindSymbol(module, "retro_set_controller_port_device"));
    return true;
}

void LibretroHost::Unload() noexcept {
    if (module != nullptr) {
        currentHost = this;
        try {
            if (gameLoaded) {
                SaveSramIfChanged();
                retroUnloadGame();
            }
            if (initialised) retroDeinit();
        } catch (...) {
        }
        platform::CloseModule(module);
    }
    module = nullptr;
    initialised = false;
    gameLoaded = false;
    romData.clear();
    variables.clear();
    std::vector<std::uint8_t>().swap(frameBuffer);
    frameWidth = 0;
    frameHeight = 0;
    framePitch = 0;
    frameReady = false;
    std::error_code error;
    if (!tempRomPath.empty()) {
        std::filesystem::remove(tempRomPath, error);
        tempRomPath.clear();
    }
    if (!loadedCorePath.empty()) {
        try {
            if (IsPrivateCopy(loadedCorePath, chosenCorePath))
                std::filesystem::remove(loadedCorePath, error);
        } catch (...) {
        }
        loadedCorePath.clear();
    }
    // The module is gone; callbacks on this thread must not find this instance any more.
    if (currentHost == this) currentHost = nullptr;
}

void LibretroHost::RunFrame() noexcept {
    if (!gameLoaded) return;
    currentHost = this;
    try {
        retroRun();
    } catch (...) {
    }
}

void LibretroHost::Reset() noexcept {
    if (!gameLoaded) return;
    currentHost = this;
    try {
        retroReset();
    } catch (...) {
    }
}

void LibretroHost::SetPortButtons(unsigned port, std::uint32_t bits) noexcept {
    if (port > 1) return;
    portButtons[port] = static_cast<std::uint16_t>(bits & 0xFFFFu);
}

void LibretroHost::SetPortAxes(unsigned port, std::int16_t leftX, std::int16_t leftY,
                               std::int16_t rightX, std::int16_t rightY) noexcept {
    if (port > 1) return;
    portAxes[port][0][0] = leftX;
    portAxes[port][0][1] = leftY;
    portAxes[port][1][0] = rightX;
    portAxes[port][1][1] = rightY;
}

void LibretroHost::SetExtraButton(unsigned id, bool pressed) noexcept {
    if (id > 15) return;
    const auto bit = static_cast<std::uint16_t>(1u << id);
    extraButtons =
        static_cast<std::uint16_t>(pressed ? (extraButtons | bit) : (extraButtons & ~bit));
}

float LibretroHost::GetDisplayAspect() const noexcept {
    if (avInfo.geometry.aspect_ratio > 0.0f) return avInfo.geometry.aspect_ratio;
    if (avInfo.geometry.base_height != 0)
        return static_cast<float>(avInfo.geometry.base_width) /
               static_cast<float>(avInfo.geometry.base_height);
    return kDefaultAspect;
}

bool LibretroHost::HasSram() noexcept {
    if (!gameLoaded) return false;
    currentHost = this;
    try {
        if (retroGetMemorySize(RETRO_MEMORY_SAVE_RAM) == 0) return false;
        return retroGetMemoryData(RETRO_MEMORY_SAVE_RAM) != nullptr;
    } catch (...) {
        return false;
    }
}
