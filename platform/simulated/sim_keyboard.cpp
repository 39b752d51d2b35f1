/*
 * Simulates the keyboard hook, message queue, thread and window calls of the Kb-prefixed API, and
 * lets tests press keys and inject failures. One Desktop that is never destroyed holds, under one
 * mutex, the per-thread queues, installed hooks, thread records and failure counters. A key event
 * puts a hook call in the queue of each hook's owner, newest hook first, and waits for that
 * thread's GetMessageW to run the procedure and store its answer; a nonzero answer stops the key
 * there. Waits on a thread handle join its system thread once the body has finished.
 */
#include "platform/simulated/sim_keyboard.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/simulated/sim_clock.h"

namespace simdev {

namespace {

using platform::KeyboardHandle;

// Real time, not simulated: a hook that has not answered by then makes the key report NoAnswer.
constexpr auto kHookAnswerLimit = std::chrono::seconds(10);
// An INFINITE wait gives up after this much real time and is counted in abandonedWaits, so a stuck
// thread cannot hang a test.
constexpr auto kInfiniteWaitLimit = std::chrono::seconds(10);

// One call of a hook procedure, made on the hook's thread for an injecting thread.
struct HookCall {
    KeyboardHandle hook;
    std::uintptr_t wParam;
    platform::KBDLLHOOKSTRUCT event;
    bool done = false;
    // Nonzero means the procedure swallowed the key.
    std::intptr_t result = 0;
};

struct QueueItem {
    platform::MSG message{};
    std::shared_ptr<HookCall> call;  // set for a hook call, which GetMessageW runs itself
};

struct Queue {
    std::deque<QueueItem> items;
    std::condition_variable changed;
};

struct Hook {
    KeyboardHandle handle;
    platform::HookProcedure procedure;
    std::uint32_t threadId;
};

struct SimThread {
    bool finished = false;
    std::thread
        system;  // joined by the wait that sees it end, as a thread handle signals only then
};

// The simulated system outlives every static destructor: a thread may still wait in GetMessageW
// while the process exits.
struct Desktop {
    std::mutex mutex;
    std::condition_variable changed;  // hook answers and thread ends
    // Queues are created on first use and never freed, so a thread still waiting in GetMessageW
    // keeps a valid reference.
    std::map<std::uint32_t, Queue*> queues;
    std::vector<Hook> hooks;  // newest first, as the system calls them
    // Hooks and threads draw handles from this one counter, so no handle names both.
    std::uintptr_t nextHandle = 0x1000;
    std::map<KeyboardHandle, std::shared_ptr<SimThread>> threads;
    int running = 0;
    int abandonedWaits = 0;
    int pins = 0;
    int hookFailures = 0;
    int postFailures = 0;
    std::uint64_t postsFailUntilMs = 0;  // on the simulated clock
    Foreground foreground = Foreground::Ours;
    // Indexed by the low byte of the key code. reachedDown changes only for events that no hook
    // swallowed or left unanswered.
    std::array<bool, 256> physicalDown{};
    std::array<bool, 256> reachedDown{};
    // Alt went down as a system key and no other system key came since: its key-up is a
    // system key too, which is what opens a window's menu.
    bool altAloneSinceDown = false;
    // Run once, by the next KbGetTickCount64 made inside a hook procedure.
    std::function<void()> tickAction;
};

Desktop& TheDesktop() {
    static auto* desktop = new Desktop;
    return *desktop;
}

// Starting above 0 keeps 0 free to mean a thread that has no id yet.
std::atomic<std::uint32_t> nextThreadId{100};
thread_local std::uint32_t currentThreadId = 0;
// True only while this thread runs a hook procedure from KbGetMessageW.
thread_local bool insideHook = false;

constexpr std::uintptr_t kOurWindow = 0x10;
constexpr std::uintptr_t kOtherWindow = 0x20;
constexpr std::uint32_t kOtherProcess = 0x7FFF0001;
// GetCurrentProcessId reads memory on Windows; getpid is a system call here, and the render call
// asks on every frame.
constexpr std::uint32_t kOurProcess = 0x7FFF0002;

Queue& QueueOf(Desktop& desktop, std::uint32_t threadId) {
    // operator[] inserts a null entry for a new id, which is then filled.
    Queue*& queue = desktop.queues[threadId];
    if (queue == nullptr) queue = new Queue;
    return *queue;
}

const void* MainProgramBase() {
    const void* base = nullptr;
    dl_iterate_phdr(
        [](dl_phdr_info* object, std::size_t, void* out) {
            *static_cast<const void**>(out) = reinterpret_cast<const void*>(object->dlpi_addr);
            return 1;  // the first object is the program
        },
        &base);
    return base;
}

bool IsAlt(std::uint32_t vk) { return vk == 18 || vk == 164 || vk == 165; }

// Checks the generic code, the left one and the right one after it: AnyDown(desktop, 18, 164)
// looks at 18, 164 and 165.
bool AnyDown(const Desktop& desktop, std::uint32_t generic, std::uint32_t left) {
    return desktop.physicalDown[generic] || desktop.physicalDown[left] ||
           desktop.physicalDown[left + 1];
}

// As Windows classifies a key event once the key's own state has changed: a system key while Alt
// is held without Ctrl (Ctrl+Alt is AltGr), and the key-up of an Alt pressed on its own.
std::uintptr_t MessageOf(Desktop& desktop, std::uint32_t vk, bool down) {
    // Alt down then Alt up: the down sees Alt held without Ctrl, so it is a system key-down and
    // sets altAloneSinceDown; the up finds Alt released but the flag set, so it is a system
    // key-up. Alt, then A, then Alt up: A clears the flag, so that Alt-up is a plain key-up.
    const bool system = (IsAlt(vk) && desktop.altAloneSinceDown) ||
                        (AnyDown(desktop, 18, 164) && !AnyDown(desktop, 17, 162));
    if (!system) return down ? platform::kWmKeyDown : platform::kWmKeyUp;
    desktop.altAloneSinceDown = down && IsAlt(vk);
    return down ? platform::kWmSysKeyDown : platform::kWmSysKeyUp;
}

KeyFate Inject(std::uint32_t vk, bool down) {
    Desktop& desktop = TheDesktop();
    std::unique_lock lock(desktop.mutex);
    // Codes above 255 share a slot with their low byte; the hook still receives the full code.
    desktop.physicalDown[vk & 0xFF] = down;
    const std::uintptr_t wParam = MessageOf(desktop, vk & 0xFF, down);
    // A copy, so hooks added or removed while wait_for releases the lock do not disturb this loop.
    const std::vector<Hook> hooks = desktop.hooks;
    for (const Hook& hook : hooks) {
        auto call = std::make_shared<HookCall>(HookCall{hook.handle, wParam, {}});
        call->event.vkCode = vk;
        call->event.time = static_cast<std::uint32_t>(NowMs());
        QueueItem item;
        item.call = call;
        Queue& queue = QueueOf(desktop, hook.threadId);
        queue.items.push_back(item);
        queue.changed.notify_all();
        // wait_for releases the desktop mutex, which the hook's thread needs in order to take the
        // item and run the procedure.
        if (!desktop.changed.wait_for(lock, kHookAnswerLimit, [&] { return call->done; })) {
            call->done = true;  // the thread, if it ever gets there, skips it
            return KeyFate::NoAnswer;
        }
        // A swallowing hook keeps the key from older hooks and leaves reachedDown unchanged.
        if (call->result != 0) return KeyFate::Swallowed;
    }
    desktop.reachedDown[vk & 0xFF] = down;
    return KeyFate::Reached;
}

}  // namespace

std::uint64_t KbGetTickCount64() noexcept {
    const std::uint64_t now = NowMs();
    // The action is swapped out under the lock and run outside it, so it may call into the desktop
    // again, and it runs at most once.
    if (insideHook) {
        std::function<void()> action;
        {
            Desktop& desktop = TheDesktop();
            std::lock_guard lock(desktop.mutex);
            action.swap(desktop.tickAction);
        }
        if (action) action();
    }
    return now;
}

int KbPeekMessageW(platform::MSG* message, KeyboardHandle, std::uint32_t, std::uint32_t,
                   std::uint32_t) noexcept {
    Desktop& desktop = TheDesktop();
    std::lock_guard lock(desktop.mutex);
    Queue& queue = QueueOf(desktop, KbGetCurrentThreadId());
    for (const QueueItem& item : queue.items) {
        // Hook calls are not messages and are skipped; the first posted message is reported but
        // stays in the queue.
        if (item.call) continue;
        if (message != nullptr) *message = item.message;
        return 1;
    }
    return 0;
}

std::uint32_t KbGetCurrentThreadId() noexcept {
    // The id is assigned on the thread's first call and stays fixed for its life.
    if (currentThreadId == 0) currentThreadId = nextThreadId.fetch_add(1);
    return currentThreadId;
}

int KbGetModuleHandleExW(std::uint32_t flags, const void* address,
                         KeyboardHandle* module) noexcept {
    *module = nullptr;
    Dl_info info{};
    // Only the from-address form is handled; dladdr gives the base of the object that holds the
    // address, and that base serves as the handle.
    if ((flags & platform::kModuleFlagFromAddress) == 0 || dladdr(address, &info) == 0) return 0;
    *module = info.dli_fbase;
    if ((flags & platform::kModuleFlagPin) != 0) {
        // RTLD_NODELETE on an already loaded module keeps it mapped until the process ends; the
        // program itself is never unloaded.
        void* pinned = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        // dlclose drops only the extra reference that dlopen took; the NODELETE mark stays. When
        // dlopen cannot find the object, only the main program is still accepted.
        if (pinned != nullptr)
            dlclose(pinned);
        else if (info.dli_fbase != MainProgramBase())
            return 0;
        Desktop& desktop = TheDesktop();
        std::lock_guard lock(desktop.mutex);
        // Counted so that tests can see, through PinCount, that a pin took place.
        ++desktop.pins;
    }
    return 1;
}

KeyboardHandle KbSetWindowsHookExW(int hookId, platform::HookProcedure procedure, KeyboardHandle,
                                   std::uint32_t threadId) noexcept {
    Desktop& desktop = TheDesktop();
    std::lock_guard lock(desktop.mutex);
    // Only a global low-level keyboard hook is accepted. It belongs to the calling thread, whose
    // GetMessageW must run its calls.
    if (hookId != platform::kWhKeyboardLl || procedure == nullptr || threadId != 0) return nullptr;
    // Each injected failure uses up one install attempt before any handle is taken.
    if (desktop.hookFailures > 0) {
        --desktop.hookFailures;
        return nullptr;
    }
    auto* handle = reinterpret_cast<KeyboardHandle>(desktop.nextHandle++);
    // Inserted at the front so that Inject calls the newest hook first.
    desktop.hooks.insert(desktop.hooks.begin(), Hook{handle, procedure, KbGetCurrentThreadId()});
    desktop.changed.notify_all();
    return handle;
}

int KbGetMessageW(platform::MSG* message, KeyboardHandle, std::uint32_t, std::uint32_t) noexcept {
    Desktop& desktop = TheDesktop();
    std::unique_lock lock(desktop.mutex);
    Queue& queue = QueueOf(desktop, KbGetCurrentThreadId());
    for (;;) {
        // Blocks with the desktop mutex released until the queue holds something.
        queue.changed.wait(lock, [&] { return !queue.items.empty(); });
        QueueItem item = queue.items.front();
        queue.items.pop_front();
        if (!item.call) {
            *message = item.message;
            // WM_QUIT makes the call return 0, so a GetMessageW loop ends.
            return item.message.message == platform::kWmQuit ? 0 : 1;
        }
        std::shared_ptr<HookCall> call = item.call;
        // The injector already timed out and marked the call done; no one waits for this answer.
        if (call->done) continue;
        const auto hook = std::find_if(desktop.hooks.begin(), desktop.hooks.end(),
                                       [&](const Hook& h) { return h.handle == call->hook; });
        std::intptr_t result = 0;
        // A hook removed after its call was queued answers 0, which lets the key pass.
        if (hook != desktop.hooks.end()) {
            const platform::HookProcedure procedure = hook->procedure;
            platform::KBDLLHOOKSTRUCT event = call->event;
            // The procedure runs unlocked, so it may call desktop functions such as
            // KbGetTickCount64 or post messages without deadlock.
            lock.unlock();
            insideHook = true;
            result = procedure(platform::kHcAction, call->wParam,
                               reinterpret_cast<std::intptr_t>(&event));
            insideHook = false;
            lock.lock();
        }
        // Stored under the lock and announced on desktop.changed, where Inject waits for it.
        call->result = result;
        call->done = true;
        desktop.changed.notify_all();
    }
}

// No windows exist, so translating does nothing.
int KbTranslateMessage(const platform::MSG*) noexcept { return 0; }

std::intptr_t KbDispatchMessageW(const platform::MSG*) noexcept { return 0; }

int KbUnhookWindowsHookEx(KeyboardHandle hook) noexcept {
    Desktop& desktop = TheDesktop();
    std::lock_guard lock(desktop.mutex);
    const auto found = std::find_if(desktop.hooks.begin(), desktop.hooks.end(),
                                    [&](const Hook& h) { return h.handle == hook; });
    if (found == desktop.hooks.end()) return 0;
    desktop.hooks.erase(found);
    desktop.changed.notify_all();
    return 1;
}

// No hook chain lies behind the caller, so the answer is always 0, which passes the key on.
std::intptr_t KbCallNextHookEx(KeyboardHandle, int, std::uintptr_t, std::intptr_t) noexcept {
    return 0;
}

KeyboardHandle KbGetForegroundWindow() noexcept {
    Desktop& desktop = TheDesktop();
    std::lock_guard lock(desktop.mutex);
    switch (desktop.foreground) {
        case Foreground::Ours:
            return reinterpret_cast<KeyboardHandle>(kOurWindow);
        case Foreground::Other:
            return reinterpret_cast<KeyboardHandle>(kOtherWindow);
        case Foreground::None:
            break;
    }
    return nullptr;
}

std::uint32_t KbGetWindowThreadProcessId(KeyboardHandle window, std::uint32_t* processId) noexcept {
    const auto value = reinterpret_cast<std::uintptr_t>(window);
    std::uint32_t process = 0;
    // Only the two simulated window values map to a process; any other handle, null included,
    // gives process 0 and a return of 0.
    if (value == kOurWindow) process = KbGetCurrentProcessId();
    if (value == kOtherWindow) process = kOtherProcess;
    if (processId != nullptr) *processId = process;
    return process == 0 ? 0 : 1;
}

std::uint32_t KbGetCurrentProcessId() noexcept { return kOurProcess; }

int KbPostThreadMessageW(std::uint32_t threadId, std::uint32_t message, std::uintptr_t wParam,
                         std::intptr_t lParam) noexcept {
    Desktop& desktop = TheDesktop();
    std::lock_guard lock(desktop.mutex);
    if (desktop.postFailures > 0) {
        --desktop.postFailures;
        return 0;
    }
    // Timed failures follow the simulated clock, so moving it past postsFailUntilMs ends them.
    if (NowMs() < desktop.postsFailUntilMs) return 0;
    const auto found = desktop.queues.find(threadId);
    // A thread that never touched its queue has none, and the post to it fails.
    if (found == desktop.queues.end()) return 0;
    QueueItem item;
    item.message.message = message;
    item.message.wParam = wParam;
    item.message.lParam = lParam;
    found->second->items.push_back(item);
    found->second->changed.notify_all();
    return 1;
}

std::uint32_t KbWaitForSingleObject(KeyboardHandle handle, std::uint32_t timeoutMs) noexcept {
    Desktop& desktop = TheDesktop();
    std::unique_lock lock(desktop.mutex);
    const auto found = desktop.threads.find(handle);
    if (found == desktop.threads.end()) return platform::kWaitFailed;
    const std::shared_ptr<SimThread> thread = found->second;
    const auto limit = timeoutMs == platform::kInfinite
                           ? std::chrono::milliseconds(kInfiniteWaitLimit)
                           : std::chrono::milliseconds(timeoutMs);
    // On success the std::thread is moved out and joined outside the lock; a later wait on the
    // same handle finds it not joinable and returns at once.
    if (desktop.changed.wait_for(lock, limit, [&] { return thread->finished; })) {
        std::thread ended = std::move(thread->system);
        lock.unlock();
        if (ended.joinable()) ended.join();
        return platform::kWaitObject0;
    }
    if (timeoutMs == platform::kInfinite) {
        ++desktop.abandonedWaits;
        return platform::kWaitTimeout;
    }
    // The time waited has passed on the desktop's clock too.
    lock.unlock();
    AdvanceMs(timeoutMs);
    return platform::kWaitTimeout;
}

KeyboardHandle KbCreateThread(platform::ThreadBody body, void* parameter) noexcept {
    Desktop& desktop = TheDesktop();
    auto thread = std::make_shared<SimThread>();
    KeyboardHandle handle = nullptr;
    {
        std::lock_guard lock(desktop.mutex);
        // The record exists and running is counted before the thread starts, so a body that ends
        // at once cannot push running below its true value.
        handle = reinterpret_cast<KeyboardHandle>(desktop.nextHandle++);
        desktop.threads[handle] = thread;
        ++desktop.running;
    }
    try {
        // The lambda holds its own shared_ptr to the record, so the record outlives KbCloseHandle.
        std::thread system = StartThread([&desktop, thread, body, parameter] {
            body(parameter);
            std::lock_guard lock(desktop.mutex);
            thread->finished = true;
            --desktop.running;
            desktop.changed.notify_all();
        });
        std::lock_guard lock(desktop.mutex);
        // Stored under the lock, since the thread may already have finished and a wait may be
        // reading the record.
        thread->system = std::move(system);
    } catch (...) {
        std::lock_guard lock(desktop.mutex);
        desktop.threads.erase(handle);
        --desktop.running;
        return nullptr;
    }
    return handle;
}

int KbCloseHandle(KeyboardHandle handle) noexcept {
    Desktop& desktop = TheDesktop();
    std::unique_lock lock(desktop.mutex);
    const auto found = desktop.threads.find(handle);
    if (found == desktop.threads.end()) return 0;
    const bool finished = found->second->finished;
    std::thread system = std::move(found->second->system);
    desktop.threads.erase(found);
    lock.unlock();
    // A thread that outlives its handle runs on, as on the system; one still running at exit
    // ends with the process.
    if (system.joinable()) {
        // A finished thread is joined; a running one is detached, because destroying a joinable
        // std::thread ends the process.
        if (finished)
            system.join();
        else
            system.detach();
    }
    return 1;
}

void SetForeground(Foreground window) noexcept {
    Desktop& desktop = TheDesktop();
    std::lock_guard lock(desktop.mutex);
    desktop.foreground = window;
}

KeyFate PressKey(std::uint32_t vk) { return Inject(vk, true); }

KeyFate ReleaseKey(std::uint32_t vk) { return Inject(vk, false); }

bool KeyDownReached(std::uint32_t vk) {
    Desktop& desktop = TheDesktop();
    std::lock_guard lock(desktop.mutex);
    return desktop.reachedDown[vk & 0xFF];
}

void FailHookInstalls(int count) noexcept {
    Desktop& desktop = TheDesktop();
    std::lock_guard lock(desktop.mutex);
    desktop.hookFailures = count;
}

void FailThreadPosts(int count) noexcept {
    Desktop& desktop = TheDesktop();
    std::lock_guard lock(desktop.mutex);
    desktop.postFailures = count;
}

void FailThreadPostsFor(std::uint64_t ms) noexcept {
    Desktop& desktop = TheDesktop();
    std::lock_guard lock(desktop.mutex);
    // The window starts at the current simulated time: with the clock at 1,000,000 and ms 500,
    // posts fail until 1,000,500.
    desktop.postsFailUntilMs = NowMs() + ms;
}

void OnNextHookTickRead(std::function<void()> action) {
    Desktop& desktop = TheDesktop();
    std::lock_guard lock(desktop.mutex);
    desktop.tickAction = std::move(action);
}

int InstalledHookCount() {
    Desktop& desktop = TheDesktop();
    std::lock_guard lock(desktop.mutex);
    return static_cast<int>(desktop.hooks.size());
}

int RunningThreadCount() {
    Desktop& desktop = TheDesktop();
    std::lock_guard lock(desktop.mutex);
    return desktop.running;
}

bool WaitForRunningThreads(int count, std::chrono::milliseconds timeout) {
    Desktop& desktop = TheDesktop();
    std::unique_lock lock(desktop.mutex);
    // Waits in real time; each thread end notifies desktop.changed.
    return desktop.changed.wait_for(lock, timeout, [&] { return desktop.running <= count; });
}

// Posts WM_QUIT to the owner of each installed hook, so a thread with two hooks gets two. Returns
// how many posts succeeded, which injected post failures lower.
int QuitHookThreads() {
    std::vector<std::uint32_t> threadIds;
    {
        Desktop& desktop = TheDesktop();
        std::lock_guard lock(desktop.mutex);
        for (const Hook& hook : desktop.hooks) threadIds.push_back(hook.threadId);
    }
    int posted = 0;
    for (const std::uint32_t id : threadIds)
        posted += KbPostThreadMessageW(id, platform::kWmQuit, 0, 0) != 0 ? 1 : 0;
    return posted;
}

int AbandonedWaitCount() {
    Desktop& desktop = TheDesktop();
    std::lock_guard lock(desktop.mutex);
    return desktop.abandonedWaits;
}

int PinCount() {
    Desktop& desktop = TheDesktop();
    std::lock_guard lock(desktop.mutex);
    return desktop.pins;
}

// Hooks, queues, thread records and pins stay as they are; only input state, the foreground window
// and injected failures are reset.
void ResetKeyboard() {
    Desktop& desktop = TheDesktop();
    std::lock_guard lock(desktop.mutex);
    desktop.foreground = Foreground::Ours;
    desktop.physicalDown = {};
    desktop.reachedDown = {};
    desktop.altAloneSinceDown = false;
    desktop.hookFailures = 0;
    desktop.postFailures = 0;
    desktop.postsFailUntilMs = 0;
    desktop.abandonedWaits = 0;
    desktop.tickAction = nullptr;
}

}  // namespace simdev
