#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "audio/audio_output.h"
#include "ffgl/FFGLSDK.h"
#include "host/libretro_host.h"
#include "plugin/frame_pacer.h"
#include "plugin/param_index.h"

// One object per host instance: owns the emulator, its sound, the input maps and the GL
// presentation.
class Tessaramund final : public CFFGLPlugin {
  public:
    Tessaramund();
    ~Tessaramund() override;

    FFResult InitGL(const FFGLViewportStruct* viewport) override;
    FFResult DeInitGL() override;
    FFResult SetFloatParameter(unsigned int index, float value) override;
    FFResult SetTextParameter(unsigned int index, const char* text) override;
    float GetFloatParameter(unsigned int index) override;
    char* GetTextParameter(unsigned int index) override;
    FFResult ProcessOpenGL(ProcessOpenGLStruct* pGL) override;

    // Replaces the vertex shader text for the next InitGL calls of the process; null restores ours.
    static void SetVertexShaderForTesting(const char* source) noexcept;

  private:
    friend class TessaramundTestAccess;

    void DeclareParameters();
    void UpdateVolume() noexcept;
    float Param(ParamIndex index) const noexcept { return paramValues[ToIndex(index)]; }

    void ReloadGame();
    void RestartAudio();
    void ReopenAudio();
    void TickPads();
    void TickKeyboard();
    void TickMidi();
    void ApplyPortInput(std::int32_t port, std::uint32_t bits, std::int32_t device,
                        std::int32_t autoIndex);
    void RunStateRequest();
    void LogMessage(const std::string& message) const;

    void CreateFrameTexture();
    void UploadFrame();
    void DrawFrame();

    ffglex::FFGLShader shader;
    ffglex::FFGLScreenQuad screenQuad;
    std::uint32_t frameTexture = 0;
    LibretroHost host;
    AudioOutput audioOutput;
    // The pad input joins here with the controllers.
    std::array<std::int32_t, 14> joyMap{};
    std::array<std::uint16_t, 14> xboxMap{};
    std::string joyButtonsText;
    std::string xboxButtonsText;
    std::int32_t lastMapPad = 0;
    // So does the keyboard client.
    std::array<std::uint32_t, 22> keyMap{};
    std::string keyButtonsText;
    std::int32_t lastMapKeys = 0;
    std::uint32_t padBitsP1 = 0;
    std::uint32_t padBitsP2 = 0;
    std::uint32_t keyBits = 0;
    std::uint32_t midiBits = 0;
    // And the MIDI client.
    std::array<std::uint32_t, 22> midiMap{};
    std::string midiButtonsText;
    std::int32_t lastMapMidi = 0;
    std::string midiStatusName;
    bool audioReopenPending = false;
    std::string romText;
    std::string coreText;
    bool loadPending = false;
    std::array<float, kParamCount> paramValues{};
    bool resetHeld = false;
    bool saveHeld = false;
    bool loadHeld = false;
    bool saveRequested = false;
    bool loadRequested = false;
    std::int64_t lastRunTime = 0;
    FramePacer pacer;
    std::int64_t lastProcessTime = 0;
    bool hasProcessed = false;
    bool resyncPending = true;
};

FFResult FFGL_CALL CreatePluginInstance(CFFGLPlugin** instance) noexcept;
