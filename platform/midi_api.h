#pragma once

#include <cstdint>

namespace platform {

// The WinMM MIDI input calls the listener uses, bound to winmm.dll on Windows and to the
// simulated devices elsewhere. Results are MMRESULT values: 0 is success.
using MidiInHandle = void*;
using MidiResult = std::uint32_t;

inline constexpr MidiResult kMidiOk = 0;
inline constexpr std::uint32_t kMimData = 0x3C3;
inline constexpr std::uint32_t kCallbackFunction = 0x00030000;

// MIDIINCAPSW, laid out as Windows lays it out (checked against the real one on Windows).
struct MidiInCaps {
    std::uint16_t wMid;
    std::uint16_t wPid;
    std::uint32_t vDriverVersion;
    char16_t szPname[32];
    std::uint32_t dwSupport;
};

// MIDIINPROC. `param1` of MIM_DATA holds the short message: status, then the two data bytes.
using MidiInProc = void (*)(MidiInHandle handle, std::uint32_t message, std::uintptr_t instance,
                            std::uintptr_t param1, std::uintptr_t param2);

struct MidiApi {
    std::uint32_t (*midiInGetNumDevs)() noexcept;
    MidiResult (*midiInGetDevCapsW)(std::uintptr_t deviceId, MidiInCaps* caps,
                                    std::uint32_t size) noexcept;
    MidiResult (*midiInOpen)(MidiInHandle* handle, std::uint32_t deviceId, MidiInProc callback,
                             std::uintptr_t instance, std::uint32_t flags) noexcept;
    MidiResult (*midiInStart)(MidiInHandle handle) noexcept;
    MidiResult (*midiInStop)(MidiInHandle handle) noexcept;
    MidiResult (*midiInReset)(MidiInHandle handle) noexcept;
    MidiResult (*midiInClose)(MidiInHandle handle) noexcept;
    // WideCharToMultiByte(CP_UTF8, 0, text, length, out, outSize, nullptr, nullptr).
    int (*wideToUtf8)(const char16_t* text, int length, char* out, int outSize) noexcept;
    // Keeps the module holding `address` mapped until the process ends (GetModuleHandleExW with
    // GET_MODULE_HANDLE_EX_FLAG_PIN), so a thread of it may outlive an unload.
    bool (*pinModule)(const void* address) noexcept;
};

const MidiApi& GetMidiApi() noexcept;

}  // namespace platform
