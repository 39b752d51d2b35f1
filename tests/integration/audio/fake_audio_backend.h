/*
 * Provides a test double for audio::AudioBackend. FakeAudioWorld holds one test's settings and
 * call log, and FakeAudioBackend writes each call into it and fails at the stage named by
 * FakeFailure. FakeAudioContexts returns the factory that creates these backends, each of which
 * raises contextsAlive while it lives and logs "release" when destroyed. A started device
 * publishes its pull callback to the world, where PullFromDevice calls it in place of a playback
 * thread.
 */
#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/audio_backend.h"

// Where a fake context is told to fail.
enum class FakeFailure { None, Context, ContextThrows, Open, Start, StartThrows, EnumerateThrows };

// What the fake contexts of one test share: their settings and a log of the calls they saw.
struct FakeAudioWorld {
    std::vector<std::string> devices{"Speakers", "Headphones"};
    bool canEnumerate = true;
    bool enumerateOk = true;
    FakeFailure failure = FakeFailure::None;

    // Guards log, callback and user; Record, Log and PullFromDevice each take it.
    std::mutex mutex;
    std::vector<std::string> log;
    int contextsAlive = 0;
    // Null whenever no device is started: StartDevice sets it and CloseDevice clears it.
    audio::AudioPullCallback callback = nullptr;  // of the started device
    void* user = nullptr;

    void Record(std::string entry) {
        std::lock_guard lock(mutex);
        log.push_back(std::move(entry));
    }
    std::vector<std::string> Log() {
        std::lock_guard lock(mutex);
        return log;
    }
    // Plays the part of the device's playback thread.
    bool PullFromDevice(std::int16_t* out, std::uint64_t frames) {
        // Keeps the lock held through the callback, so CloseDevice cannot clear it mid-pull. The
        // callback must therefore not call Record, Log or PullFromDevice on this world, because
        // std::mutex is not recursive.
        std::lock_guard lock(mutex);
        if (callback == nullptr) return false;
        callback(user, out, frames);
        return true;
    }
};

class FakeAudioBackend final : public audio::AudioBackend {
  public:
    // Uses this->world because the parameter shadows the member.
    explicit FakeAudioBackend(std::shared_ptr<FakeAudioWorld> world) : world(std::move(world)) {
        std::lock_guard lock(this->world->mutex);
        ++this->world->contextsAlive;
        this->world->log.push_back("context");
    }
    ~FakeAudioBackend() override {
        // Closes first so that "close" comes before "release" in the log, the order the tests
        // expect.
        CloseDevice();
        std::lock_guard lock(world->mutex);
        --world->contextsAlive;
        world->log.push_back("release");
    }

    bool CanEnumerate() const noexcept override { return world->canEnumerate; }
    bool EnumeratePlaybackDevices(std::vector<std::string>& names) override {
        world->Record("enumerate");
        // Checked before enumerateOk, so EnumerateThrows wins over a plain failure.
        if (world->failure == FakeFailure::EnumerateThrows) throw std::runtime_error("enumerate");
        if (!world->enumerateOk) return false;
        names = world->devices;
        return true;
    }
    bool OpenDevice(const std::string* name, std::uint32_t sampleRate, std::uint32_t periodFrames,
                    audio::AudioPullCallback pull, void* pullUser) override {
        // A null name means the default device, logged as "default".
        world->Record("open " + (name ? *name : std::string("default")) + " " +
                      std::to_string(sampleRate) + " " + std::to_string(periodFrames));
        if (world->failure == FakeFailure::Open) return false;
        // Kept only in this backend until StartDevice publishes it to the world.
        callback = pull;
        user = pullUser;
        open = true;
        return true;
    }
    bool StartDevice() override {
        world->Record("start");
        // Both start failures leave the device open, so the destructor's CloseDevice still logs
        // "close".
        if (world->failure == FakeFailure::StartThrows) throw std::runtime_error("start");
        if (world->failure == FakeFailure::Start) return false;
        std::lock_guard lock(world->mutex);
        world->callback = callback;
        world->user = user;
        return true;
    }
    void CloseDevice() noexcept override {
        // Makes a repeated close do nothing, and skips "close" when the open failed.
        if (!open) return;
        open = false;
        std::lock_guard lock(world->mutex);
        world->callback = nullptr;
        world->log.push_back("close");
    }

  private:
    std::shared_ptr<FakeAudioWorld> world;
    audio::AudioPullCallback callback = nullptr;
    void* user = nullptr;
    bool open = false;
};

inline audio::AudioContextFactory FakeAudioContexts(const std::shared_ptr<FakeAudioWorld>& world) {
    return [world](bool /*useNullBackend*/) -> std::unique_ptr<audio::AudioBackend> {
        // Both failures happen before any backend exists, so contextsAlive and the log stay
        // unchanged.
        if (world->failure == FakeFailure::Context) return nullptr;
        if (world->failure == FakeFailure::ContextThrows) throw std::bad_alloc();
        return std::make_unique<FakeAudioBackend>(world);
    };
}
