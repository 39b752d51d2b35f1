/*
 * Opens and polls the pads of one PadInput: Open loads an XInput library and its state function,
 * the first Poll starts an enumeration thread, and each Poll then reads the four XInput slots and
 * the listed WinMM joysticks into PadDevices for the read functions. The enumeration thread probes
 * absent XInput indexes and lists joysticks once a period, replacing the published list under the
 * mutex and raising generation only when the ids change; Poll copies the list only when it sees a
 * new generation. Poll also keeps the first new press as the pending capture, which TakeCapture
 * hands out once. Close stops and joins the thread before the library is freed.
 */
#include "input/pad_input.h"

#include <bit>
#include <functional>
#include <utility>

#include "input/pad_devices.h"

namespace input {

namespace {

constexpr uint16_t kXboxButtonBits = 0xF3F0;  // wButtons without the d-pad and the free bits
// Bits that kXboxButtonBits leaves out of wButtons, reused for the triggers so one mask holds
// buttons and triggers without a clash.
constexpr uint16_t kLeftTriggerBit = 0x0400;
constexpr uint16_t kRightTriggerBit = 0x0800;

// The first bit of `pressed` in the order of kXboxButtonNames.
int32_t PreferredXboxBit(XboxButtonMask pressed) noexcept {
    // When several buttons go down in one poll, the earliest row of kXboxButtonNames wins.
    for (const XboxButtonName& row : kXboxButtonNames)
        if ((pressed & row.mask) != 0) return row.mask;
    return 0;
}

}  // namespace

XboxButtonMask XboxButtonsOf(const platform::XINPUT_GAMEPAD& pad) noexcept {
    XboxButtonMask buttons = pad.wButtons & kXboxButtonBits;
    // Strictly above the threshold: a trigger byte of exactly 100 is not pressed.
    if (pad.bLeftTrigger > kTriggerThreshold) buttons |= kLeftTriggerBit;
    if (pad.bRightTrigger > kTriggerThreshold) buttons |= kRightTriggerBit;
    return buttons;
}

// Only absent indexes are asked; a found pad stays present until a failed read in Poll clears its
// flag. The state read here is thrown away.
void PadDevices::ProbeXInput() noexcept {
    if (xinputGetState == nullptr) return;
    for (uint32_t index = 0; index < slots.size(); ++index) {
        if (xinputPresent[index].load()) continue;
        platform::XINPUT_STATE scratch{};
        if (xinputGetState(index, &scratch) == platform::kErrorSuccess)
            xinputPresent[index].exchange(true);
    }
}

std::vector<JoystickEntry> PadDevices::ListJoysticks() const {
    std::vector<JoystickEntry> fresh;
    // A stick whose position or caps cannot be read is skipped, so a list position need not equal
    // its joyId.
    const uint32_t count = std::min(api.joyGetNumDevs(), kMaxJoysticks);
    for (uint32_t id = 0; id < count; ++id) {
        JoystickEntry entry;
        entry.joyId = id;
        entry.info.dwSize = sizeof(platform::JOYINFOEX);
        entry.info.dwFlags = platform::kJoyReturnAll;
        if (api.joyGetPosEx(id, &entry.info) != platform::kJoyErrNoError) continue;
        if (api.joyGetDevCapsW(id, &entry.caps, sizeof(platform::JOYCAPSW)) !=
            platform::kJoyErrNoError)
            continue;
        entry.ok = true;
        entry.isXbox = entry.caps.wMid == kXboxVendorId;
        fresh.push_back(entry);
    }
    return fresh;
}

// Runs under mutex. Before the first pass is ready the list is always published; after that an
// unchanged set of ids leaves it and generation alone, so Poll copies nothing.
void PadDevices::Publish(std::vector<JoystickEntry>&& fresh) {
    // Only the ids count: a different stick under the same id keeps what was first listed.
    const bool sameIds = ready && fresh.size() == publishedJoysticks.size() &&
                         std::equal(fresh.begin(), fresh.end(), publishedJoysticks.begin(),
                                    [](const JoystickEntry& a, const JoystickEntry& b) {
                                        return a.joyId == b.joyId;
                                    });
    if (sameIds) return;
    publishedJoysticks = std::move(fresh);
    generation.fetch_add(1);
}

void PadDevices::EnumerationThread() noexcept {
    const std::function<bool()> stopped = [this] { return stop; };
    std::unique_lock lock(mutex);
    while (!stop) {
        // Probing and listing call the device API unlocked, so Poll never waits on a slow device
        // call.
        lock.unlock();
        ProbeXInput();
        std::vector<JoystickEntry> fresh;
        bool listed = false;
        try {
            fresh = ListJoysticks();
            listed = true;
        } catch (...) {
            // Short of memory: this pass publishes nothing.
        }
        lock.lock();
        try {
            if (listed) Publish(std::move(fresh));
        } catch (...) {
        }
        // Set after every pass, including one that failed to list; the first Poll waits for it.
        ready = true;
        wakeup.notify_all();
        try {
            runtime.waitUntil(
                wakeup, lock,
                runtime.tickCountMs() + static_cast<uint64_t>(kEnumerationPeriod.count()), stopped);
        } catch (...) {
            // Without a working wait the thread ends rather than spin.
            return;
        }
    }
}

PadInput::PadInput() = default;

PadInput::~PadInput() { Close(); }

void PadInput::Open() {
    // A second Open keeps the devices, maps and capture already there.
    if (devices) return;
    devices = std::make_unique<PadDevices>(platform::GetPadApi(), platform::GetDeviceRuntime());
    joyMap = kDefaultJoyMap;
    xboxMap = kDefaultXboxMap;
    capture = {};
    // The first library name that loads is used; with none, xinputGetState stays null and XInput
    // pads are never read.
    for (const char16_t* name : platform::kXInputLibraryNames) {
        devices->xinputModule = devices->api.loadLibrary(name);
        if (devices->xinputModule != nullptr) break;
    }
    if (devices->xinputModule != nullptr)
        devices->xinputGetState = devices->api.getXInputGetState(devices->xinputModule);
}

void PadInput::Close() noexcept {
    if (!devices) return;
    if (devices->enumThread.joinable()) {
        {
            // stop is set under the mutex so the waiting predicate cannot miss it between its
            // check and its wait.
            std::lock_guard lock(devices->mutex);
            devices->stop = true;
        }
        devices->wakeup.notify_all();
        try {
            devices->enumThread.join();
        } catch (...) {
            devices->enumThread.detach();
        }
    }
    // Freed only after the thread has been joined, since ProbeXInput calls into this library.
    if (devices->xinputModule != nullptr) devices->api.freeLibrary(devices->xinputModule);
    devices.reset();
}

void PadInput::Poll() noexcept {
    if (!devices) return;
    PadDevices& d = *devices;
    try {
        if (!d.enumThread.joinable()) {
            // A thread the system refused is asked for again at most once a period; until one
            // runs no device is found, and only the very first start waits for its first pass.
            const uint64_t now = d.runtime.tickCountMs();
            const bool first = !d.startTried;
            if (first ||
                now - d.lastStartTryMs >= static_cast<uint64_t>(kEnumerationPeriod.count())) {
                d.startTried = true;
                d.lastStartTryMs = now;
                try {
                    d.enumThread = d.runtime.startThread([&d] { d.EnumerationThread(); });
                } catch (...) {
                }
                // Only the very first start waits, up to kFirstPollWait, so that poll already sees
                // the devices of the first pass.
                if (first && d.enumThread.joinable()) {
                    std::unique_lock lock(d.mutex);
                    d.runtime.waitUntil(d.wakeup, lock,
                                        now + static_cast<uint64_t>(kFirstPollWait.count()),
                                        [&d] { return d.ready; });
                }
            }
        }

        for (uint32_t index = 0; index < d.slots.size(); ++index) {
            XInputSlot& slot = d.slots[index];
            XboxButtonMask buttons = 0;
            // Cleared each poll; slot.state keeps its last good read, but the read functions
            // ignore a slot that is not connected.
            slot.connected = false;
            if (d.xinputGetState != nullptr && d.xinputPresent[index].load()) {
                platform::XINPUT_STATE state{};
                if (d.xinputGetState(index, &state) == platform::kErrorSuccess) {
                    slot.connected = true;
                    slot.state = state;
                    buttons = XboxButtonsOf(state.Gamepad);
                } else {
                    // The enumeration thread probes this index again, and Poll stops calling it
                    // until then.
                    d.xinputPresent[index].exchange(false);
                }
            }
            // Only buttons not held at the last poll count, e.g. last 0x1000 and now 0x3000 give
            // 0x2000; a pad that drops out reads 0, so buttons held on its return count again.
            const XboxButtonMask pressed = buttons & ~slot.lastButtons;
            slot.lastButtons = buttons;
            // The first press stays pending until taken; later ones are not recorded.
            if (pressed != 0 && capture.kind == PadCaptureKind::None)
                capture = {PadCaptureKind::XboxButton, PreferredXboxBit(pressed)};
        }

        // generation is read without the lock; the copy itself is taken under it.
        const int32_t generation = d.generation.load();
        if (generation != d.seenGeneration) {
            std::lock_guard lock(d.mutex);
            d.polledJoysticks = d.publishedJoysticks;
            d.seenGeneration = generation;
        }

        for (JoystickEntry& entry : d.polledJoysticks) {
            entry.info.dwSize = sizeof(platform::JOYINFOEX);
            entry.info.dwFlags = platform::kJoyReturnAll;
            entry.ok = d.api.joyGetPosEx(entry.joyId, &entry.info) == platform::kJoyErrNoError;
        }

        for (const JoystickEntry& entry : d.polledJoysticks) {
            const uint32_t buttons = entry.ok ? entry.info.dwButtons : 0;
            // A new id starts at 0, so buttons already held when a stick first appears count as a
            // press.
            uint32_t& previous = d.lastJoystickButtons[entry.joyId];
            const uint32_t pressed = buttons & ~previous;
            previous = buttons;
            // Xbox-vendor sticks are not learned from. The lowest new button wins, numbered from
            // 1: pressed 0b1000 gives 4.
            if (pressed != 0 && !entry.isXbox && capture.kind == PadCaptureKind::None)
                capture = {PadCaptureKind::JoystickButton, 1 + std::countr_zero(pressed)};
        }
    } catch (...) {
        // Short of memory: this poll keeps what it had read.
    }
}

PadCapture PadInput::TakeCapture() noexcept { return std::exchange(capture, PadCapture{}); }

}  // namespace input
