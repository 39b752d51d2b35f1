/*
 * Adapts SDL's audio device API to AudioBackend. Each instance holds one reference on SDL's audio
 * subsystem, taken in Open and given back in the destructor. Every SDL audio call runs under one
 * process-wide mutex, so instances on different threads never interleave them. Feed, SDL's
 * callback, turns SDL's byte buffer into a frame count for the pull callback stored by OpenDevice.
 */
#include "audio/sdl_audio_backend.h"

#include <SDL.h>

#include <climits>
#include <cstring>
#include <mutex>

#include "platform/sdl_thread_state.h"

namespace audio {

namespace {

std::mutex& SdlAudioMutex() {
    // A function-local static, so it exists on first use whatever the order of static
    // initialisation.
    static std::mutex mutex;
    return mutex;
}

int sdlAudioUsers = 0;  // guarded by SdlAudioMutex

// SDL_AudioInit/SDL_AudioQuit would close the devices of every other instance; the subsystem
// calls are reference-counted instead.
bool AcquireSdlAudio() {
    std::lock_guard lock(SdlAudioMutex());
    if (sdlAudioUsers == 0) {
        // The audio subsystem brings up SDL's events, which would take over the host's SIGINT.
        SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_DEFAULT);
        // On failure the count stays at 0, so the next acquire tries to initialise again.
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    }
    ++sdlAudioUsers;
    return true;
}

void ReleaseSdlAudio() noexcept {
    std::lock_guard lock(SdlAudioMutex());
    if (--sdlAudioUsers == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // A context lives and dies on one thread of ours: SDL's state for that thread goes with it.
    platform::ReleaseSdlThreadState();
}

}  // namespace

std::unique_ptr<SdlAudioBackend> SdlAudioBackend::Open() {
    if (!AcquireSdlAudio()) {
        // SDL's state for this thread is released even when opening fails.
        platform::ReleaseSdlThreadState();
        return nullptr;
    }
    try {
        return std::unique_ptr<SdlAudioBackend>(new SdlAudioBackend());
    } catch (...) {
        // If construction throws, the reference taken above is given back.
        ReleaseSdlAudio();
        throw;
    }
}

SdlAudioBackend::~SdlAudioBackend() {
    // The device is closed before the subsystem reference is dropped, since dropping it may quit
    // the subsystem.
    CloseDevice();
    ReleaseSdlAudio();
}

bool SdlAudioBackend::CanEnumerate() const noexcept {
    std::lock_guard lock(SdlAudioMutex());
    // A negative count means SDL cannot list devices; a count of 0 still counts as an empty list.
    return SDL_GetNumAudioDevices(0) >= 0;
}

bool SdlAudioBackend::EnumeratePlaybackDevices(std::vector<std::string>& names) {
    std::lock_guard lock(SdlAudioMutex());
    const int count = SDL_GetNumAudioDevices(0);
    if (count < 0) return false;
    std::vector<std::string> found;
    for (int i = 0; i < count; ++i) {
        // Devices without a name are skipped, so later indices shift down.
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) found.emplace_back(name);
    }
    names = std::move(found);
    return true;
}

bool SdlAudioBackend::OpenDevice(const std::string* deviceName, std::uint32_t sampleRate,
                                 std::uint32_t periodFrames, AudioPullCallback pull,
                                 void* pullUser) {
    CloseDevice();
    // SDL takes freq as an int and samples as a Uint16, hence these bounds.
    if (sampleRate == 0 || sampleRate > INT_MAX || periodFrames == 0 || periodFrames > 0xFFFF ||
        pull == nullptr) {
        return false;
    }
    // Stored before opening so Feed finds them once the device starts.
    callback = pull;
    user = pullUser;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(sampleRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(periodFrames);
    want.callback = &SdlAudioBackend::Feed;
    want.userdata = this;
    SDL_AudioSpec have{};
    std::lock_guard lock(SdlAudioMutex());
    // No changes allowed: SDL converts our format and rate to the device's.
    device = SDL_OpenAudioDevice(deviceName ? deviceName->c_str() : nullptr, 0, &want, &have, 0);
    return device != 0;
}

bool SdlAudioBackend::StartDevice() {
    if (device == 0) return false;
    std::lock_guard lock(SdlAudioMutex());
    // SDL opens devices paused; unpausing starts Feed calls on SDL's audio thread.
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void SdlAudioBackend::CloseDevice() noexcept {
    // Both OpenDevice and the destructor call this, so an unopened device is skipped.
    if (device == 0) return;
    std::lock_guard lock(SdlAudioMutex());
    SDL_CloseAudioDevice(device);
    device = 0;
}

void SdlAudioBackend::Feed(void* userdata, std::uint8_t* stream, int length) noexcept {
    auto* self = static_cast<SdlAudioBackend*>(userdata);
    const auto bytes = static_cast<std::size_t>(length > 0 ? length : 0);
    // For example, 1920 bytes is 480 frames of two 16-bit samples. Any trailing partial frame is
    // zero-filled below.
    const std::size_t frames = bytes / (2 * sizeof(std::int16_t));
    self->callback(self->user, reinterpret_cast<std::int16_t*>(stream), frames);
    const std::size_t played = frames * 2 * sizeof(std::int16_t);
    std::memset(stream + played, 0, bytes - played);
}

}  // namespace audio
