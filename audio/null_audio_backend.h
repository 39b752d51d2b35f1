/*
 * Declares the null backend. It lists one named device and plays to no hardware, yet still pulls
 * sound at a device's pace, so the ring drains as it would with real playback.
 */
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/audio_backend.h"

namespace audio {

inline constexpr const char* kNullPlaybackDeviceName = "Null Playback Device";

// A device that plays into nothing: its own thread pulls one period every period of wall time.
class NullAudioBackend final : public AudioBackend {
  public:
    NullAudioBackend() = default;
    ~NullAudioBackend() override;

    bool CanEnumerate() const noexcept override { return true; }
    bool EnumeratePlaybackDevices(std::vector<std::string>& names) override;
    bool OpenDevice(const std::string* deviceName, std::uint32_t sampleRate,
                    std::uint32_t periodFrames, AudioPullCallback callback, void* user) override;
    bool StartDevice() override;
    void CloseDevice() noexcept override;

  private:
    void Run() noexcept;

    // Set by OpenDevice and cleared by CloseDevice; StartDevice needs it set.
    bool open = false;
    std::uint32_t sampleRate = 0;
    std::uint32_t periodFrames = 0;
    AudioPullCallback callback = nullptr;
    void* user = nullptr;
    // Holds periodFrames stereo frames, which the callback writes into and which are then
    // discarded.
    std::vector<std::int16_t> buffer;
    std::mutex mutex;
    std::condition_variable wake;
    // Cleared by StartDevice before the worker starts and set by CloseDevice.
    bool stopping = false;  // guarded by mutex
    std::thread worker;
};

}  // namespace audio
