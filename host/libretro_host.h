/*
 * Declares LibretroHost, one libretro frontend per plugin instance, and the free callbacks handed
 * to every core. LoadGame fills the entry-point pointers from kCoreEntryPoints and sets up the
 * state the callbacks read. RunFrame then drives the core, which reports video, audio and input
 * through the callbacks into the public frame, audio and input fields. The callbacks reach their
 * host only through CurrentHost, so each call into the core is preceded by making the host
 * current.
 */
#pragma once

#include <libretro.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/module.h"

// Befriended by LibretroHost so that it can reach the private state.
class LibretroHostTestAccess;

namespace audio {
class AudioOutput;
}

namespace host {

// Temporary core copies and ROMs have names that begin with these. The ROM prefix extends the core
// prefix, and the leftover sweep relies on that when it strips "rom_".
inline constexpr const char* kTempCorePrefix = "tessaramund_";
inline constexpr const char* kTempRomPrefix = "tessaramund_rom_";
inline constexpr float kDefaultAspect = 4.0f / 3.0f;

// The per-instance libretro frontend: at most one core module and one game at a time.
// Everything runs on the thread that calls the plugin.
class LibretroHost {
  public:
    LibretroHost() = default;
    ~LibretroHost();
    LibretroHost(const LibretroHost&) = delete;
    LibretroHost& operator=(const LibretroHost&) = delete;

    bool LoadGame(const std::string& coreText, const std::string& romText,
                  std::string& message) noexcept;
    void Unload() noexcept;
    void RunFrame() noexcept;
    void Reset() noexcept;
    void SetPortButtons(unsigned port, std::uint32_t bits) noexcept;
    void SetPortAxes(unsigned port, std::int16_t leftX, std::int16_t leftY, std::int16_t rightX,
                     std::int16_t rightY) noexcept;
    void SetExtraButton(unsigned id, bool pressed) noexcept;
    float GetDisplayAspect() const noexcept;
    bool HasSram() noexcept;

    // Battery saves and save states (host/saves.cpp).
    void SramAutosaveTick();
    bool SaveState(std::string& message);
    bool LoadState(std::string& message);

    // The last frame the core drew, copied as-is with framePitch bytes per row; frameReady is set
    // on each copy and is cleared only by Unload.
    std::vector<std::uint8_t> frameBuffer;
    std::uint32_t frameWidth = 0;
    std::uint32_t frameHeight = 0;
    std::uint64_t framePitch = 0;
    bool frameReady = false;
    // Not owned by the host; the audio callbacks drop samples while it is null.
    audio::AudioOutput* audio = nullptr;
    bool gameLoaded = false;
    // The retro_pixel_format value accepted from the core, 0 to 2, which describes the layout of
    // frameBuffer.
    std::int32_t pixelFormat = 0;
    retro_system_av_info avInfo{};

  private:
    friend class ::LibretroHostTestAccess;
    friend bool EnvironmentCallback(unsigned cmd, void* data) noexcept;
    friend std::int16_t InputStateCallback(unsigned port, unsigned device, unsigned index,
                                           unsigned id) noexcept;

    // One row of the binding table: the symbol's name, the BindSlot that stores it into its
    // member, and whether binding fails without it.
    struct EntryPoint {
        const char* name;
        void (*bind)(LibretroHost& host, void* symbol) noexcept;
        bool required;
    };
    // Casts the raw symbol to the exact function-pointer type of the member Slot names and stores
    // it, so one table covers members of different types.
    template <auto Slot>
    static void BindSlot(LibretroHost& host, void* symbol) noexcept {
        host.*Slot = reinterpret_cast<std::remove_reference_t<decltype(host.*Slot)>>(symbol);
    }
    static const EntryPoint kCoreEntryPoints[];

    bool LoadGameSteps(const std::string& coreText, const std::string& romText,
                       std::string& message);
    bool BindCoreSymbols() noexcept;
    // Makes this the instance the core's callbacks find on this thread, before calling the core.
    void MakeCurrent() noexcept;
    void LoadSram();
    void SaveSramIfChanged();
    bool HandleEnvironment(unsigned cmd, void* data);
    bool GetVariable(retro_variable* variable) const;
    void SetVariables(const retro_variable* declared);

    // Entry points of the loaded core, all filled in together by BindCoreSymbols.
    decltype(&retro_init) retroInit = nullptr;
    decltype(&retro_deinit) retroDeinit = nullptr;
    decltype(&retro_api_version) retroApiVersion = nullptr;
    decltype(&retro_get_system_info) retroGetSystemInfo = nullptr;
    decltype(&retro_get_system_av_info) retroGetSystemAvInfo = nullptr;
    decltype(&retro_set_environment) retroSetEnvironment = nullptr;
    decltype(&retro_set_video_refresh) retroSetVideoRefresh = nullptr;
    decltype(&retro_set_audio_sample) retroSetAudioSample = nullptr;
    decltype(&retro_set_audio_sample_batch) retroSetAudioSampleBatch = nullptr;
    decltype(&retro_set_input_poll) retroSetInputPoll = nullptr;
    decltype(&retro_set_input_state) retroSetInputState = nullptr;
    decltype(&retro_reset) retroReset = nullptr;
    decltype(&retro_run) retroRun = nullptr;
    decltype(&retro_load_game) retroLoadGame = nullptr;
    decltype(&retro_unload_game) retroUnloadGame = nullptr;
    decltype(&retro_get_memory_data) retroGetMemoryData = nullptr;
    decltype(&retro_get_memory_size) retroGetMemorySize = nullptr;
    decltype(&retro_serialize_size) retroSerializeSize = nullptr;
    decltype(&retro_serialize) retroSerialize = nullptr;
    decltype(&retro_unserialize) retroUnserialize = nullptr;
    // Optional; some cores (Nestopia) read no pad until a joypad is plugged into the port.
    decltype(&retro_set_controller_port_device) retroSetControllerPortDevice = nullptr;

    platform::Module module;
    // The file actually loaded: either a private temporary copy or the chosen core itself.
    std::filesystem::path loadedCorePath;
    std::filesystem::path sramBesideRom;
    std::filesystem::path sramInSaves;
    std::filesystem::path stateBesideRom;
    std::filesystem::path stateInSaves;
    std::vector<std::uint8_t> sramSnapshot;
    std::int64_t lastSramCheck = 0;
    // The battery save on disk could not be read at load: never overwrite it this session.
    bool sramBlocked = false;
    // Its c_str is handed to the core in retro_game_info during the load.
    std::string gamePath;
    // Set only while a zip ROM is written out for a core that needs a path; Unload deletes the
    // file.
    std::filesystem::path tempRomPath;
    std::string libraryName;
    // UTF-8 path of the chosen core, compared with loadedCorePath so the chosen core is never
    // deleted.
    std::string chosenCorePath;
    // The c_str pointers of these strings are handed to the core by the environment callback, so
    // the strings live as long as the host.
    std::string systemDirectory;
    std::string saveDirectory;
    // Core options by key, each holding its current value; cleared by Unload.
    std::map<std::string, std::string> variables;
    // ROM bytes handed to the core by pointer and kept until Unload.
    std::vector<std::uint8_t> romData;
    // retro_init has run, so Unload must call retro_deinit.
    bool initialised = false;
    std::uint16_t extraButtons = 0;
    std::uint16_t portButtons[2] = {};
    // Indexed [port][stick][axis]: stick 0 is left and 1 is right, axis 0 is x and 1 is y.
    std::int16_t portAxes[2][2][2] = {};
};

// The instance whose core is being called on this thread (owned by host/libretro_host.cpp); the
// core's callbacks find it here.
LibretroHost* CurrentHost() noexcept;
void SetCurrentHost(LibretroHost* host) noexcept;

// The callbacks handed to every core.
bool EnvironmentCallback(unsigned cmd, void* data) noexcept;
void VideoRefreshCallback(const void* data, unsigned width, unsigned height, size_t pitch) noexcept;
void AudioSampleCallback(std::int16_t left, std::int16_t right) noexcept;
size_t AudioSampleBatchCallback(const std::int16_t* data, size_t frames) noexcept;
void InputPollCallback() noexcept;
std::int16_t InputStateCallback(unsigned port, unsigned device, unsigned index,
                                unsigned id) noexcept;
void CoreLogCallback(retro_log_level level, const char* format, ...) noexcept;

}  // namespace host
