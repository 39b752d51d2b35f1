/*
 * Exposes a plugin::Tessaramund's inner members to tests. FromInstance turns the opaque instance
 * pointer into the plugin. The other static functions return the libretro host, audio output and
 * frame pacer as mutable references. The pending-request flags, frame texture, input maps,
 * per-source input masks and learn sequence come back by value or const reference.
 */
#pragma once

#include "plugin/tessaramund.h"

// Reaches the plugin object's inner state from tests that drive it in this process.
class TessaramundTestAccess {
  public:
    // instance must point at the ffglex::CFFGLPlugin base of a Tessaramund. It is cast to that
    // base first and only then down to the plugin, so any offset between base and derived object
    // is applied.
    static plugin::Tessaramund& FromInstance(void* instance) {
        return *static_cast<plugin::Tessaramund*>(static_cast<ffglex::CFFGLPlugin*>(instance));
    }
    static host::LibretroHost& Host(plugin::Tessaramund& plugin) { return plugin.host; }
    static audio::AudioOutput& Audio(plugin::Tessaramund& plugin) { return plugin.audioOutput; }
    static plugin::FramePacer& Pacer(plugin::Tessaramund& plugin) { return plugin.pacer; }
    static bool LoadPending(const plugin::Tessaramund& plugin) { return plugin.loadPending; }
    static bool SaveRequested(const plugin::Tessaramund& plugin) { return plugin.saveRequested; }
    static bool LoadRequested(const plugin::Tessaramund& plugin) { return plugin.loadRequested; }
    static bool AudioReopenPending(const plugin::Tessaramund& plugin) {
        return plugin.audioReopenPending;
    }
    static std::uint32_t FrameTexture(const plugin::Tessaramund& plugin) {
        return plugin.frameTexture;
    }
    static const input::JoyMap& JoyMap(const plugin::Tessaramund& plugin) { return plugin.joyMap; }
    static const input::XboxMap& XboxMap(const plugin::Tessaramund& plugin) {
        return plugin.xboxMap;
    }
    static const input::KeyMap& KeyMap(const plugin::Tessaramund& plugin) { return plugin.keyMap; }
    static const input::MidiMap& MidiMap(const plugin::Tessaramund& plugin) {
        return plugin.midiMap;
    }
    // The per-source masks the last render call left for the port merge.
    static input::InputBits PadBits(const plugin::Tessaramund& plugin) { return plugin.padBitsP1; }
    // Player two's mask, next to PadBits for player one.
    static input::InputBits PadBitsP2(const plugin::Tessaramund& plugin) {
        return plugin.padBitsP2;
    }
    static input::InputBits KeyBits(const plugin::Tessaramund& plugin) { return plugin.keyBits; }
    static input::InputBits MidiBits(const plugin::Tessaramund& plugin) { return plugin.midiBits; }
    static const input::LearnSequence& PadLearn(const plugin::Tessaramund& plugin) {
        return plugin.padLearn;
    }
};
