#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace audio {

// Fills `frameCount` interleaved stereo s16 frames; runs on the backend's playback thread.
using AudioPullCallback = void (*)(void* user, std::int16_t* out,
                                   std::uint64_t frameCount) noexcept;

// One open audio context, and at most one playback device on it. The destructor closes the
// device (if any) and then the context.
class AudioBackend {
  public:
    virtual ~AudioBackend() = default;

    virtual bool CanEnumerate() const noexcept = 0;
    // Playback device names in the backend's order; false (list untouched) when it has none.
    virtual bool EnumeratePlaybackDevices(std::vector<std::string>& names) = 0;
    // Opens a stereo s16 device at `sampleRate`; `deviceName` null means the default device.
    virtual bool OpenDevice(const std::string* deviceName, std::uint32_t sampleRate,
                            std::uint32_t periodFrames, AudioPullCallback callback, void* user) = 0;
    virtual bool StartDevice() = 0;
    // No callback runs once this returns.
    virtual void CloseDevice() noexcept = 0;
};

// Opens a context, or returns null. `useNullBackend` asks for the do-nothing backend only.
using AudioContextFactory = std::function<std::unique_ptr<AudioBackend>(bool useNullBackend)>;

// SDL's drivers in SDL's order, then our null backend as the last resort.
std::unique_ptr<AudioBackend> OpenDefaultAudioContext(bool useNullBackend);

}  // namespace audio
