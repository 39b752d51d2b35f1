#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_backend.h"
#include "audio/audio_limits.h"

namespace audio {

inline constexpr std::uint64_t kAudioRingFrames = 16384;
inline constexpr std::uint64_t kAudioRingMask = kAudioRingFrames - 1;
inline constexpr double kFillSmoothing = 0.05;
inline constexpr double kMaxRatioDeviation = 0.008;
inline constexpr double kMinReadRatio = 0.992;

// What the audio output needs from the system; tests replace either.
struct AudioOutputHooks {
    AudioContextFactory openContext = OpenDefaultAudioContext;
    // May throw (std::system_error) when the system refuses a thread.
    std::function<std::thread(std::function<void()>)> startThread = [](std::function<void()> body) {
        return std::thread(std::move(body));
    };
};

// Carries a core's stereo s16 sound to a playback device through a lock-free SPSC ring: Push on
// the render thread, Pull on the device's playback thread, reading slightly faster or slower to
// hold the fill near its target.
class AudioOutput {
  public:
    AudioOutput();
    explicit AudioOutput(AudioOutputHooks hooks);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    void Push(const std::int16_t* frames, std::uint64_t frameCount) noexcept;
    void Pull(std::int16_t* out, std::uint64_t frameCount) noexcept;

    // 0 means kFallbackSampleRate; deviceIndex n >= 1 is the n-th listed device, else the default.
    bool Start(std::uint32_t sampleRate, int deviceIndex, bool useNullBackend) noexcept;
    void Stop() noexcept;

    static std::vector<std::string> ListPlaybackDevices() noexcept;
    static std::vector<std::string> ListPlaybackDevices(const AudioOutputHooks& hooks) noexcept;

    // Test hook: Stop, reset the ring for the rate (0 stays 0) and accept pushes with no device.
    void Reset(std::uint32_t sampleRate) noexcept;

    static void DataCallback(void* user, std::int16_t* out, std::uint64_t frameCount) noexcept;

    // Written by the plugin at any time; Pull reads it once per call.
    std::atomic<float> volume{1.0f};

    std::uint64_t ReadPos() const noexcept { return readPos.load(); }
    std::uint64_t WritePos() const noexcept { return writePos.load(); }
    std::uint32_t UnderrunCount() const noexcept { return underrunCount.load(); }
    double ReadRatio() const noexcept { return readRatio.load(); }
    bool Buffering() const noexcept { return buffering.load(); }
    bool Running() const noexcept { return running; }
    std::int32_t PeakLevel() const noexcept { return peakLevel; }
    std::uint64_t MaxFill() const noexcept { return limits.maxFill; }
    std::uint64_t StartThreshold() const noexcept { return limits.startThreshold; }
    std::uint64_t TargetFill() const noexcept { return limits.targetFill; }
    std::uint32_t PeriodFrames() const noexcept { return limits.periodFrames; }
    double ReadPhase() const noexcept { return readPhase; }
    double SmoothedFill() const noexcept { return smoothedFill; }

  private:
    void ResetRing(std::uint32_t sampleRate) noexcept;
    void DeviceThread(std::uint32_t sampleRate, int deviceIndex, bool useNullBackend) noexcept;
    void RunDevice(std::uint32_t sampleRate, int deviceIndex, bool useNullBackend);
    void ReportOpenResult(bool ok) noexcept;
    static void EnumeratePlaybackDevices(const AudioOutputHooks& hooks,
                                         std::vector<std::string>* names) noexcept;

    AudioOutputHooks hooks;
    bool running = false;  // render thread only
    std::thread deviceThread;
    std::mutex handshakeMutex;
    std::condition_variable handshakeCv;
    bool ready = false;
    bool openOk = false;
    bool stopRequested = false;

    std::unique_ptr<std::int16_t[]> ring;
    std::atomic<std::uint64_t> readPos{0};   // written by Pull
    std::atomic<std::uint64_t> writePos{0};  // written by Push
    std::int32_t peakLevel = 0;              // written by Push
    // Set by Start while no device is open; creating the device thread publishes them.
    AudioLimits limits{4096, 1024, 2048, 160};    // until the first Start
    std::atomic<bool> buffering{true};            // written by Pull (and Start)
    std::atomic<std::uint32_t> underrunCount{0};  // written by Pull
    double readPhase = 0.0;                       // Pull only
    double smoothedFill = 0.0;                    // Pull only
    std::atomic<double> readRatio{1.0};           // written by Pull
};

}  // namespace audio
