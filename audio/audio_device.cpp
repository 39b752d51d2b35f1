/*
 * Runs the playback device on a thread of its own. Start launches DeviceThread through the hooks
 * and waits on a mutex-guarded handshake until that thread reports whether the device opened. The
 * thread then keeps the device open until Stop sets stopRequested and joins it. Device listing
 * likewise opens a context on a short-lived worker thread and joins it before returning the names.
 */
#include <optional>

#include "audio/audio_output.h"

namespace audio {

bool AudioOutput::Start(std::uint32_t sampleRate, int deviceIndex, bool useNullBackend) noexcept {
    // Stop comes first so the ring and limits are reset only while no device thread can be pulling
    // from them.
    Stop();
    if (sampleRate == 0) sampleRate = kFallbackSampleRate;
    ResetRing(sampleRate);
    try {
        {
            std::lock_guard lock(handshakeMutex);
            // Cleared before the thread starts, because a ready left from the previous run would
            // let the wait below return at once.
            ready = openOk = stopRequested = false;
        }
        deviceThread = hooks.startThread([this, sampleRate, deviceIndex, useNullBackend] {
            DeviceThread(sampleRate, deviceIndex, useNullBackend);
        });
        if (!deviceThread.joinable()) return false;
        {
            std::unique_lock lock(handshakeMutex);
            // Each path through DeviceThread calls ReportOpenResult exactly once, with true or
            // false, so this wait ends.
            handshakeCv.wait(lock, [this] { return ready; });
            running = openOk;
        }
        if (running) return true;
        // On failure the thread has already reported and is on its way out, so this join is brief.
        deviceThread.join();
    } catch (...) {
        // The thread could not be created, or waiting on it failed: leave nothing running.
        Stop();
    }
    return false;
}

void AudioOutput::Stop() noexcept {
    if (deviceThread.joinable()) {
        try {
            {
                std::lock_guard lock(handshakeMutex);
                // Set under the mutex so the predicate in DeviceThread's wait cannot miss it.
                stopRequested = true;
            }
            handshakeCv.notify_all();
            deviceThread.join();
        } catch (...) {
            // Joining cannot fail for a thread of ours that is not this one; never leave it
            // joinable, which would end the process when the handle is replaced.
            if (deviceThread.joinable()) deviceThread.detach();
        }
    }
    // This also clears the running flag that Reset sets when there is no thread.
    running = false;
}

void AudioOutput::ReportOpenResult(bool ok) noexcept {
    {
        std::lock_guard lock(handshakeMutex);
        ready = true;
        openOk = ok;
    }
    handshakeCv.notify_all();
}

void AudioOutput::DeviceThread(std::uint32_t sampleRate, int deviceIndex,
                               bool useNullBackend) noexcept {
    bool reported = false;
    try {
        std::unique_ptr<AudioBackend> backend = hooks.openContext(useNullBackend);
        if (!backend) {
            ReportOpenResult(false);
            return;
        }
        std::optional<std::string> deviceName;
        // deviceIndex is 1-based, so index 2 picks names[1]. An index past the list, or a backend
        // that cannot enumerate, leaves deviceName empty and the default device opens.
        if (deviceIndex > 0 && backend->CanEnumerate()) {
            std::vector<std::string> names;
            if (backend->EnumeratePlaybackDevices(names) &&
                static_cast<std::size_t>(deviceIndex - 1) < names.size()) {
                deviceName = names[deviceIndex - 1];
            }
        }
        if (!backend->OpenDevice(deviceName ? &*deviceName : nullptr, sampleRate,
                                 AudioPeriodFrames(sampleRate), &AudioOutput::DataCallback, this) ||
            !backend->StartDevice()) {
            // The context is closed before Start is woken with the failure.
            backend.reset();
            ReportOpenResult(false);
            return;
        }
        reported = true;
        ReportOpenResult(true);
        {
            std::unique_lock lock(handshakeMutex);
            // While this thread sleeps, the device keeps pulling from the ring through
            // DataCallback.
            handshakeCv.wait(lock, [this] { return stopRequested; });
        }
        // Once this returns, no callback touches the ring. The backend's destructor then closes
        // the context on this same thread.
        backend->CloseDevice();
    } catch (...) {
        // Unwinding has already released the device and the context.
        if (!reported) ReportOpenResult(false);
    }
}

std::vector<std::string> AudioOutput::ListPlaybackDevices() noexcept {
    try {
        return ListPlaybackDevices(AudioOutputHooks{});
    } catch (...) {
        return {};
    }
}

std::vector<std::string> AudioOutput::ListPlaybackDevices(const AudioOutputHooks& hooks) noexcept {
    std::vector<std::string> names;
    try {
        std::thread worker =
            hooks.startThread([&hooks, &names] { EnumeratePlaybackDevices(hooks, &names); });
        if (!worker.joinable()) return {};
        worker.join();
    } catch (...) {
        return {};
    }
    return names;
}

void AudioOutput::EnumeratePlaybackDevices(const AudioOutputHooks& hooks,
                                           std::vector<std::string>* names) noexcept {
    try {
        std::unique_ptr<AudioBackend> backend = hooks.openContext(false);
        // A null context, or one that cannot enumerate, leaves names empty.
        if (!backend || !backend->CanEnumerate()) return;
        std::vector<std::string> found;
        if (backend->EnumeratePlaybackDevices(found)) *names = std::move(found);
    } catch (...) {
        // Any exception yields an empty list.
        names->clear();
    }
}

}  // namespace audio
