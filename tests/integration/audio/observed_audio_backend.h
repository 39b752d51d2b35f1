#pragma once

// A real audio context wrapped so that a test sees every pull of its device.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_backend.h"
#include "audio/audio_output.h"

// Everything one observed device pulled, and a semaphore raised after every pull.
struct PullRecord {
    std::mutex mutex;
    std::vector<std::int16_t> samples;
    std::counting_semaphore<1 << 30> pulled{0};
    std::atomic<int> pulls{0};

    // Waits until `count` more pulls have finished; false when the device stalls for a minute.
    [[nodiscard]] bool Await(int count) {
        const int target = pulls + count;
        while (pulls < target)
            if (!pulled.try_acquire_for(std::chrono::seconds(60))) return false;
        return true;
    }
    std::vector<std::int16_t> Samples() {
        std::lock_guard lock(mutex);
        return samples;
    }
};

// Wraps a real context so that the test sees what its device pulls.
class ObservedBackend final : public audio::AudioBackend {
  public:
    ObservedBackend(std::unique_ptr<audio::AudioBackend> inner, std::shared_ptr<PullRecord> record)
        : record(std::move(record)), inner(std::move(inner)) {}
    ~ObservedBackend() override { inner.reset(); }

    bool CanEnumerate() const noexcept override { return inner->CanEnumerate(); }
    bool EnumeratePlaybackDevices(std::vector<std::string>& names) override {
        return inner->EnumeratePlaybackDevices(names);
    }
    bool OpenDevice(const std::string* name, std::uint32_t rate, std::uint32_t period,
                    audio::AudioPullCallback pull, void* pullUser) override {
        callback = pull;
        user = pullUser;
        return inner->OpenDevice(name, rate, period, &ObservedBackend::Trampoline, this);
    }
    bool StartDevice() override { return inner->StartDevice(); }
    void CloseDevice() noexcept override { inner->CloseDevice(); }

  private:
    static void Trampoline(void* self, std::int16_t* out, std::uint64_t frames) noexcept {
        auto* observed = static_cast<ObservedBackend*>(self);
        observed->callback(observed->user, out, frames);
        {
            std::lock_guard lock(observed->record->mutex);
            observed->record->samples.insert(observed->record->samples.end(), out,
                                             out + frames * 2);
        }
        ++observed->record->pulls;
        observed->record->pulled.release();
    }

    std::shared_ptr<PullRecord> record;
    audio::AudioPullCallback callback = nullptr;
    void* user = nullptr;
    std::unique_ptr<audio::AudioBackend> inner;
};

// Hooks whose contexts come from `open` (by default SDL's drivers, then the null backend) and
// report to `record`.
inline audio::AudioOutputHooks Observed(
    const std::shared_ptr<PullRecord>& record,
    audio::AudioContextFactory open = audio::OpenDefaultAudioContext) {
    audio::AudioOutputHooks hooks;
    hooks.openContext = [record, open = std::move(open)](
                            bool useNullBackend) -> std::unique_ptr<audio::AudioBackend> {
        std::unique_ptr<audio::AudioBackend> inner = open(useNullBackend);
        if (!inner) return nullptr;
        return std::make_unique<ObservedBackend>(std::move(inner), record);
    };
    return hooks;
}
