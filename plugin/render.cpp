#include <GL/glew.h>

#include <cmath>

#include "platform/clock.h"
#include "plugin/option_index.h"
#include "plugin/tessaramund.h"

namespace {

constexpr std::int64_t kResyncGapNs = 500'000'000;
constexpr double kFallbackFps = 60.0;
constexpr const char* kLogPrefix = "Tessaramund: ";
constexpr const char* kAudioFailure = "could not open audio device";

}  // namespace

void Tessaramund::LogMessage(const std::string& message) const {
    LogToHost((kLogPrefix + message).c_str());
}

void Tessaramund::RestartAudio() {
    host.audio = nullptr;
    audioOutput.Stop();
    if (!host.gameLoaded) return;
    const std::uint32_t rate = RoundSampleRate(host.avInfo.timing.sample_rate);
    const int device = OptionIndex(Param(ParamIndex::AudioOut));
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
    loadPending = false;
    host.audio = nullptr;
    audioOutput.Stop();
    host.Unload();
    if (romText.empty()) return;
    std::string message;
    if (!host.LoadGame(coreText, romText, message)) {
        LogMessage(message);
        return;
    }
    CreateFrameTexture();
    audioReopenPending = false;
    RestartAudio();
    resyncPending = true;
    pacer.Reset();
}

void Tessaramund::RunStateRequest() {
    if (!saveRequested && !loadRequested) return;
    std::string message;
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
        glGetFloatv(GL_COLOR_CLEAR_VALUE, hostClear);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(hostClear[0], hostClear[1], hostClear[2], hostClear[3]);

        TickPads();
        TickKeyboard();
        TickMidi();
        const bool padLearnActive = false;  // no pad learn pass runs until the controllers join
        const std::int32_t p1 = padLearnActive ? 0 : OptionIndex(Param(ParamIndex::PadP1));
        const std::int32_t p2 = padLearnActive ? 0 : OptionIndex(Param(ParamIndex::PadP2));
        ApplyPortInput(0, keyBits | padBitsP1 | midiBits, p1, 0);
        ApplyPortInput(1, padBitsP2, p2, OptionIndex(Param(ParamIndex::PadP1)) == 1 ? 1 : 0);

        RunStateRequest();
        if (!host.gameLoaded || frameTexture == 0) return FF_SUCCESS;

        const std::int64_t t = platform::NowNs();
        const double dt = resyncPending ? 0.0 : static_cast<double>(t - lastRunTime) / 1e9;
        lastRunTime = t;
        resyncPending = false;

        const float pause = Param(ParamIndex::Pause);
        if (pause < 0.5f) {
            const double fps = host.avInfo.timing.fps > 1.0 ? host.avInfo.timing.fps : kFallbackFps;
            const double speedFactor = 2.0 * static_cast<double>(Param(ParamIndex::Speed));
            const int frames = pacer.FramesToRun(dt, fps, speedFactor);
            for (int i = 0; i < frames; ++i) host.RunFrame();
        }
        host.SramAutosaveTick();
        UploadFrame();
        if (host.frameWidth != 0) DrawFrame();
    } catch (...) {
        // A failing step reports through its own path; the host's frame goes on.
    }
    return FF_SUCCESS;
}

// The controller ticks: pads, keyboard and MIDI feed no input until the controllers join.
void Tessaramund::TickPads() {}
void Tessaramund::TickKeyboard() {}
void Tessaramund::TickMidi() {}

void Tessaramund::ApplyPortInput(std::int32_t port, std::uint32_t bits, std::int32_t /*device*/,
                                 std::int32_t /*autoIndex*/) {
    std::int16_t axes[4] = {0, 0, 0, 0};  // lx, ly, rx, ry
    auto pair = [bits](int negativeBit, int positiveBit, std::int16_t& axis) {
        const bool negative = (bits >> negativeBit) & 1u;
        const bool positive = (bits >> positiveBit) & 1u;
        if (negative != positive) axis = negative ? -32767 : 32767;
    };
    pair(22, 23, axes[0]);
    pair(20, 21, axes[1]);
    pair(18, 19, axes[2]);
    pair(16, 17, axes[3]);
    host.SetPortButtons(static_cast<unsigned>(port), bits);
    host.SetPortAxes(static_cast<unsigned>(port), axes[0], axes[1], axes[2], axes[3]);
}
