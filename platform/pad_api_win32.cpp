/*
 * Supplies the pad API on Windows by forwarding to the system loader, XInput, the winmm joystick
 * calls and WideCharToMultiByte. The mirror structs and constants of namespace platform are
 * checked at compile time against the system headers, field by field, so the pointer casts that
 * hand mirror structs to the real calls match the real layout exactly. GetPadApi returns one
 * constant table of these forwarders. Any library loaded through it is pinned and stays mapped
 * until the process ends.
 */
#include <windows.h>
// After windows.h:
#include <mmsystem.h>
#include <xinput.h>

#include <cstddef>

#include "platform/pad_api.h"

namespace platform {

// Fails the build when a mirror field's offset or size differs from the system struct's, and names
// the struct and field in the message.
#define TESSARAMUND_SAME_FIELD(mirror, real, field)                     \
    static_assert(offsetof(mirror, field) == offsetof(::real, field) && \
                      sizeof(mirror::field) == sizeof(::real::field),   \
                  #real "." #field " differs")

static_assert(sizeof(XINPUT_GAMEPAD) == sizeof(::XINPUT_GAMEPAD));
TESSARAMUND_SAME_FIELD(XINPUT_GAMEPAD, XINPUT_GAMEPAD, wButtons);
TESSARAMUND_SAME_FIELD(XINPUT_GAMEPAD, XINPUT_GAMEPAD, bLeftTrigger);
TESSARAMUND_SAME_FIELD(XINPUT_GAMEPAD, XINPUT_GAMEPAD, bRightTrigger);
TESSARAMUND_SAME_FIELD(XINPUT_GAMEPAD, XINPUT_GAMEPAD, sThumbLX);
TESSARAMUND_SAME_FIELD(XINPUT_GAMEPAD, XINPUT_GAMEPAD, sThumbLY);
TESSARAMUND_SAME_FIELD(XINPUT_GAMEPAD, XINPUT_GAMEPAD, sThumbRX);
TESSARAMUND_SAME_FIELD(XINPUT_GAMEPAD, XINPUT_GAMEPAD, sThumbRY);

static_assert(sizeof(XINPUT_STATE) == sizeof(::XINPUT_STATE));
TESSARAMUND_SAME_FIELD(XINPUT_STATE, XINPUT_STATE, dwPacketNumber);
TESSARAMUND_SAME_FIELD(XINPUT_STATE, XINPUT_STATE, Gamepad);

// 52 bytes is thirteen 4-byte fields with no padding, so the size is fixed as well as matched.
static_assert(sizeof(JOYINFOEX) == sizeof(::JOYINFOEX) && sizeof(JOYINFOEX) == 52);
TESSARAMUND_SAME_FIELD(JOYINFOEX, JOYINFOEX, dwSize);
TESSARAMUND_SAME_FIELD(JOYINFOEX, JOYINFOEX, dwFlags);
TESSARAMUND_SAME_FIELD(JOYINFOEX, JOYINFOEX, dwXpos);
TESSARAMUND_SAME_FIELD(JOYINFOEX, JOYINFOEX, dwYpos);
TESSARAMUND_SAME_FIELD(JOYINFOEX, JOYINFOEX, dwZpos);
TESSARAMUND_SAME_FIELD(JOYINFOEX, JOYINFOEX, dwRpos);
TESSARAMUND_SAME_FIELD(JOYINFOEX, JOYINFOEX, dwUpos);
TESSARAMUND_SAME_FIELD(JOYINFOEX, JOYINFOEX, dwVpos);
TESSARAMUND_SAME_FIELD(JOYINFOEX, JOYINFOEX, dwButtons);
TESSARAMUND_SAME_FIELD(JOYINFOEX, JOYINFOEX, dwButtonNumber);
TESSARAMUND_SAME_FIELD(JOYINFOEX, JOYINFOEX, dwPOV);
TESSARAMUND_SAME_FIELD(JOYINFOEX, JOYINFOEX, dwReserved1);
TESSARAMUND_SAME_FIELD(JOYINFOEX, JOYINFOEX, dwReserved2);

static_assert(sizeof(JOYCAPSW) == sizeof(::JOYCAPSW));
// The mirror's name arrays are sized by these constants, so they must equal the header's lengths
// for the later fields to line up.
static_assert(kMaxProductNameUnits == MAXPNAMELEN && kMaxOemVxdNameUnits == MAX_JOYSTICKOEMVXDNAME);
// char16_t text reaches the wide calls through reinterpret_cast, which needs the same unit size.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, wMid);
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, wPid);
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, szPname);
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, wXmin);
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, wXmax);
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, wYmin);
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, wYmax);
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, wZmin);
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, wZmax);
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, wNumButtons);
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, wPeriodMin);
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, wPeriodMax);
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, wRmin);
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, wRmax);
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, wUmin);
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, wUmax);
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, wVmin);
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, wVmax);
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, wCaps);
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, wMaxAxes);
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, wNumAxes);
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, wMaxButtons);
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, szRegKey);
TESSARAMUND_SAME_FIELD(JOYCAPSW, JOYCAPSW, szOEMVxD);

#undef TESSARAMUND_SAME_FIELD

// The real calls return these codes and flags unchanged, so the mirror values that callers compare
// against must be the system's.
static_assert(kErrorSuccess == ERROR_SUCCESS &&
              kErrorDeviceNotConnected == ERROR_DEVICE_NOT_CONNECTED);
static_assert(kJoyErrNoError == JOYERR_NOERROR && kJoyErrParms == JOYERR_PARMS &&
              kJoyErrUnplugged == JOYERR_UNPLUGGED);
static_assert(kJoyReturnAll == JOY_RETURNALL && kJoyPovCentered == JOY_POVCENTERED);
static_assert(kJoyCapsHasZ == JOYCAPS_HASZ && kJoyCapsHasR == JOYCAPS_HASR &&
              kJoyCapsHasPov == JOYCAPS_HASPOV);
static_assert(kXInputDpadUp == XINPUT_GAMEPAD_DPAD_UP &&
              kXInputDpadDown == XINPUT_GAMEPAD_DPAD_DOWN &&
              kXInputDpadLeft == XINPUT_GAMEPAD_DPAD_LEFT &&
              kXInputDpadRight == XINPUT_GAMEPAD_DPAD_RIGHT);

namespace {

PadModule LoadLibraryByName(const char16_t* name) noexcept {
    HMODULE module = LoadLibraryW(reinterpret_cast<const wchar_t*>(name));
    // Wine's XInput stops its device thread on unload without waiting for the thread to leave the
    // library's code, which then runs into unmapped memory: once loaded, the library stays mapped
    // until the process ends, whatever FreeLibrary is called later.
    HMODULE pinned = nullptr;
    // The pin's result is not checked; FreeLibraryHandle still drops the ordinary reference that
    // LoadLibraryW took.
    if (module != nullptr)
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(module), &pinned);
    return reinterpret_cast<PadModule>(module);
}

XInputGetStateFunction FindXInputGetState(PadModule module) noexcept {
    // A null module, as a failed load gives, yields a null function without calling
    // GetProcAddress.
    if (module == nullptr) return nullptr;
    // XInputGetState is WINAPI, which on x64 is the one calling convention.
    return reinterpret_cast<XInputGetStateFunction>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), "XInputGetState")));
}

void FreeLibraryHandle(PadModule module) noexcept {
    // Null is skipped, so the result of a failed load can be passed here as it is.
    if (module != nullptr) FreeLibrary(static_cast<HMODULE>(module));
}

std::uint32_t JoyGetNumDevs() noexcept { return joyGetNumDevs(); }

std::uint32_t JoyGetPosEx(std::uint32_t joyId, JOYINFOEX* info) noexcept {
    // The cast relies on the layout checks above.
    return joyGetPosEx(joyId, reinterpret_cast<::JOYINFOEX*>(info));
}

std::uint32_t JoyGetDevCaps(std::uint32_t joyId, JOYCAPSW* caps, std::uint32_t capsSize) noexcept {
    return joyGetDevCapsW(joyId, reinterpret_cast<::JOYCAPSW*>(caps), capsSize);
}

int WideCharToUtf8(const char16_t* wide, int wideUnits, char* utf8, int utf8Bytes) noexcept {
    // Same contract as the simulated converter: -1 units includes the terminator, and 0 output
    // bytes only measures.
    return WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const wchar_t*>(wide), wideUnits, utf8,
                               utf8Bytes, nullptr, nullptr);
}

// Aggregate initialization assigns by position, so the order must follow the members of PadApi.
constexpr PadApi kSystemPads{LoadLibraryByName, FindXInputGetState, FreeLibraryHandle,
                             JoyGetNumDevs,     JoyGetPosEx,        JoyGetDevCaps,
                             WideCharToUtf8};

}  // namespace

const PadApi& GetPadApi() noexcept { return kSystemPads; }

}  // namespace platform
