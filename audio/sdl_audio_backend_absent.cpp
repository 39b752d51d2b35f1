// The SDL backend of a build without SDL2 (Windows without its dependencies): it never opens, so
// the null backend plays.
#include "audio/sdl_audio_backend.h"

namespace audio {

std::unique_ptr<SdlAudioBackend> SdlAudioBackend::Open() { return nullptr; }

SdlAudioBackend::~SdlAudioBackend() = default;

bool SdlAudioBackend::CanEnumerate() const noexcept { return false; }

bool SdlAudioBackend::EnumeratePlaybackDevices(std::vector<std::string>&) { return false; }

bool SdlAudioBackend::OpenDevice(const std::string*, std::uint32_t, std::uint32_t,
                                 AudioPullCallback, void*) {
    return false;
}

bool SdlAudioBackend::StartDevice() { return false; }

void SdlAudioBackend::CloseDevice() noexcept {}

}  // namespace audio
