/*
 * Simulates WinMM MIDI input for tests: a device list the test edits, handles opened on those
 * devices, and a detached thread that hands each queued short message to the started handle of its
 * device. All state lives in one MidiSystem that is never destroyed; `mutex` guards its data, and
 * `changed` wakes every waiter, whether a test waiting on a count or the delivery thread waiting
 * for work. The delivery thread, stop, reset and close all take `callbackMutex` before `mutex`, so
 * none of the three calls returns while a callback of its handle is still running. A test can
 * block chosen calls with HoldMidiCalls until ReleaseMidiCalls.
 */
#include "platform/simulated/sim_midi.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace simdev {

namespace {

// A plugged device. `key` is the stable number tests use. The system calls instead address a
// device by its current position in `devices`, and that position shifts when an earlier device is
// unplugged.
struct Device {
    int key;
    std::u16string name;
    bool busy = false;
    bool capsFails = false;
    bool startFails = false;
};

// An open handle. `device` holds the device's key, not its list position, so the handle stays tied
// to the same device when others are unplugged.
struct Handle {
    int device;
    platform::MidiInProc callback;
    std::uintptr_t instance;
    bool started = false;
};

struct Message {
    int device;
    std::uint32_t data;
};

struct MidiSystem {
    // Held while a callback runs; stop, reset and close take it first, so that once they return
    // no callback of that handle is running or will run.
    std::mutex callbackMutex;
    std::mutex mutex;  // guards everything below
    std::condition_variable changed;
    std::vector<Device> devices;  // plugged, in list order
    // Keyed by the handle value given out. MidiInOpen allows at most one entry per device key.
    std::map<std::uintptr_t, Handle> handles;
    // Handle values only count up and are never reused, so a closed handle stays invalid.
    std::uintptr_t nextHandle = 0x100;
    // ResetMidi leaves this alone, so a key from an earlier test never matches a newer device.
    int nextKey = 1;
    std::deque<Message> queue;
    // True from taking a message off the queue until its delivery is finished. Without it,
    // WaitForMidiDelivery could see an empty queue while a callback was still running.
    bool delivering = false;
    bool threadRunning = false;
    std::uint64_t delivered = 0;
    int opensSucceeded = 0;
    int openAttempts = 0;
    std::uint64_t countCalls = 0;
    // `holdCalls` is how many more calls of `heldCall` to block, and `heldCallers` is how many are
    // blocked now. `releases` counts ReleaseMidiCalls, so a blocked call can tell that a release
    // came after it started waiting.
    MidiCall heldCall = MidiCall::GetNumDevs;
    int holdCalls = 0;
    int heldCallers = 0;
    std::uint64_t releases = 0;
};

// Never destroyed: the callback thread and a listener still running at exit may use it.
MidiSystem& System() {
    static MidiSystem* const system = new MidiSystem;
    return *system;
}

Device* FindDevice(MidiSystem& s, int key) {
    auto it = std::find_if(s.devices.begin(), s.devices.end(),
                           [&](const Device& device) { return device.key == key; });
    return it == s.devices.end() ? nullptr : &*it;
}

Handle* FindHandle(MidiSystem& s, platform::MidiInHandle handle) {
    auto it = s.handles.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == s.handles.end() ? nullptr : &it->second;
}

// Body of the one delivery thread, started by the first SendMidi; it never returns.
void DeliverForever() {
    MidiSystem& s = System();
    for (;;) {
        Message message;
        {
            std::unique_lock lock(s.mutex);
            s.changed.wait(lock, [&] { return !s.queue.empty(); });
            message = s.queue.front();
            s.queue.pop_front();
            s.delivering = true;
        }
        bool reached = false;
        {
            // This lock is taken before the handle is looked up. A stop or close that got the lock
            // first has already cleared or removed the handle. One that comes later waits until
            // the callback returns. So the callback must not call MidiInStop, MidiInReset or
            // MidiInClose itself, because they would wait on this lock.
            std::lock_guard running(s.callbackMutex);
            platform::MidiInProc callback = nullptr;
            std::uintptr_t instance = 0;
            std::uintptr_t handle = 0;
            {
                std::lock_guard lock(s.mutex);
                // A message from a device unplugged since SendMidi, or from one with no started
                // handle, is dropped: it is neither delivered nor counted.
                if (FindDevice(s, message.device)) {
                    for (const auto& [id, open] : s.handles) {
                        if (open.device == message.device && open.started) {
                            callback = open.callback;
                            instance = open.instance;
                            handle = id;
                        }
                    }
                }
            }
            // The callback runs with `mutex` released, so tests can read counts and make other
            // calls while it runs.
            if (callback) {
                callback(reinterpret_cast<platform::MidiInHandle>(handle), platform::kMimData,
                         instance, message.data, 0);
                reached = true;
            }
        }
        {
            std::lock_guard lock(s.mutex);
            s.delivering = false;
            if (reached) ++s.delivered;
        }
        // Wakes WaitForMidiDelivery and ResetMidi, which wait for the queue to drain.
        s.changed.notify_all();
    }
}

// Blocks a call that the test asked to hold until the test releases it.
void HoldIfAsked(MidiSystem& s, std::unique_lock<std::mutex>& lock, MidiCall call) {
    // Does nothing unless the test asked to hold this kind of call and holds remain.
    if (s.holdCalls <= 0 || s.heldCall != call) return;
    --s.holdCalls;
    ++s.heldCallers;
    // A snapshot of the release count. Only a ReleaseMidiCalls made after this point frees the
    // call.
    const std::uint64_t releases = s.releases;
    s.changed.notify_all();
    // Waiting releases `mutex`, so other calls and the test keep running while this caller is
    // blocked.
    s.changed.wait(lock, [&] { return s.releases != releases; });
    --s.heldCallers;
    s.changed.notify_all();
}

// Stop and reset only clear `started`; the handle stays open and can be started again. They do not
// notify, because no waiter here is waiting for a stop.
platform::MidiResult StopOrReset(platform::MidiInHandle handle) {
    MidiSystem& s = System();
    std::lock_guard running(s.callbackMutex);
    std::lock_guard lock(s.mutex);
    Handle* open = FindHandle(s, handle);
    if (!open) return kMidiInvalidHandle;
    open->started = false;
    return platform::kMidiOk;
}

}  // namespace

int PlugMidiDevice(const std::u16string& name) {
    MidiSystem& s = System();
    std::lock_guard lock(s.mutex);
    s.devices.push_back(Device{s.nextKey, name});
    return s.nextKey++;
}

void UnplugMidiDevice(int device) {
    MidiSystem& s = System();
    std::lock_guard lock(s.mutex);
    // Handles on the device stay open, but their messages are dropped and MidiInStart on them
    // fails.
    std::erase_if(s.devices, [&](const Device& d) { return d.key == device; });
}

void SetMidiDeviceBusy(int device, bool busy) {
    MidiSystem& s = System();
    std::lock_guard lock(s.mutex);
    if (Device* d = FindDevice(s, device)) d->busy = busy;
}

void SetMidiCapsFails(int device, bool fails) {
    MidiSystem& s = System();
    std::lock_guard lock(s.mutex);
    if (Device* d = FindDevice(s, device)) d->capsFails = fails;
}

void SetMidiStartFails(int device, bool fails) {
    MidiSystem& s = System();
    std::lock_guard lock(s.mutex);
    if (Device* d = FindDevice(s, device)) d->startFails = fails;
}

void SendMidi(int device, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    MidiSystem& s = System();
    {
        std::lock_guard lock(s.mutex);
        // Example: status 0x90, data1 0x3C and data2 0x64 pack to 0x643C90. The device key is not
        // checked here; a message for an unknown key is dropped when it is delivered.
        s.queue.push_back(Message{device, static_cast<std::uint32_t>(status) |
                                              static_cast<std::uint32_t>(data1) << 8 |
                                              static_cast<std::uint32_t>(data2) << 16});
        // Started on first use only, under `mutex`, so two concurrent sends cannot start two
        // threads.
        if (!s.threadRunning) {
            std::thread(DeliverForever).detach();
            s.threadRunning = true;
        }
    }
    s.changed.notify_all();
}

bool WaitForMidiDelivery(std::chrono::milliseconds timeout) {
    MidiSystem& s = System();
    std::unique_lock lock(s.mutex);
    // Dropped messages count as done, just like delivered ones.
    return s.changed.wait_for(lock, timeout, [&] { return s.queue.empty() && !s.delivering; });
}

bool WaitForMidiDeviceStarted(int device, std::chrono::milliseconds timeout) {
    MidiSystem& s = System();
    std::unique_lock lock(s.mutex);
    return s.changed.wait_for(lock, timeout, [&] {
        return std::any_of(s.handles.begin(), s.handles.end(), [&](const auto& open) {
            return open.second.device == device && open.second.started;
        });
    });
}

std::uint64_t MidiMessagesDelivered() {
    MidiSystem& s = System();
    std::lock_guard lock(s.mutex);
    return s.delivered;
}

int OpenMidiHandles() {
    MidiSystem& s = System();
    std::lock_guard lock(s.mutex);
    return static_cast<int>(s.handles.size());
}

int MidiOpensSucceeded() {
    MidiSystem& s = System();
    std::lock_guard lock(s.mutex);
    return s.opensSucceeded;
}

int MidiOpenAttempts() {
    MidiSystem& s = System();
    std::lock_guard lock(s.mutex);
    return s.openAttempts;
}

std::uint64_t MidiDeviceCountCalls() {
    MidiSystem& s = System();
    std::lock_guard lock(s.mutex);
    return s.countCalls;
}

bool WaitForMidiDeviceCountCalls(std::uint64_t calls, std::chrono::milliseconds timeout) {
    MidiSystem& s = System();
    std::unique_lock lock(s.mutex);
    return s.changed.wait_for(lock, timeout, [&] { return s.countCalls >= calls; });
}

void HoldMidiCalls(MidiCall call, int calls) {
    MidiSystem& s = System();
    std::lock_guard lock(s.mutex);
    s.heldCall = call;
    s.holdCalls = calls;
}

void ReleaseMidiCalls() {
    MidiSystem& s = System();
    {
        std::lock_guard lock(s.mutex);
        s.holdCalls = 0;
        ++s.releases;
    }
    s.changed.notify_all();
}

bool WaitForMidiCallsHeld(int callers, std::chrono::milliseconds timeout) {
    MidiSystem& s = System();
    std::unique_lock lock(s.mutex);
    return s.changed.wait_for(lock, timeout, [&] { return s.heldCallers >= callers; });
}

void ResetMidi() {
    MidiSystem& s = System();
    // Released first so that held callers can finish and `heldCallers` can reach zero.
    ReleaseMidiCalls();
    std::unique_lock lock(s.mutex);
    // Bounded at 20 seconds of real time; the state is cleared even if the wait times out.
    // `nextKey`, `nextHandle` and `releases` are kept.
    s.changed.wait_for(lock, std::chrono::seconds(20),
                       [&] { return s.queue.empty() && !s.delivering && s.heldCallers == 0; });
    s.queue.clear();
    s.devices.clear();
    s.handles.clear();
    s.delivered = 0;
    s.opensSucceeded = 0;
    s.openAttempts = 0;
    s.countCalls = 0;
}

std::uint32_t MidiInGetNumDevs() noexcept {
    MidiSystem& s = System();
    std::unique_lock lock(s.mutex);
    // The call is counted and announced before any hold, so WaitForMidiDeviceCountCalls sees a
    // held scan. The device count is read after release, so it reflects devices changed while the
    // call was held.
    ++s.countCalls;
    s.changed.notify_all();
    HoldIfAsked(s, lock, MidiCall::GetNumDevs);
    return static_cast<std::uint32_t>(s.devices.size());
}

platform::MidiResult MidiInGetDevCaps(std::uintptr_t deviceId, platform::MidiInCaps* caps,
                                      std::uint32_t size) noexcept {
    MidiSystem& s = System();
    std::lock_guard lock(s.mutex);
    // `deviceId` is a list position. Example: plug A (key 1) and B (key 2), then unplug A;
    // position 0 is now B and reports wPid 2.
    if (deviceId >= s.devices.size()) return kMidiBadDeviceId;
    const Device& device = s.devices[deviceId];
    if (device.capsFails || !caps || size < sizeof(platform::MidiInCaps)) return kMidiError;
    *caps = platform::MidiInCaps{};
    caps->wMid = 0x00FF;
    caps->wPid = static_cast<std::uint16_t>(device.key);
    const std::size_t length = std::min<std::size_t>(device.name.size(), 31);
    std::copy_n(device.name.begin(), length, caps->szPname);
    return platform::kMidiOk;
}

platform::MidiResult MidiInOpen(platform::MidiInHandle* handle, std::uint32_t deviceId,
                                platform::MidiInProc callback, std::uintptr_t instance,
                                std::uint32_t flags) noexcept {
    MidiSystem& s = System();
    std::unique_lock lock(s.mutex);
    // Held before anything is counted or checked, so a test can change the devices while the open
    // is blocked.
    HoldIfAsked(s, lock, MidiCall::Open);
    ++s.openAttempts;
    if (!handle) return kMidiError;
    *handle = nullptr;
    if (deviceId >= s.devices.size()) return kMidiBadDeviceId;
    if (flags != platform::kCallbackFunction || !callback) return kMidiError;
    const Device& device = s.devices[deviceId];
    // One handle per device, whether or not it has been started.
    const bool alreadyOpen = std::any_of(s.handles.begin(), s.handles.end(), [&](const auto& open) {
        return open.second.device == device.key;
    });
    if (device.busy || alreadyOpen) return kMidiAllocated;
    const std::uintptr_t id = s.nextHandle++;
    s.handles.emplace(id, Handle{device.key, callback, instance});
    ++s.opensSucceeded;
    *handle = reinterpret_cast<platform::MidiInHandle>(id);
    return platform::kMidiOk;
}

platform::MidiResult MidiInStart(platform::MidiInHandle handle) noexcept {
    MidiSystem& s = System();
    std::lock_guard lock(s.mutex);
    Handle* open = FindHandle(s, handle);
    if (!open) return kMidiInvalidHandle;
    Device* device = FindDevice(s, open->device);
    // A handle whose device has been unplugged cannot be started.
    if (!device || device->startFails) return kMidiError;
    open->started = true;
    // Wakes WaitForMidiDeviceStarted.
    s.changed.notify_all();
    return platform::kMidiOk;
}

platform::MidiResult MidiInStop(platform::MidiInHandle handle) noexcept {
    return StopOrReset(handle);
}

platform::MidiResult MidiInReset(platform::MidiInHandle handle) noexcept {
    return StopOrReset(handle);
}

platform::MidiResult MidiInClose(platform::MidiInHandle handle) noexcept {
    MidiSystem& s = System();
    {
        std::unique_lock lock(s.mutex);
        // `mutex` is dropped before `callbackMutex` is taken. DeliverForever holds `callbackMutex`
        // while taking `mutex`, so taking them in the opposite order could deadlock.
        HoldIfAsked(s, lock, MidiCall::Close);
    }
    std::lock_guard running(s.callbackMutex);
    std::lock_guard lock(s.mutex);
    // Erasing an unknown or already closed handle gives kMidiInvalidHandle.
    return s.handles.erase(reinterpret_cast<std::uintptr_t>(handle)) ? platform::kMidiOk
                                                                     : kMidiInvalidHandle;
}

}  // namespace simdev
