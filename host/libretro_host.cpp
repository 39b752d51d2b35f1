/*
 * Holds the per-thread current host that the callbacks use, binds a loaded core's entry points
 * through a table, and tears a session down. Each call into the core first makes this host
 * current, because the core reaches back only through free callbacks. Unload then clears the
 * current host so that no callback finds a host whose module is closed. Exceptions thrown during
 * core calls are caught.
 */
#include "host/libretro_host.h"

#include <system_error>

#include "platform/files.h"

namespace host {

namespace {

// thread_local, so hosts driven on different threads each see their own; constinit makes it null
// before any dynamic initialisation.
thread_local constinit LibretroHost* currentHost = nullptr;

// A loaded path counts as a private copy only when its file name has the copy prefix and it is not
// the chosen core itself, so a user's core that happens to carry the prefix is never removed.
bool IsPrivateCopy(const std::filesystem::path& loaded, const std::string& chosen) {
    return platform::PathToUtf8(loaded.filename()).starts_with(kTempCorePrefix) &&
           platform::PathToUtf8(loaded) != chosen;
}

}  // namespace

LibretroHost* CurrentHost() noexcept { return currentHost; }

void SetCurrentHost(LibretroHost* host) noexcept { currentHost = host; }

void LibretroHost::MakeCurrent() noexcept { currentHost = this; }

// The last four entries are optional; their slots are bound to null when the core lacks them.
const LibretroHost::EntryPoint LibretroHost::kCoreEntryPoints[] = {
    {"retro_init", BindSlot<&LibretroHost::retroInit>, true},
    {"retro_deinit", BindSlot<&LibretroHost::retroDeinit>, true},
    {"retro_api_version", BindSlot<&LibretroHost::retroApiVersion>, true},
    {"retro_get_system_info", BindSlot<&LibretroHost::retroGetSystemInfo>, true},
    {"retro_get_system_av_info", BindSlot<&LibretroHost::retroGetSystemAvInfo>, true},
    {"retro_set_environment", BindSlot<&LibretroHost::retroSetEnvironment>, true},
    {"retro_set_video_refresh", BindSlot<&LibretroHost::retroSetVideoRefresh>, true},
    {"retro_set_audio_sample", BindSlot<&LibretroHost::retroSetAudioSample>, true},
    {"retro_set_audio_sample_batch", BindSlot<&LibretroHost::retroSetAudioSampleBatch>, true},
    {"retro_set_input_poll", BindSlot<&LibretroHost::retroSetInputPoll>, true},
    {"retro_set_input_state", BindSlot<&LibretroHost::retroSetInputState>, true},
    {"retro_reset", BindSlot<&LibretroHost::retroReset>, true},
    {"retro_run", BindSlot<&LibretroHost::retroRun>, true},
    {"retro_load_game", BindSlot<&LibretroHost::retroLoadGame>, true},
    {"retro_unload_game", BindSlot<&LibretroHost::retroUnloadGame>, true},
    {"retro_get_memory_data", BindSlot<&LibretroHost::retroGetMemoryData>, true},
    {"retro_get_memory_size", BindSlot<&LibretroHost::retroGetMemorySize>, true},
    {"retro_serialize_size", BindSlot<&LibretroHost::retroSerializeSize>, false},
    {"retro_serialize", BindSlot<&LibretroHost::retroSerialize>, false},
    {"retro_unserialize", BindSlot<&LibretroHost::retroUnserialize>, false},
    {"retro_set_controller_port_device", BindSlot<&LibretroHost::retroSetControllerPortDevice>,
     false},
};

LibretroHost::~LibretroHost() {
    Unload();
    if (currentHost == this) currentHost = nullptr;
}

bool LibretroHost::BindCoreSymbols() noexcept {
    // Nothing is bound unless every required entry point is there.
    void* symbols[std::size(kCoreEntryPoints)] = {};
    for (std::size_t i = 0; i < std::size(kCoreEntryPoints); ++i) {
        symbols[i] = module.Symbol(kCoreEntryPoints[i].name);
        // A missing required symbol returns before any slot is written.
        if (symbols[i] == nullptr && kCoreEntryPoints[i].required) return false;
    }
    // Optional entries bind null when absent, which is why LoadGame checks
    // retroSetControllerPortDevice before calling it.
    for (std::size_t i = 0; i < std::size(kCoreEntryPoints); ++i)
        kCoreEntryPoints[i].bind(*this, symbols[i]);
    return true;
}

// Works at any stage of a failed load: the game is unloaded only if retro_load_game succeeded,
// deinit runs only if retro_init ran, and the battery RAM is saved before the game goes.
void LibretroHost::Unload() noexcept {
    if (module) {
        // The core's unload and deinit may call back, so this host is made current first.
        currentHost = this;
        try {
            if (gameLoaded) {
                SaveSramIfChanged();
                retroUnloadGame();
            }
            if (initialised) retroDeinit();
        } catch (...) {
        }
    }
    module.Close();
    initialised = false;
    gameLoaded = false;
    romData.clear();
    variables.clear();
    // Swapping with an empty vector releases the buffer's memory, which clear alone would keep.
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
            // Removal errors land in `error` and are ignored; a copy that cannot be deleted is
            // left for the leftover sweep of a later process.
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
    // Only the 16 joypad button bits are kept; higher bits of `bits` are dropped.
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
    // For id 3 the bit is 0x0008: pressing sets it and releasing clears it, leaving the other
    // extra buttons as they are.
    const auto bit = static_cast<std::uint16_t>(1u << id);
    extraButtons =
        static_cast<std::uint16_t>(pressed ? (extraButtons | bit) : (extraButtons & ~bit));
}

float LibretroHost::GetDisplayAspect() const noexcept {
    // Uses the core's aspect ratio when it is positive, otherwise base width over base height (256
    // x 224 gives about 1.14), otherwise 4:3.
    if (avInfo.geometry.aspect_ratio > 0.0f) return avInfo.geometry.aspect_ratio;
    if (avInfo.geometry.base_height != 0)
        return static_cast<float>(avInfo.geometry.base_width) /
               static_cast<float>(avInfo.geometry.base_height);
    return kDefaultAspect;
}

// Reports a battery save only when the core gives both a non-zero size and a data pointer for save
// RAM.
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

}  // namespace host
