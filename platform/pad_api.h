#pragma once

#include <cstdint>

namespace platform {

// Mirrors of the Win32 pad structures, field for field; pad_api_win32.cpp checks their sizes and
// offsets against the system's own.
struct XINPUT_GAMEPAD {
    std::uint16_t wButtons;
    std::uint8_t bLeftTrigger;
    std::uint8_t bRightTrigger;
    std::int16_t sThumbLX;
    std::int16_t sThumbLY;
    std::int16_t sThumbRX;
    std::int16_t sThumbRY;
};

struct XINPUT_STATE {
    std::uint32_t dwPacketNumber;
    XINPUT_GAMEPAD Gamepad;
};

struct JOYINFOEX {
    std::uint32_t dwSize;
    std::uint32_t dwFlags;
    std::uint32_t dwXpos;
    std::uint32_t dwYpos;
    std::uint32_t dwZpos;
    std::uint32_t dwRpos;
    std::uint32_t dwUpos;
    std::uint32_t dwVpos;
    std::uint32_t dwButtons;
    std::uint32_t dwButtonNumber;
    std::uint32_t dwPOV;
    std::uint32_t dwReserved1;
    std::uint32_t dwReserved2;
};

inline constexpr int kMaxProductNameUnits = 32;  // MAXPNAMELEN
inline constexpr int kMaxOemVxdNameUnits = 260;  // MAX_JOYSTICKOEMVXDNAME

struct JOYCAPSW {
    std::uint16_t wMid;
    std::uint16_t wPid;
    char16_t szPname[kMaxProductNameUnits];
    std::uint32_t wXmin;
    std::uint32_t wXmax;
    std::uint32_t wYmin;
    std::uint32_t wYmax;
    std::uint32_t wZmin;
    std::uint32_t wZmax;
    std::uint32_t wNumButtons;
    std::uint32_t wPeriodMin;
    std::uint32_t wPeriodMax;
    std::uint32_t wRmin;
    std::uint32_t wRmax;
    std::uint32_t wUmin;
    std::uint32_t wUmax;
    std::uint32_t wVmin;
    std::uint32_t wVmax;
    std::uint32_t wCaps;
    std::uint32_t wMaxAxes;
    std::uint32_t wNumAxes;
    std::uint32_t wMaxButtons;
    char16_t szRegKey[kMaxProductNameUnits];
    char16_t szOEMVxD[kMaxOemVxdNameUnits];
};

inline constexpr std::uint32_t kErrorSuccess = 0;                // ERROR_SUCCESS
inline constexpr std::uint32_t kErrorDeviceNotConnected = 1167;  // ERROR_DEVICE_NOT_CONNECTED
inline constexpr std::uint32_t kJoyErrNoError = 0;               // JOYERR_NOERROR
inline constexpr std::uint32_t kJoyErrParms = 165;               // JOYERR_PARMS
inline constexpr std::uint32_t kJoyErrUnplugged = 167;           // JOYERR_UNPLUGGED
inline constexpr std::uint32_t kJoyReturnAll = 0xFF;             // JOY_RETURNALL
inline constexpr std::uint32_t kJoyCapsHasZ = 0x0001;            // JOYCAPS_HASZ
inline constexpr std::uint32_t kJoyCapsHasR = 0x0002;            // JOYCAPS_HASR
inline constexpr std::uint32_t kJoyCapsHasPov = 0x0010;          // JOYCAPS_HASPOV
inline constexpr std::uint32_t kJoyPovCentered = 0xFFFF;         // JOY_POVCENTERED
inline constexpr std::uint16_t kXInputDpadUp = 0x0001;
inline constexpr std::uint16_t kXInputDpadDown = 0x0002;
inline constexpr std::uint16_t kXInputDpadLeft = 0x0004;
inline constexpr std::uint16_t kXInputDpadRight = 0x0008;

// The XInput libraries, in the order they are tried.
inline constexpr const char16_t* kXInputLibraryNames[] = {u"xinput1_4.dll", u"xinput1_3.dll",
                                                          u"xinput9_1_0.dll"};

using PadModule = void*;
using XInputGetStateFunction = std::uint32_t (*)(std::uint32_t userIndex, XINPUT_STATE* state);

// The system calls that pads and joysticks need, shaped like the Win32 functions: the real ones on
// Windows, the simulated pads elsewhere. Every entry is safe to call from any thread.
struct PadApi {
    // LoadLibraryW: null when the library does not load. A library once loaded stays mapped until
    // the process ends: freeLibrary only gives back this reference.
    PadModule (*loadLibrary)(const char16_t* name) noexcept;
    // GetProcAddress of XInputGetState: null when the library lacks it.
    XInputGetStateFunction (*getXInputGetState)(PadModule module) noexcept;
    // FreeLibrary.
    void (*freeLibrary)(PadModule module) noexcept;
    std::uint32_t (*joyGetNumDevs)() noexcept;
    std::uint32_t (*joyGetPosEx)(std::uint32_t joyId, JOYINFOEX* info) noexcept;
    std::uint32_t (*joyGetDevCapsW)(std::uint32_t joyId, JOYCAPSW* caps,
                                    std::uint32_t capsSize) noexcept;
    // WideCharToMultiByte(CP_UTF8, 0, wide, wideUnits, utf8, utf8Bytes, null, null): the bytes
    // written, 0 when the text does not fit (the buffer may then hold part of it, unterminated).
    // Writes no terminator unless one lies within the first wideUnits units.
    int (*wideCharToUtf8)(const char16_t* wide, int wideUnits, char* utf8, int utf8Bytes) noexcept;
};

const PadApi& GetPadApi() noexcept;

}  // namespace platform
