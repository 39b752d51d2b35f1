/*
 * Declares the FFGL source plugin object, which ties together one libretro host, an audio output,
 * pad, keyboard and MIDI input with their learn passes, and GL presentation. Flags such as
 * loadPending and audioReopenPending are set ahead of time, and ProcessOpenGL acts on them in its
 * next call. Member order fixes construction order and the reverse order in which devices are
 * released.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "audio/audio_output.h"
#include "ffgl/FFGLSDK.h"
#include "host/libretro_host.h"
#include "input/button_maps.h"
#include "input/keyboard_client.h"
#include "input/learn_sequence.h"
#include "input/midi_client.h"
#include "input/pad_input.h"
#include "plugin/frame_pacer.h"
#include "plugin/param_index.h"

// Declared at global scope so the friend declaration below can name it; it gets test access to
// private state.
class TessaramundTestAccess;

namespace plugin {

// One object per host instance: owns the emulator, its sound, the input maps and the GL
// presentation.
class Tessaramund final : public ffglex::CFFGLPlugin {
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
    friend class ::TessaramundTestAccess;

    void DeclareParameters();
    void UpdateVolume() noexcept;
    // ProcessOpenGL compares these values with 0.5 to treat switch parameters as on or off.
    float Param(ParamIndex index) const noexcept { return paramValues[ToIndex(index)]; }

    void ReloadGame();
    void RestartAudio();
    void ReopenAudio();
    void TickPads();
    void TickKeyboard();
    void TickMidi();
    void UpdateMapPadName();
    void UpdateMapKeysName();
    void UpdateMapMidiName();
    void FinishLearnPass(ParamIndex map, std::int32_t& lastMap);
    bool MidiSwitchedOn() const noexcept;
    void ApplyPortInput(std::int32_t port, input::InputBits bits, std::int32_t device,
                        std::int32_t autoIndex);
    void RunStateRequest();
    void LogMessage(const std::string& message) const;

    void CreateFrameTexture();
    void UploadFrame();
    void DrawFrame();

    ffglex::FFGLShader shader;
    ffglex::FFGLScreenQuad screenQuad;
    // GL name of the frame texture, 0 when none exists; UploadFrame and ProcessOpenGL skip their
    // work while it is 0, and DeInitGL resets it to 0.
    std::uint32_t frameTexture = 0;
    host::LibretroHost host;
    // Attached to host.audio only while open; host.audio is cleared before each Stop.
    audio::AudioOutput audioOutput;
    // The members below release their devices in reverse order, after the destructor's body has
    // unloaded the game and stopped the sound; a failed construction releases them the same way.
    input::PadInput pads;
    input::JoyMap joyMap = input::kDefaultJoyMap;
    input::XboxMap xboxMap = input::kDefaultXboxMap;
    std::string joyButtonsText;
    std::string xboxButtonsText;
    input::LearnSequence padLearn;
    std::int32_t lastMapPad = 0;
    std::unique_ptr<input::KeyboardClient> keyboard;
    input::KeyMap keyMap = input::kDefaultKeyMap;
    std::string keyButtonsText;
    input::LearnSequence keyLearn;
    std::int32_t lastMapKeys = 0;
    // Per-source button bits; ProcessOpenGL ORs keyBits, padBitsP1 and midiBits into port 0 and
    // sends padBitsP2 alone to port 1.
    input::InputBits padBitsP1 = 0;
    input::InputBits padBitsP2 = 0;
    input::InputBits keyBits = 0;
    input::InputBits midiBits = 0;
    std::unique_ptr<input::MidiClient> midi;
    input::MidiMap midiMap{};
    std::string midiButtonsText;
    input::LearnSequence midiLearn;
    std::int32_t lastMapMidi = 0;
    std::string midiStatusName;
    // Asks the next ProcessOpenGL to reopen audio; a game reload clears it because the reload
    // opens audio itself.
    bool audioReopenPending = false;
    std::string romText;
    std::string coreText;
    // Set by InitGL when a ROM path is already known, so the game loads on the first frame after
    // GL exists.
    bool loadPending = false;
    // Current value of each declared parameter, indexed through ToIndex.
    std::array<float, kParamCount> paramValues{};
    bool resetHeld = false;
    bool saveHeld = false;
    bool loadHeld = false;
    // One-shot requests consumed by RunStateRequest; save wins when both are set.
    bool saveRequested = false;
    bool loadRequested = false;
    // Nanosecond time of the last emulation step; it counts toward dt only when resyncPending is
    // false.
    std::int64_t lastRunTime = 0;
    FramePacer pacer;
    // Time of the previous ProcessOpenGL call, used with hasProcessed to detect gaps longer than
    // half a second.
    std::int64_t lastProcessTime = 0;
    bool hasProcessed = false;
    // Starts true, so the first run after construction uses a dt of 0.
    bool resyncPending = true;
};

}  // namespace plugin
