#pragma once

#include "plugin/tessaramund.h"

// Reaches the plugin object's inner state from tests that drive it in this process.
class TessaramundTestAccess {
  public:
    static Tessaramund& FromInstance(void* instance) {
        return *static_cast<Tessaramund*>(static_cast<CFFGLPlugin*>(instance));
    }
    static LibretroHost& Host(Tessaramund& plugin) { return plugin.host; }
    static AudioOutput& Audio(Tessaramund& plugin) { return plugin.audioOutput; }
    static FramePacer& Pacer(Tessaramund& plugin) { return plugin.pacer; }
    static bool LoadPending(const Tessaramund& plugin) { return plugin.loadPending; }
    static bool SaveRequested(const Tessaramund& plugin) { return plugin.saveRequested; }
    static bool LoadRequested(const Tessaramund& plugin) { return plugin.loadRequested; }
    static bool AudioReopenPending(const Tessaramund& plugin) { return plugin.audioReopenPending; }
    static std::uint32_t FrameTexture(const Tessaramund& plugin) { return plugin.frameTexture; }
    static const ::JoyMap& JoyMap(const Tessaramund& plugin) { return plugin.joyMap; }
    static const ::XboxMap& XboxMap(const Tessaramund& plugin) { return plugin.xboxMap; }
    static const ::KeyMap& KeyMap(const Tessaramund& plugin) { return plugin.keyMap; }
    static const ::MidiMap& MidiMap(const Tessaramund& plugin) { return plugin.midiMap; }
    // The per-source masks the last render call left for the port merge.
    static InputBits PadBits(const Tessaramund& plugin) { return plugin.padBitsP1; }
    static InputBits PadBitsP2(const Tessaramund& plugin) { return plugin.padBitsP2; }
    static InputBits KeyBits(const Tessaramund& plugin) { return plugin.keyBits; }
    static InputBits MidiBits(const Tessaramund& plugin) { return plugin.midiBits; }
    static const input::LearnSequence& PadLearn(const Tessaramund& plugin) {
        return plugin.padLearn;
    }
};
