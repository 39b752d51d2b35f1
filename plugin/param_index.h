/*
 * Numbers the host parameters: each ParamIndex entry's position is the index the host uses,
 * ToIndex turns an entry into that number, and kParamCount matches the 36 entries.
 * kMaxAudioOutChoices bounds how many playback devices Audio Out lists.
 */
#pragma once

#include <cstdint>

namespace plugin {

// The host parameters, in declaration order.
enum class ParamIndex : std::uint32_t {
    Rom,
    Core,
    Up,
    Down,
    Left,
    Right,
    A,
    B,
    X,
    Y,
    L,
    R,
    Start,
    Select,
    Reset,
    Pause,
    Speed,
    KeepAspect,
    Smooth,
    Volume,
    Mute,
    AudioOut,
    PadP1,
    PadP2,
    JoyButtons,
    XboxButtons,
    MapPad,
    AutoMute,
    SaveState,
    LoadState,
    Keyboard,
    KeyButtons,
    MapKeys,
    Midi,
    MidiButtons,
    MapMidi,
};

inline constexpr std::uint32_t kParamCount = 36;
inline constexpr std::uint32_t kMaxAudioOutChoices = 30;

constexpr std::uint32_t ToIndex(ParamIndex index) noexcept {
    return static_cast<std::uint32_t>(index);
}

}  // namespace plugin
