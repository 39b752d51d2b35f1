#include "input/keyboard_hook.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <new>

#include "input/keyboard_client.h"

namespace input {

namespace {

const platform::KeyboardApi& Api() noexcept { return platform::GetKeyboardApi(); }

// A thread that never signals would stall the host's render call; past this the starter goes on.
constexpr auto kStartSignalLimit = std::chrono::seconds(10);
// After a failed start the next first user tries again no sooner than this.
constexpr std::uint64_t kStartRetryMs = 1000;
// A quit message that cannot be posted is tried again, a short wait on the thread apart, for
// about a second; a destroyed instance must never hang the host.
constexpr int kQuitPostAttempts = 100;
constexpr std::uint32_t kQuitRetryWaitMs = 10;

constexpr std::intptr_t kSwallow = 1;

std::intptr_t PassOn(int code, std::uintptr_t wParam, std::intptr_t lParam) noexcept {
    return Api().callNextHookEx(nullptr, code, wParam, lParam);
}

bool IsKeyDown(std::uintptr_t wParam) noexcept {
    return wParam == platform::kWmKeyDown || wParam == platform::kWmSysKeyDown;
}

}  // namespace

KeyboardHook& KeyboardHook::Instance() noexcept {
    // Never destroyed: a hook thread may still run when the module's statics are torn down. Built
    // in static storage, so the first use allocates nothing and cannot throw.
    alignas(KeyboardHook) static unsigned char storage[sizeof(KeyboardHook)];
    static KeyboardHook* const hook = new (storage) KeyboardHook;
    return *hook;
}

bool KeyboardHook::ForegroundIsOurs() noexcept {
    std::uint32_t process = 0;
    Api().getWindowThreadProcessId(Api().getForegroundWindow(), &process);
    return process != 0 && process == Api().getCurrentProcessId();
}

void KeyboardHook::ForgetHeldKeys() noexcept {
    for (auto& key : keyDown) key.store(0, std::memory_order_relaxed);
}

void KeyboardHook::ClearKeys() noexcept {
    ForgetHeldKeys();
    for (auto& fate : pressFate) fate.store(kNoPress, std::memory_order_relaxed);
}

bool KeyboardHook::StartThreadLocked(platform::KeyboardHandle& finished) noexcept {
    finished = nullptr;
    const platform::KeyboardApi& api = Api();
    const std::uint64_t now = api.getTickCount64();
    if (startFailed && now - lastFailedStartMs < kStartRetryMs) return false;
    const auto fail = [&] {
        startFailed = true;
        lastFailedStartMs = now;
        return false;
    };
    if (!pinned) {
        // The thread runs code of this module until it is joined, which a host that never
        // destroys its instances never does: the module stays mapped until the process ends.
        platform::KeyboardHandle module = nullptr;
        pinned = api.getModuleHandleExW(platform::kModuleFlagFromAddress | platform::kModuleFlagPin,
                                        reinterpret_cast<const void*>(&KeyboardHook::HookProc),
                                        &module) != 0;
        if (!pinned) return fail();
    }
    std::shared_ptr<HookThreadRecord> record;
    std::shared_ptr<HookThreadRecord>* parameter = nullptr;
    try {
        record = std::make_shared<HookThreadRecord>();
        parameter = new std::shared_ptr<HookThreadRecord>(record);
    } catch (...) {
        return fail();
    }
    record->generation = ++generation;
    platform::KeyboardHandle handle = api.createThread(ThreadMain, parameter);
    if (handle == nullptr) {
        delete parameter;
        return fail();
    }
    bool installed = true;
    {
        std::unique_lock lock(record->mutex);
        if (record->signalled.wait_for(lock, kStartSignalLimit, [&] { return record->attempted; }))
            installed = record->installed;
    }
    if (!installed) {
        finished = handle;
        return fail();
    }
    startFailed = false;
    thread = handle;
    threadRecord = std::move(record);
    return true;
}

void KeyboardHook::JoinThread(platform::KeyboardHandle handle) noexcept {
    if (handle == nullptr) return;
    Api().waitForSingleObject(handle, platform::kInfinite);
    Api().closeHandle(handle);
}

void KeyboardHook::StopThread(const std::shared_ptr<HookThreadRecord>& record,
                              platform::KeyboardHandle handle) noexcept {
    if (handle == nullptr) return;
    const platform::KeyboardApi& api = Api();
    bool ending = false;
    for (int attempt = 0; attempt < kQuitPostAttempts && !ending; ++attempt) {
        std::uint32_t id = 0;
        if (record) {
            std::lock_guard lock(record->mutex);
            id = record->threadId;
        }
        ending = (id != 0 && api.postThreadMessageW(id, platform::kWmQuit, 0, 0) != 0) ||
                 api.waitForSingleObject(handle, kQuitRetryWaitMs) != platform::kWaitTimeout;
    }
    if (ending) {
        JoinThread(handle);
        return;
    }
    // Never told to quit, the thread pumps on until the process ends. Its entry is gone, so it
    // acts only as a later hook thread would, and the pinned module keeps its code mapped.
    api.closeHandle(handle);
}

std::uint32_t KeyboardHook::ThreadMain(void* parameter) {
    std::shared_ptr<HookThreadRecord> record;
    record.swap(*static_cast<std::shared_ptr<HookThreadRecord>*>(parameter));
    delete static_cast<std::shared_ptr<HookThreadRecord>*>(parameter);
    const platform::KeyboardApi& api = Api();
    KeyboardHook& self = Instance();

    platform::MSG message{};
    api.peekMessageW(&message, nullptr, platform::kWmUser, platform::kWmUser,
                     platform::kPmNoRemove);
    const std::uint32_t id = api.getCurrentThreadId();
    // Keys left held or swallowed by an earlier hook thread belong to no press this one saw.
    self.ClearKeys();
    platform::KeyboardHandle module = nullptr;
    api.getModuleHandleExW(
        platform::kModuleFlagFromAddress | platform::kModuleFlagUnchangedRefcount,
        reinterpret_cast<const void*>(&KeyboardHook::HookProc), &module);
    platform::KeyboardHandle hook =
        api.setWindowsHookExW(platform::kWhKeyboardLl, &KeyboardHook::HookProc, module, 0);
    {
        std::lock_guard lock(record->mutex);
        record->threadId = id;
        record->installed = hook != nullptr;
        record->attempted = true;
    }
    record->signalled.notify_all();
    if (hook == nullptr) return 1;

    while (api.getMessageW(&message, nullptr, 0, 0) > 0) {
        api.translateMessage(&message);
        api.dispatchMessageW(&message);
    }
    api.unhookWindowsHookEx(hook);
    std::lock_guard lock(self.mutex);
    if (self.generation == record->generation) self.ClearKeys();
    return 0;
}

std::intptr_t KeyboardHook::HookProc(int code, std::uintptr_t wParam, std::intptr_t lParam) {
    if (code != platform::kHcAction) return PassOn(code, wParam, lParam);
    KeyboardHook& hook = Instance();
    const auto* event = reinterpret_cast<const platform::KBDLLHOOKSTRUCT*>(lParam);
    const std::uint32_t vk = event->vkCode & 0xFF;
    const bool down = IsKeyDown(wParam);

    const std::uint8_t prev = hook.keyDown[vk].exchange(down ? 1 : 0);
    if (!down) {
        if (hook.pressFate[vk].exchange(kNoPress) == kSwallowedPress) return kSwallow;
        return PassOn(code, wParam, lParam);
    }
    // An auto-repeat goes where the press's first key-down went.
    const std::uint8_t fate = hook.pressFate[vk].load();
    const auto finish = [&](bool swallow) {
        if (fate != kNoPress)
            swallow = fate == kSwallowedPress;
        else
            hook.pressFate[vk].store(swallow ? kSwallowedPress : kPassedPress);
        return swallow ? kSwallow : PassOn(code, wParam, lParam);
    };
    if (!ForegroundIsOurs()) {
        hook.ForgetHeldKeys();
        return finish(false);
    }

    const std::uint64_t now = Api().getTickCount64();
    bool capture = false;
    bool swallow = false;
    bool block = false;
    {
        std::lock_guard lock(hook.mutex);
        for (const auto& [client, entry] : hook.entries) {
            // An entry refreshed after `now` was read is as fresh as can be.
            if (entry.refreshTick < now && now - entry.refreshTick > kKeyEntryFreshMs) continue;
            if (entry.mode != 0 || entry.learning) capture = true;
            if (entry.mode != 0 && entry.swallow[vk] == 1) swallow = true;
            if (entry.learning || entry.mode == 2) block = true;
        }
    }
    const bool exempt = vk == 18 || vk == 27 || vk == 91 || vk == 92 || vk == 164 || vk == 165;
    if (block && !exempt && hook.keyDown[164].load() != 1 && hook.keyDown[165].load() != 1)
        swallow = true;
    if (capture && prev == 0) {
        hook.lastPressedVk.exchange(static_cast<std::int32_t>(vk));
        hook.pressCounter.fetch_add(1);
    }
    return finish(swallow);
}

}  // namespace input
