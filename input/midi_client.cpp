/*
 * Keeps one process-wide MIDI listener thread that holds every input device open while at least
 * one MidiClient is enabled, and turns incoming note and controller messages into a table of held
 * flags indexed by MidiBinding. SetEnabled counts users under usersMutex and starts the thread for
 * the first one; ReleaseListener stops and joins it when the count returns to zero. The listener
 * rescans device names every kMidiRescanMs and reopens all devices when the list changes or when
 * none opened and some were busy, then publishes counts and a status text. The system callback
 * writes the flags, the press counter and the last pressed code through atomics only, and clients
 * read them without a lock. Each ListenerRun's own stop flag lets an old thread finish while a
 * newer one has taken over.
 */
#include "input/midi_client.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/device_runtime.h"
#include "platform/midi_api.h"

namespace input {

namespace {

// After a failed thread start, SetEnabled refuses new starts for this many milliseconds.
constexpr std::uint64_t kStartRetryMs = 1000;

// The stop request of one listener thread. Each thread has its own, so a listener that is still
// stopping keeps its request while a newer one starts with a clear one.
struct ListenerRun {
    bool stop = false;  // guarded by usersMutex
};

struct ListenerGlobals {
    std::mutex usersMutex;  // guards users, thread, newest, the start bookkeeping
    std::condition_variable wakeup;
    // Number of enabled clients; the listener thread runs while it is above zero.
    int users = 0;
    std::thread thread;
    // The newest listener's run; only that listener writes the counts, the status and clears
    // the state.
    std::shared_ptr<ListenerRun> newest;
    // Set once pinModule reports success; until then each first start asks again.
    bool pinned = false;
    // With startFailedMs, the time of the last refused start, used for the kStartRetryMs wait.
    bool startFailed = false;
    std::uint64_t startFailedMs = 0;

    // Written by the system's MIDI callback thread and the listener, read by the clients.
    std::array<std::atomic<std::uint8_t>, kMidiStateSize> state{};
    // Rises once per press edge; each client compares it with its own seenCounter to learn
    // presses.
    std::atomic<std::int32_t> pressCounter{0};
    std::atomic<MidiBinding> lastPressedCode{0};
    std::atomic<std::int32_t> openCount{0};
    std::atomic<std::int32_t> busyCount{0};

    std::mutex statusMutex;  // guards statusText only
    std::string statusText;
};

// Never destroyed: a listener thread still running when the module goes away (a host that ends
// without destroying its instances) keeps using it, and destroying a joinable thread would end
// the process.
ListenerGlobals& listener = *new ListenerGlobals;

// Runs under usersMutex in both callers, so only a listener that has not been told to stop clears
// the flags.
void ClearState() noexcept {
    for (auto& held : listener.state) held.exchange(0);
}

// The system's MIDI thread: atomics only.
void InputCallback(platform::MidiInHandle, std::uint32_t message, std::uintptr_t,
                   std::uintptr_t param1, std::uintptr_t) {
    // Only data messages carry a short message; param1 packs status, data1 and data2 in its three
    // low bytes.
    if (message != platform::kMimData) return;
    MidiBinding code = 0;
    bool pressed = false;
    if (!DecodeMidiMessage(static_cast<std::uint8_t>(param1),
                           static_cast<std::uint8_t>(param1 >> 8),
                           static_cast<std::uint8_t>(param1 >> 16), code, pressed)) {
        return;
    }
    // The old value tells a new press from a repeated note-on or controller value while already
    // held, which must not count again.
    const std::uint8_t old = listener.state[code].exchange(pressed ? 1 : 0);
    if (pressed && old == 0) {
        // The code is stored before the counter rises, so a client that sees the new count reads
        // this code or a later one.
        listener.lastPressedCode.exchange(code);
        listener.pressCounter.fetch_add(1);
    }
}

std::string WideToUtf8(const std::u16string& text) {
    if (text.empty()) return {};
    const platform::MidiApi& api = platform::GetMidiApi();
    // The first call only measures; with length -1 the measured size includes the terminator,
    // which the resize below drops, e.g. u"Key" measures 4 and returns "Key".
    const int size = api.wideToUtf8(text.c_str(), -1, nullptr, 0);
    if (size <= 0) return {};
    std::string utf8(static_cast<std::size_t>(size), '\0');
    const int written = api.wideToUtf8(text.c_str(), -1, utf8.data(), size);
    if (written <= 0) return {};
    utf8.resize(static_cast<std::size_t>(size - 1));
    return utf8;
}

// One entry per device id in id order, so a name's position is the id later passed to midiInOpen;
// a device whose caps fail still takes its place as "?".
std::vector<std::u16string> ListDeviceNames(const platform::MidiApi& api) {
    std::vector<std::u16string> names;
    const std::uint32_t count = api.midiInGetNumDevs();
    for (std::uint32_t id = 0; id < count; ++id) {
        platform::MidiInCaps caps{};
        if (api.midiInGetDevCapsW(id, &caps, sizeof caps) == platform::kMidiOk) {
            std::size_t length = 0;
            while (length < std::size(caps.szPname) && caps.szPname[length] != 0) ++length;
            names.emplace_back(caps.szPname, length);
        } else {
            names.emplace_back(u"?");
        }
    }
    return names;
}

// Every handle is stopped, reset and closed, and the vector left empty.
void CloseAll(const platform::MidiApi& api, std::vector<platform::MidiInHandle>& handles) {
    for (platform::MidiInHandle handle : handles) {
        api.midiInStop(handle);
        api.midiInReset(handle);
        api.midiInClose(handle);
    }
    handles.clear();
}

// stop is written under usersMutex, so it is read under it too.
bool StopRequested(const ListenerRun& run) {
    std::lock_guard lock(listener.usersMutex);
    return run.stop;
}

void ThreadMain(const std::shared_ptr<ListenerRun>& run) noexcept {
    const platform::MidiApi& api = platform::GetMidiApi();
    const platform::DeviceRuntime& runtime = platform::GetDeviceRuntime();
    std::vector<std::u16string> previous;
    std::vector<platform::MidiInHandle> handles;
    try {
        while (!StopRequested(*run)) {
            std::vector<std::u16string> names = ListDeviceNames(api);
            // An unchanged list is normally left alone; when nothing opened and some devices were
            // busy, every pass retries so a device freed elsewhere is picked up.
            const bool allBusy = !names.empty() && handles.empty() && listener.busyCount.load() > 0;
            if (names != previous || allBusy) {
                // Closed devices send no more note-offs, so the held flags are cleared below
                // before anything reopens, or a key held at that moment would stay held.
                CloseAll(api, handles);
                {
                    // A listener being stopped leaves the devices, the state and the counts to
                    // the one that may already have replaced it.
                    std::lock_guard lock(listener.usersMutex);
                    // Leaves with no handles open, since they were just closed.
                    if (run->stop) break;
                    ClearState();
                }
                std::string text;
                int open = 0;
                int busy = 0;
                for (std::uint32_t id = 0; id < names.size(); ++id) {
                    platform::MidiInHandle handle = nullptr;
                    bool opened =
                        api.midiInOpen(&handle, id, InputCallback, 0,
                                       platform::kCallbackFunction) == platform::kMidiOk &&
                        handle != nullptr;
                    // A device that opens but will not start delivers nothing: it counts as busy.
                    if (opened && api.midiInStart(handle) != platform::kMidiOk) {
                        api.midiInClose(handle);
                        opened = false;
                    }
                    if (!text.empty()) text += ", ";
                    text += WideToUtf8(names[id]);
                    if (opened) {
                        handles.push_back(handle);
                        ++open;
                    } else {
                        text += " (em uso)";
                        ++busy;
                    }
                }
                // Stored even when some opens failed, so a list with at least one open device is
                // not retried until the names change.
                previous = std::move(names);
                std::lock_guard lock(listener.usersMutex);
                // A listener that has been replaced no longer publishes, so it cannot overwrite
                // the newer one's counts and status.
                if (listener.newest == run) {
                    listener.openCount.exchange(open);
                    listener.busyCount.exchange(busy);
                    std::lock_guard status(listener.statusMutex);
                    listener.statusText = std::move(text);
                }
            }
            std::unique_lock lock(listener.usersMutex);
            const std::uint64_t deadline = runtime.tickCountMs() + kMidiRescanMs;
            // The predicate is this run's stop flag; a true result ends the loop, otherwise the
            // rescan repeats after kMidiRescanMs.
            if (runtime.waitUntil(listener.wakeup, lock, deadline, [&] { return run->stop; })) {
                break;
            }
        }
    } catch (...) {
        // Out of memory in a pass: the listener ends as if stopped.
    }
    // Every way out of the loop, including an exception, ends here with all devices closed.
    CloseAll(api, handles);
    std::lock_guard lock(listener.usersMutex);
    // Only the newest listener clears the state; a newer run started meanwhile keeps its flags and
    // counts.
    if (listener.newest == run) {
        ClearState();
        listener.openCount.exchange(0);
        listener.busyCount.exchange(0);
        listener.newest.reset();
    }
}

// Called once per enabled client. The thread is moved out and joined after the lock is released,
// because the listener takes usersMutex to see its stop flag and to finish; joining under the lock
// would wait forever.
void ReleaseListener() noexcept {
    std::thread finished;
    {
        std::lock_guard lock(listener.usersMutex);
        if (--listener.users == 0) {
            if (listener.newest) listener.newest->stop = true;
            listener.wakeup.notify_all();
            finished = std::move(listener.thread);
        }
    }
    if (finished.joinable()) finished.join();
}

}  // namespace

bool DecodeMidiMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                       MidiBinding& code, bool& pressed) noexcept {
    // Channel nibble in bits 7-10, number in bits 0-6; e.g. status 0xB2, data1 7, data2 100 gives
    // base 0x107, code 0x2107 and pressed, since 100 >= 64.
    const MidiBinding base = static_cast<MidiBinding>(status & 15) << 7 | (data1 & 127u);
    switch (status & 0xF0) {
        case 0x80:
            // A note-off is a release whatever its velocity.
            code = 0x1000 | base;
            pressed = false;
            return true;
        case 0x90:
            code = 0x1000 | base;
            pressed = (data2 & 127) != 0;
            return true;
        case 0xB0:
            code = 0x2000 | base;
            pressed = (data2 & 127) >= 64;
            return true;
        default:
            return false;
    }
}

std::string MidiListener::StatusText() {
    std::lock_guard lock(listener.statusMutex);
    return listener.statusText;
}

int MidiListener::UserCount() noexcept {
    std::lock_guard lock(listener.usersMutex);
    return listener.users;
}

std::unique_ptr<MidiClient> MidiClient::Create() {
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<MidiClient>(new MidiClient);
}

MidiClient::~MidiClient() {
    // Only an enabled client holds a user count, so each successful enable is matched by one
    // release.
    if (enabled) ReleaseListener();
}

bool MidiClient::SetEnabled(bool on) noexcept {
    // The unchanged case returns before any lock, which keeps the per-render call cheap.
    if (on == enabled) return true;
    if (!on) {
        enabled = false;
        ReleaseListener();
        return true;
    }
    try {
        const platform::DeviceRuntime& runtime = platform::GetDeviceRuntime();
        std::lock_guard lock(listener.usersMutex);
        if (listener.users == 0) {
            const std::uint64_t now = runtime.tickCountMs();
            // now - startFailedMs is unsigned; a start refused less than a second ago is not
            // retried and the client stays disabled.
            if (listener.startFailed && now - listener.startFailedMs < kStartRetryMs) return false;
            if (!listener.pinned) {
                listener.pinned =
                    platform::GetMidiApi().pinModule(reinterpret_cast<const void*>(&InputCallback));
            }
            // A fresh run, so an older thread still stopping keeps its own set stop flag.
            auto run = std::make_shared<ListenerRun>();
            try {
                listener.thread = runtime.startThread([run] { ThreadMain(run); });
            } catch (...) {
                listener.startFailed = true;
                listener.startFailedMs = now;
                return false;
            }
            listener.startFailed = false;
            listener.newest = std::move(run);
        }
        // Counted only once a thread exists, so a refused start leaves users at zero.
        ++listener.users;
        enabled = true;
        // Presses made before enabling are not reported by TakeLearnedPress.
        seenCounter = listener.pressCounter.load();
        return true;
    } catch (...) {
        // Any throw happens before the user is counted, so the client stays disabled.
        return false;
    }
}

InputBits MidiClient::ReadButtons(const MidiMap& bindings) const noexcept {
    if (!enabled) return 0;
    InputBits bits = 0;
    for (std::size_t key = 0; key < bindings.size(); ++key) {
        const MidiBinding code = bindings[key];
        // Codes outside 1 to 0x2FFF are skipped so the state index stays within the table; 0 is
        // unbound.
        if (code >= 1 && code <= 0x2FFF && listener.state[code].load() != 0) {
            bits |= InputBits{1} << kGameKeyBits[key];
        }
    }
    return bits;
}

MidiBinding MidiClient::TakeLearnedPress() noexcept {
    // Only the last press since the previous call is returned; earlier ones in between are lost.
    const std::int32_t counter = listener.pressCounter.load();
    if (!enabled || counter == seenCounter) return 0;
    seenCounter = counter;
    return listener.lastPressedCode.load();
}

// The counts belong to the shared listener, not to this client.
int MidiClient::OpenDeviceCount() const noexcept { return enabled ? listener.openCount.load() : 0; }

int MidiClient::BusyDeviceCount() const noexcept { return enabled ? listener.busyCount.load() : 0; }

}  // namespace input
