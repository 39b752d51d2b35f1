/*
 * Binds MidiApi to the WinMM and Win32 calls. Static checks prove that MidiInCaps, the handle
 * type, char16_t and the constants match the system's own. That lets each wrapper cast its
 * pointers and handles to the Win32 types and forward the call unchanged. GetMidiApi returns one
 * constant table of these wrappers.
 */
#include <windows.h>
// mmsystem.h needs the types of windows.h.
#include <mmsystem.h>

#include <cstddef>

#include "platform/midi_api.h"

namespace platform {

static_assert(sizeof(MidiInCaps) == sizeof(MIDIINCAPSW));
static_assert(offsetof(MidiInCaps, wMid) == offsetof(MIDIINCAPSW, wMid));
static_assert(offsetof(MidiInCaps, wPid) == offsetof(MIDIINCAPSW, wPid));
static_assert(offsetof(MidiInCaps, vDriverVersion) == offsetof(MIDIINCAPSW, vDriverVersion));
static_assert(offsetof(MidiInCaps, szPname) == offsetof(MIDIINCAPSW, szPname));
static_assert(sizeof(MidiInCaps::szPname) == sizeof(MIDIINCAPSW::szPname));
static_assert(offsetof(MidiInCaps, dwSupport) == offsetof(MIDIINCAPSW, dwSupport));
// Needed for the cast of char16_t text to wchar_t in WideToUtf8, and for the name field szPname.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
static_assert(sizeof(MidiInHandle) == sizeof(HMIDIIN));
static_assert(kMimData == MIM_DATA);
static_assert(kCallbackFunction == CALLBACK_FUNCTION);
static_assert(kMidiOk == MMSYSERR_NOERROR);

namespace {

std::uint32_t GetNumDevs() noexcept { return midiInGetNumDevs(); }

// The caller's size passes through unchanged; the static_assert above makes sizeof(MidiInCaps)
// equal to the system structure's size.
MidiResult GetDevCaps(std::uintptr_t deviceId, MidiInCaps* caps, std::uint32_t size) noexcept {
    return midiInGetDevCapsW(deviceId, reinterpret_cast<MIDIINCAPSW*>(caps), size);
}

MidiResult Open(MidiInHandle* handle, std::uint32_t deviceId, MidiInProc callback,
                std::uintptr_t instance, std::uint32_t flags) noexcept {
    // MIDIINPROC is CALLBACK (stdcall), which x64 treats as the one calling convention.
    return midiInOpen(reinterpret_cast<HMIDIIN*>(handle), deviceId,
                      reinterpret_cast<DWORD_PTR>(callback), instance, flags);
}

// Each casts the opaque handle back to HMIDIIN, which the size check on the handle type allows.
MidiResult Start(MidiInHandle handle) noexcept { return midiInStart(static_cast<HMIDIIN>(handle)); }
MidiResult Stop(MidiInHandle handle) noexcept { return midiInStop(static_cast<HMIDIIN>(handle)); }
MidiResult Reset(MidiInHandle handle) noexcept { return midiInReset(static_cast<HMIDIIN>(handle)); }
MidiResult Close(MidiInHandle handle) noexcept { return midiInClose(static_cast<HMIDIIN>(handle)); }

int WideToUtf8(const char16_t* text, int length, char* out, int outSize) noexcept {
    return WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t*>(text), length, out,
                               outSize, nullptr, nullptr);
}

// With both flags, the pointer is taken as an address inside the module, and that module then
// stays loaded until the process ends. The returned handle itself is not used.
bool PinModule(const void* address) noexcept {
    HMODULE module = nullptr;
    return GetModuleHandleExW(
               GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
               static_cast<LPCWSTR>(address), &module) != 0;
}

// The table is positional: its order must follow the MidiApi fields.
constexpr MidiApi kWinMmApi{GetNumDevs, GetDevCaps, Open,       Start,    Stop,
                            Reset,      Close,      WideToUtf8, PinModule};

}  // namespace

const MidiApi& GetMidiApi() noexcept { return kWinMmApi; }

}  // namespace platform
