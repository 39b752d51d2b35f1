/*
 * Simulates XInput library loading, XInput pads and WinMM joysticks in one Pads state guarded by
 * padsMutex. A test plugs devices, sets their readings and queues failures, and the system-side
 * functions read the same state and count each call. The XInput read function is handed out only
 * after a load has succeeded and still holds a reference. Each read can run a one-shot test action
 * with the lock released, as if another thread acted in the middle of the read. Each joyGetNumDevs
 * call wakes WaitForPadPasses.
 */
#include "platform/simulated/sim_pads.h"

#include <array>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include "platform/simulated/sim_clock.h"

namespace simdev {

namespace {

// `failReads` is how many of the next reads of a plugged pad fail, `calls` counts reads of this
// slot, and `duringRead` runs once inside the next read.
struct XInputPad {
    bool plugged = false;
    platform::XINPUT_STATE state{};
    int failReads = 0;
    std::uint64_t calls = 0;
    std::function<void()> duringRead;
};

// The same as XInputPad, plus `failCaps`, which makes joyGetDevCapsW refuse while it is set.
struct Joystick {
    bool plugged = false;
    platform::JOYCAPSW caps{};
    platform::JOYINFOEX info{};
    int failReads = 0;
    bool failCaps = false;
    std::uint64_t calls = 0;
    std::function<void()> duringRead;
};

struct Library {
    bool loads = true;
};

// `loaded` names the library while `references` is above zero. `numDevs` is what joyGetNumDevs
// reports, whichever sticks are plugged.
struct Pads {
    std::map<std::u16string, Library> libraries;
    bool entryPointPresent = true;
    std::u16string loaded;
    int references = 0;
    int loads = 0;
    int frees = 0;
    std::array<XInputPad, kXInputSlots> xinput{};
    std::uint32_t numDevs = kJoystickIds;
    std::array<Joystick, kJoystickIds> sticks{};
    std::uint64_t numDevsCalls = 0;
    std::uint64_t capsCalls = 0;
};

// Every known library name loads by default.
Pads MakePads() {
    Pads pads;
    for (const char16_t* name : platform::kXInputLibraryNames) pads.libraries[name] = Library{};
    return pads;
}

std::mutex padsMutex;
std::condition_variable passesChanged;
Pads pads = MakePads();  // guarded by padsMutex

// A distinct address for the one loaded library.
char libraryToken;

// Folds only ASCII A to Z to lower case; a null pointer gives an empty string. Example:
// "XINPUT.DLL" becomes "xinput.dll". MakePads stores names as given, so a lookup matches only a
// stored lower-case name.
std::u16string NameOf(const char16_t* name) {
    std::u16string text;
    for (; name != nullptr && *name != u'\0'; ++name) {
        char16_t unit = *name;
        if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
        text.push_back(unit);
    }
    return text;
}

}  // namespace

void ResetPads() {
    std::lock_guard lock(padsMutex);
    // Replaces the whole state, including counts, references and pending read actions.
    pads = MakePads();
}

void SetXInputLibraryLoads(const std::u16string& name, bool loads) {
    std::lock_guard lock(padsMutex);
    // operator[] adds a name the table did not know, so a test can make a new name loadable.
    pads.libraries[NameOf(name.c_str())].loads = loads;
}

void SetXInputEntryPointPresent(bool present) {
    std::lock_guard lock(padsMutex);
    pads.entryPointPresent = present;
}

std::u16string LoadedXInputLibrary() {
    std::lock_guard lock(padsMutex);
    return pads.loaded;
}

int XInputLibraryLoads() {
    std::lock_guard lock(padsMutex);
    return pads.loads;
}

int XInputLibraryFrees() {
    std::lock_guard lock(padsMutex);
    return pads.frees;
}

void PlugXInputPad(std::uint32_t userIndex) {
    std::lock_guard lock(padsMutex);
    // An out-of-range index is ignored here and in the other slot setters.
    if (userIndex < kXInputSlots) pads.xinput[userIndex].plugged = true;
}

void UnplugXInputPad(std::uint32_t userIndex) {
    std::lock_guard lock(padsMutex);
    if (userIndex < kXInputSlots) pads.xinput[userIndex].plugged = false;
}

bool XInputPadPlugged(std::uint32_t userIndex) {
    std::lock_guard lock(padsMutex);
    return userIndex < kXInputSlots && pads.xinput[userIndex].plugged;
}

void SetXInputGamepad(std::uint32_t userIndex, const platform::XINPUT_GAMEPAD& pad) {
    std::lock_guard lock(padsMutex);
    if (userIndex >= kXInputSlots) return;
    platform::XINPUT_STATE& state = pads.xinput[userIndex].state;
    state.Gamepad = pad;
    // Bumping the packet number lets a reader tell new input apart, even when the buttons are
    // unchanged; for example, 4 becomes 5.
    ++state.dwPacketNumber;
}

platform::XINPUT_GAMEPAD XInputGamepad(std::uint32_t userIndex) {
    std::lock_guard lock(padsMutex);
    return userIndex < kXInputSlots ? pads.xinput[userIndex].state.Gamepad
                                    : platform::XINPUT_GAMEPAD{};
}

void FailXInputReads(std::uint32_t userIndex, int count) {
    std::lock_guard lock(padsMutex);
    if (userIndex < kXInputSlots) pads.xinput[userIndex].failReads = count;
}

std::uint64_t XInputGetStateCalls(std::uint32_t userIndex) {
    std::lock_guard lock(padsMutex);
    return userIndex < kXInputSlots ? pads.xinput[userIndex].calls : 0;
}

void SetJoyNumDevs(std::uint32_t count) {
    std::lock_guard lock(padsMutex);
    pads.numDevs = count;
}

void PlugJoystick(std::uint32_t joyId, const platform::JOYCAPSW& caps) {
    std::lock_guard lock(padsMutex);
    if (joyId >= kJoystickIds) return;
    Joystick& stick = pads.sticks[joyId];
    stick.plugged = true;
    stick.caps = caps;
    // Plugging resets the readings to centred.
    stick.info = CentredJoystickInfo();
}

void UnplugJoystick(std::uint32_t joyId) {
    std::lock_guard lock(padsMutex);
    if (joyId < kJoystickIds) pads.sticks[joyId].plugged = false;
}

bool JoystickPlugged(std::uint32_t joyId) {
    std::lock_guard lock(padsMutex);
    return joyId < kJoystickIds && pads.sticks[joyId].plugged;
}

void SetJoystickInfo(std::uint32_t joyId, const platform::JOYINFOEX& info) {
    std::lock_guard lock(padsMutex);
    if (joyId < kJoystickIds) pads.sticks[joyId].info = info;
}

platform::JOYINFOEX JoystickInfo(std::uint32_t joyId) {
    std::lock_guard lock(padsMutex);
    return joyId < kJoystickIds ? pads.sticks[joyId].info : platform::JOYINFOEX{};
}

void FailJoystickReads(std::uint32_t joyId, int count) {
    std::lock_guard lock(padsMutex);
    if (joyId < kJoystickIds) pads.sticks[joyId].failReads = count;
}

void FailJoystickCaps(std::uint32_t joyId, bool fail) {
    std::lock_guard lock(padsMutex);
    if (joyId < kJoystickIds) pads.sticks[joyId].failCaps = fail;
}

std::uint64_t JoyGetPosExCalls(std::uint32_t joyId) {
    std::lock_guard lock(padsMutex);
    return joyId < kJoystickIds ? pads.sticks[joyId].calls : 0;
}

std::uint64_t JoyGetNumDevsCalls() {
    std::lock_guard lock(padsMutex);
    return pads.numDevsCalls;
}

std::uint64_t JoyGetDevCapsCalls() {
    std::lock_guard lock(padsMutex);
    return pads.capsCalls;
}

platform::JOYCAPSW MakeJoystickCaps(const std::u16string& name, std::uint16_t vendorId,
                                    std::uint16_t productId, std::uint32_t buttons) {
    platform::JOYCAPSW caps{};
    caps.wMid = vendorId;
    caps.wPid = productId;
    // Stops one unit short of the array, so at least the last unit stays zero.
    for (std::size_t i = 0; i < name.size() && i + 1 < std::size(caps.szPname); ++i)
        caps.szPname[i] = name[i];
    caps.wXmax = caps.wYmax = caps.wZmax = caps.wRmax = caps.wUmax = caps.wVmax = 65535;
    caps.wNumButtons = caps.wMaxButtons = buttons;
    caps.wNumAxes = caps.wMaxAxes = 2;
    return caps;
}

platform::JOYINFOEX CentredJoystickInfo() {
    platform::JOYINFOEX info{};
    info.dwSize = sizeof info;
    info.dwFlags = platform::kJoyReturnAll;
    // 32767 is the midpoint of the 0 to 65535 range that MakeJoystickCaps gives each axis.
    info.dwXpos = info.dwYpos = info.dwZpos = info.dwRpos = 32767;
    info.dwPOV = platform::kJoyPovCentered;
    return info;
}

void DuringNextXInputRead(std::uint32_t userIndex, std::function<void()> action) {
    std::lock_guard lock(padsMutex);
    // Replaces any action still pending for this slot.
    if (userIndex < kXInputSlots) pads.xinput[userIndex].duringRead = std::move(action);
}

void DuringNextJoystickRead(std::uint32_t joyId, std::function<void()> action) {
    std::lock_guard lock(padsMutex);
    if (joyId < kJoystickIds) pads.sticks[joyId].duringRead = std::move(action);
}

bool WaitForPadPasses(std::uint64_t passes, std::size_t waiters,
                      std::chrono::milliseconds timeout) {
    // One deadline covers both waits, so the whole call stays within `timeout`.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    {
        std::unique_lock lock(padsMutex);
        if (!passesChanged.wait_until(lock, deadline, [&] { return pads.numDevsCalls >= passes; }))
            return false;
    }
    // A thread that has listed the devices left WaitUntil before, so once it waits again its
    // pass is over.
    const auto left = deadline - std::chrono::steady_clock::now();
    // Example: with a 100 ms timeout and a first wait that took 30 ms, about 70 ms are left. If
    // the first wait overran, the second wait gets zero rather than a negative time.
    return WaitForWaiters(waiters,
                          std::max(std::chrono::milliseconds(0),
                                   std::chrono::duration_cast<std::chrono::milliseconds>(left)));
}

void* LoadLibraryW(const char16_t* name) noexcept {
    std::lock_guard lock(padsMutex);
    const auto found = pads.libraries.find(NameOf(name));
    if (found == pads.libraries.end() || !found->second.loads) return nullptr;
    // One library at a time, counted as the system counts its references.
    if (pads.references++ == 0) pads.loaded = found->first;
    ++pads.loads;
    return &libraryToken;
}

platform::XInputGetStateFunction GetXInputGetState(void* module) noexcept {
    std::lock_guard lock(padsMutex);
    // Hands out the function only for the token, while a load holds a reference and the entry
    // point is present.
    if (module != &libraryToken || pads.loaded.empty() || !pads.entryPointPresent) return nullptr;
    return &XInputGetState;
}

void FreeLibrary(void* module) noexcept {
    std::lock_guard lock(padsMutex);
    // Frees of an unknown module, or with no reference held, are ignored and not counted.
    if (module != &libraryToken || pads.references == 0) return;
    // Example: after two loads, two frees take `references` from 2 to 1 to 0, clear `loaded` on
    // the second and leave `frees` at 2.
    if (--pads.references == 0) pads.loaded.clear();
    ++pads.frees;
}

std::uint32_t XInputGetState(std::uint32_t userIndex, platform::XINPUT_STATE* state) noexcept {
    std::function<void()> during;
    {
        std::lock_guard lock(padsMutex);
        // Out-of-range indices return before `calls` is counted.
        if (userIndex >= kXInputSlots) return platform::kErrorDeviceNotConnected;
        XInputPad& pad = pads.xinput[userIndex];
        ++pad.calls;
        // exchange takes the action out of the slot, so it runs only once.
        during = std::exchange(pad.duringRead, nullptr);
    }
    // Runs without the lock, because the action may call the setters, which take padsMutex. The
    // second lock then sees whatever the action changed.
    if (during) during();
    std::lock_guard lock(padsMutex);
    XInputPad& pad = pads.xinput[userIndex];
    // `failReads` is used up only by reads of a plugged pad.
    if (!pad.plugged) return platform::kErrorDeviceNotConnected;
    if (pad.failReads > 0) {
        --pad.failReads;
        return platform::kErrorDeviceNotConnected;
    }
    *state = pad.state;
    return platform::kErrorSuccess;
}

std::uint32_t joyGetNumDevs() noexcept {
    std::uint32_t count;
    {
        std::lock_guard lock(padsMutex);
        ++pads.numDevsCalls;
        count = pads.numDevs;
    }
    // Notified after unlocking. WaitForPadPasses rechecks `numDevsCalls` under the lock.
    passesChanged.notify_all();
    return count;
}

std::uint32_t joyGetPosEx(std::uint32_t joyId, platform::JOYINFOEX* info) noexcept {
    std::function<void()> during;
    {
        std::lock_guard lock(padsMutex);
        // Out-of-range ids return before `calls` is counted.
        if (joyId >= kJoystickIds) return platform::kJoyErrParms;
        Joystick& stick = pads.sticks[joyId];
        ++stick.calls;
        during = std::exchange(stick.duringRead, nullptr);
    }
    if (during) during();
    std::lock_guard lock(padsMutex);
    Joystick& stick = pads.sticks[joyId];
    // The argument check comes after the action, so a bad `info` still counts the call and still
    // uses up the action.
    if (info == nullptr || info->dwSize != sizeof(platform::JOYINFOEX))
        return platform::kJoyErrParms;
    if (!stick.plugged) return platform::kJoyErrUnplugged;
    if (stick.failReads > 0) {
        --stick.failReads;
        return platform::kJoyErrUnplugged;
    }
    // The caller's size and flags are kept; only the readings come from the stored info.
    const std::uint32_t size = info->dwSize;
    const std::uint32_t flags = info->dwFlags;
    *info = stick.info;
    info->dwSize = size;
    info->dwFlags = flags;
    return platform::kJoyErrNoError;
}

std::uint32_t joyGetDevCapsW(std::uint32_t joyId, platform::JOYCAPSW* caps,
                             std::uint32_t capsSize) noexcept {
    std::lock_guard lock(padsMutex);
    // Every call is counted, including rejected ones.
    ++pads.capsCalls;
    if (joyId >= kJoystickIds || caps == nullptr || capsSize != sizeof(platform::JOYCAPSW))
        return platform::kJoyErrParms;
    const Joystick& stick = pads.sticks[joyId];
    // An unplugged stick and a failing one give the same error as bad arguments.
    if (!stick.plugged || stick.failCaps) return platform::kJoyErrParms;
    *caps = stick.caps;
    return platform::kJoyErrNoError;
}

}  // namespace simdev
