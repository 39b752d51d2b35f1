/*
 * Drives one host frame of the plugin. ProcessOpenGL detects gaps between host calls, runs any
 * pending game reload and audio reopen, and clears the output. It then reads every input source,
 * feeds both ports, and handles save and load requests. Finally it runs as many emulator frames as
 * the pacer asks for and presents the result. Exceptions are swallowed, so the host always
 * receives FF_SUCCESS.
 */
#include <GL/glew.h>

#include <cmath>

#include "platform/clock.h"
#include "plugin/option_index.h"
#include "plugin/tessaramund.h"

namespace plugin {

namespace {

// Half a second without a ProcessOpenGL call counts as a pause, after which timing restarts
// instead of catching up.
constexpr std::int64_t kResyncGapNs = 500'000'000;
constexpr double kFallbackFps = 60.0;
constexpr const char* kLogPrefix = "Tessaramund: ";
constexpr const char* kAudioFailure = "could not open audio device";

}  // namespace

void Tessaramund::LogMessage(const std::string& message) const {
    ffglex::LogToHost((kLogPrefix + message).c_str());
}

void Tessaramund::RestartAudio() {
    // Detached before Stop and reattached only after a successful Start, so the host never holds a
    // stopped output.
    host.audio = nullptr;
    audioOutput.Stop();
    if (!host.gameLoaded) return;
    const std::uint32_t rate = RoundSampleRate(host.avInfo.timing.sample_rate);
    const int device = OptionIndex(Param(ParamIndex::AudioOut));
    // If Start fails, the game keeps running silent with host.audio null, and the failure is only
    // logged.
    if (audioOutput.Start(rate, device, false)) {
        host.audio = &audioOutput;
    } else {
        LogMessage(kAudioFailure);
    }
}

void Tessaramund::ReopenAudio() {
    audioReopenPending = false;
    RestartAudio();
}

void Tessaramund::ReloadGame() {
    // Cleared first, so a failing load is not retried every frame.
    loadPending = false;
    host.audio = nullptr;
    audioOutput.Stop();
    host.Unload();
    // An empty ROM path only unloads the current game.
    if (romText.empty()) return;
    std::string message;
    if (!host.LoadGame(coreText, romText, message)) {
        LogMessage(message);
        return;
    }
    // Recreated for each game because the texture's size comes from the new core's maximum
    // geometry.
    CreateFrameTexture();
    // RestartAudio below opens the device anyway, so any reopen queued earlier is dropped.
    audioReopenPending = false;
    RestartAudio();
    // The new game's first run gets dt 0 and a freshly reset pacer.
    resyncPending = true;
    pacer.Reset();
}

void Tessaramund::RunStateRequest() {
    if (!saveRequested && !loadRequested) return;
    std::string message;
    // Save wins when both are requested, and both flags are cleared, so the load is dropped rather
    // than deferred.
    if (saveRequested) {
        host.SaveState(message);
    } else {
        host.LoadState(message);
    }
    saveRequested = false;
    loadRequested = false;
    LogMessage(message);
}

FFResult Tessaramund::ProcessOpenGL(ProcessOpenGLStruct*) {
    try {
        const std::int64_t now = platform::NowNs();
        // The first call, and any call after a gap longer than kResyncGapNs, resyncs timing; with
        // AutoMute on, such a gap also mutes the output and reports the Mute change to the host.
        if (!hasProcessed || now - lastProcessTime > kResyncGapNs) {
            resyncPending = true;
            if (Param(ParamIndex::AutoMute) > 0.5f && Param(ParamIndex::Mute) < 0.5f) {
                paramValues[ToIndex(ParamIndex::Mute)] = 1.0f;
                audioOutput.volume.exchange(0.0f);
                RaiseParamEvent(ToIndex(ParamIndex::Mute), FF_EVENT_FLAG_VALUE);
            }
        }
        lastProcessTime = now;
        hasProcessed = true;

        if (loadPending) ReloadGame();
        if (audioReopenPending) ReopenAudio();

        GLfloat hostClear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // The host's clear colour is saved and restored around an opaque black clear, so the
        // host's own later clears are unchanged.
        glGetFloatv(GL_COLOR_CLEAR_VALUE, hostClear);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(hostClear[0], hostClear[1], hostClear[2], hostClear[3]);

        TickPads();
        TickKeyboard();
        TickMidi();
        // While a pad pass runs no pad reaches either port, its axes included.
        const bool padLearnActive = padLearn.Running();
        const std::int32_t p1 = OptionIndex(Param(ParamIndex::PadP1));
        const std::int32_t p2 = OptionIndex(Param(ParamIndex::PadP2));
        // Port 0 merges the keyboard, first-pad and MIDI bits, and port 1 takes only the second
        // pad. While pad learning runs, both ports get device index 0. Port 1's last argument is 1
        // only when port 0's pad option is 1.
        ApplyPortInput(0, keyBits | padBitsP1 | midiBits, padLearnActive ? 0 : p1, 0);
        ApplyPortInput(1, padBitsP2, padLearnActive ? 0 : p2, p1 == 1 ? 1 : 0);

        RunStateRequest();
        if (!host.gameLoaded || frameTexture == 0) return FF_SUCCESS;

        const std::int64_t t = platform::NowNs();
        // Seconds since the last run, or 0 right after a resync; for example, 16.7 ms between
        // calls gives a dt of 0.0167.
        const double dt = resyncPending ? 0.0 : static_cast<double>(t - lastRunTime) / 1e9;
        lastRunTime = t;
        resyncPending = false;

        const float pause = Param(ParamIndex::Pause);
        if (pause < 0.5f) {
            // Cores that report 1 fps or less fall back to 60.
            const double fps = host.avInfo.timing.fps > 1.0 ? host.avInfo.timing.fps : kFallbackFps;
            // Doubling the parameter means a Speed of 0.5 gives a factor of 1.
            const double speedFactor = 2.0 * static_cast<double>(Param(ParamIndex::Speed));
            const int frames = pacer.FramesToRun(dt, fps, speedFactor);
            for (int i = 0; i < frames; ++i) host.RunFrame();
        }
        // Called even while paused.
        host.SramAutosaveTick();
        UploadFrame();
        // Nothing is drawn until the core delivers a frame of non-zero width, so the black clear
        // is what shows until then.
        if (host.frameWidth != 0) DrawFrame();
    } catch (...) {
        // A failing step reports through its own path; the host's frame goes on.
    }
    return FF_SUCCESS;
}

}  // namespace plugin
