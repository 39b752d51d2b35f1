#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/pad_api.h"
#include "platform/simulated/sim_export.h"

// The simulated system's XInput pads (user indices 0-3) and WinMM joysticks (ids 0-15). Tests and
// the host harness plug, unplug and move them; the platform's pad table reads them through the
// calls below, which behave as the Win32 functions of the same names. Every function is safe to
// call from any thread.
namespace simdev {

inline constexpr std::uint32_t kXInputSlots = 4;
inline constexpr std::uint32_t kJoystickIds = 16;

// Back to the start of a test: all three XInput libraries loadable and complete, no pad plugged,
// no stick plugged, joyGetNumDevs answering 16, no failure pending, counters and hooks cleared.
SIMDEV_API void ResetPads();

// --- XInput ---------------------------------------------------------------------------------
// Whether LoadLibraryW of that name (e.g. u"xinput1_3.dll") succeeds.
SIMDEV_API void SetXInputLibraryLoads(const std::u16string& name, bool loads);
// Whether the loaded XInput library exports XInputGetState.
SIMDEV_API void SetXInputEntryPointPresent(bool present);
// The XInput library now loaded ("" when none) and how often one was loaded and freed.
SIMDEV_API std::u16string LoadedXInputLibrary();
SIMDEV_API int XInputLibraryLoads();
SIMDEV_API int XInputLibraryFrees();

SIMDEV_API void PlugXInputPad(std::uint32_t userIndex);
SIMDEV_API void UnplugXInputPad(std::uint32_t userIndex);
SIMDEV_API bool XInputPadPlugged(std::uint32_t userIndex);
// The gamepad state a read returns from now on; the packet number rises with every change.
SIMDEV_API void SetXInputGamepad(std::uint32_t userIndex, const platform::XINPUT_GAMEPAD& pad);
SIMDEV_API platform::XINPUT_GAMEPAD XInputGamepad(std::uint32_t userIndex);
// The next `count` reads of a plugged pad fail as if it were gone.
SIMDEV_API void FailXInputReads(std::uint32_t userIndex, int count);
SIMDEV_API std::uint64_t XInputGetStateCalls(std::uint32_t userIndex);

// --- WinMM joysticks ------------------------------------------------------------------------
// What joyGetNumDevs answers (16 on a usual system, whatever is plugged).
SIMDEV_API void SetJoyNumDevs(std::uint32_t count);
// Plugs a stick at `joyId` with these capabilities and a centred, idle state.
SIMDEV_API void PlugJoystick(std::uint32_t joyId, const platform::JOYCAPSW& caps);
SIMDEV_API void UnplugJoystick(std::uint32_t joyId);
SIMDEV_API bool JoystickPlugged(std::uint32_t joyId);
// The position, buttons and hat that joyGetPosEx returns (dwSize and dwFlags are the caller's).
SIMDEV_API void SetJoystickInfo(std::uint32_t joyId, const platform::JOYINFOEX& info);
SIMDEV_API platform::JOYINFOEX JoystickInfo(std::uint32_t joyId);
// The next `count` joyGetPosEx calls on a plugged stick fail with JOYERR_UNPLUGGED.
SIMDEV_API void FailJoystickReads(std::uint32_t joyId, int count);
// While set, joyGetDevCapsW on that id fails with JOYERR_PARMS.
SIMDEV_API void FailJoystickCaps(std::uint32_t joyId, bool fail);
SIMDEV_API std::uint64_t JoyGetPosExCalls(std::uint32_t joyId);
SIMDEV_API std::uint64_t JoyGetNumDevsCalls();
SIMDEV_API std::uint64_t JoyGetDevCapsCalls();

// Capabilities of an ordinary stick: the name, X and Y over 0-65535, `buttons` buttons.
SIMDEV_API platform::JOYCAPSW MakeJoystickCaps(const std::u16string& name, std::uint16_t vendorId,
                                               std::uint16_t productId, std::uint32_t buttons);
// A centred stick over 0-65535 with nothing pressed and the hat centred.
SIMDEV_API platform::JOYINFOEX CentredJoystickInfo();

// Runs `action` once, inside the next read of that pad or stick (XInputGetState or joyGetPosEx,
// from any thread), before the read looks at the device: a way to unplug a device mid-read or
// move the clock while a pass runs.
SIMDEV_API void DuringNextXInputRead(std::uint32_t userIndex, std::function<void()> action);
SIMDEV_API void DuringNextJoystickRead(std::uint32_t joyId, std::function<void()> action);

// Blocks (at most `timeout` of real time) until `passes` device listings (joyGetNumDevs calls)
// have been made and `waiters` threads sit in the simulated clock's WaitUntil, i.e. the
// enumeration threads have finished those passes and wait for the next. False on timeout.
SIMDEV_API bool WaitForPadPasses(std::uint64_t passes, std::size_t waiters,
                                 std::chrono::milliseconds timeout);

// The calls themselves, as the platform's pad table on Linux binds them.
SIMDEV_API void* LoadLibraryW(const char16_t* name) noexcept;
SIMDEV_API platform::XInputGetStateFunction GetXInputGetState(void* module) noexcept;
SIMDEV_API void FreeLibrary(void* module) noexcept;
SIMDEV_API std::uint32_t XInputGetState(std::uint32_t userIndex,
                                        platform::XINPUT_STATE* state) noexcept;
SIMDEV_API std::uint32_t joyGetNumDevs() noexcept;
SIMDEV_API std::uint32_t joyGetPosEx(std::uint32_t joyId, platform::JOYINFOEX* info) noexcept;
SIMDEV_API std::uint32_t joyGetDevCapsW(std::uint32_t joyId, platform::JOYCAPSW* caps,
                                        std::uint32_t capsSize) noexcept;

}  // namespace simdev
