#pragma once

#include <memory>

#include "audio/audio_backend.h"

namespace audio {

// SDL's audio subsystem, shared by every instance of the process: initialised by the first
// open context and quit by the last, every SDL audio call made under one process-wide mutex.
class SdlAudioBackend final : public AudioBackend {
  public:
    // Null when no SDL audio driver initialises.
    static std::unique_ptr<SdlAudioBackend> Open();
    ~SdlAudioBackend() override;

    bool CanEnumerate() const noexcept override;
    bool EnumeratePlaybackDevices(std::vector<std::string>& names) override;
    bool OpenDevice(const std::string* deviceName, std::uint32_t sampleRate,
                    std::uint32_t periodFrames, AudioPullCallback callback, void* user) override;
    bool StartDevice() override;
    void CloseDevice() noexcept override;

  private:
    SdlAudioBackend() = default;
    static void Feed(void* userdata, std::uint8_t* stream, int length) noexcept;

    std::uint32_t device = 0;
    AudioPullCallback callback = nullptr;
    void* user = nullptr;
};

}  // namespace audio
