/*
 * Simulates a playback device. OpenDevice records the rate, period and callback. StartDevice
 * spawns a worker that hands the callback one period into a scratch buffer for each period of
 * steady-clock time. CloseDevice sets the mutex-guarded stopping flag and joins that worker.
 */
#include "audio/null_audio_backend.h"

#include <chrono>

namespace audio {

NullAudioBackend::~NullAudioBackend() { CloseDevice(); }

bool NullAudioBackend::EnumeratePlaybackDevices(std::vector<std::string>& names) {
    // The single name listed; OpenDevice ignores the name it is given.
    names.assign(1, kNullPlaybackDeviceName);
    return true;
}

bool NullAudioBackend::OpenDevice(const std::string* /*deviceName*/, std::uint32_t rate,
                                  std::uint32_t frames, AudioPullCallback pull, void* pullUser) {
    CloseDevice();
    if (rate == 0 || frames == 0 || pull == nullptr) return false;
    buffer.assign(std::size_t{frames} * 2, 0);
    sampleRate = rate;
    periodFrames = frames;
    callback = pull;
    user = pullUser;
    open = true;
    return true;
}

bool NullAudioBackend::StartDevice() {
    // If a worker is already running, this returns the open state without starting a second one.
    if (!open || worker.joinable()) return open;
    {
        std::lock_guard lock(mutex);
        stopping = false;
    }
    worker = std::thread([this] { Run(); });
    return true;
}

void NullAudioBackend::CloseDevice() noexcept {
    if (worker.joinable()) {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        worker.join();
    }
    open = false;
}

void NullAudioBackend::Run() noexcept {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(periodFrames) / sampleRate));
    auto next = Clock::now();
    std::unique_lock lock(mutex);
    while (!stopping) {
        // The callback runs unlocked so CloseDevice can set stopping meanwhile.
        lock.unlock();
        callback(user, buffer.data(), periodFrames);
        lock.lock();
        next += period;
        // After a long stall, resume from now instead of pulling the missed periods in a burst.
        const auto now = Clock::now();
        if (next + 10 * period < now) next = now;
        // Sleeps until the next deadline and wakes early when stopping is set.
        wake.wait_until(lock, next, [this] { return stopping; });
    }
}

}  // namespace audio
