#include "platform/simulated/sim_clock.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <vector>

namespace simdev {

namespace {

// One thread inside WaitUntil. `users` counts AdvanceMs calls still about to touch its mutex and
// condition variable; the waiter leaves only once none is.
struct Waiter {
    std::mutex* mutex;
    std::condition_variable* wake;
    int users = 0;
};

std::atomic<std::uint64_t> now{kStartMs};
std::atomic<int> refusals{0};
std::atomic<std::uint64_t> started{0};

// Never destroyed: a device thread may still wait when the process ends.
std::mutex& registryMutex = *new std::mutex;
std::condition_variable& registryChanged = *new std::condition_variable;
std::vector<std::shared_ptr<Waiter>>& waiters =
    *new std::vector<std::shared_ptr<Waiter>>;  // guarded by registryMutex

// Threads held before their body runs; never destroyed, like the registry.
struct StartGate {
    std::mutex mutex;
    std::condition_variable changed;
    int toHold = 0;  // all guarded by mutex
    int held = 0;
    std::uint64_t releases = 0;
};
StartGate& gate = *new StartGate;

void WaitAtGate() {
    std::unique_lock lock(gate.mutex);
    const std::uint64_t releases = gate.releases;
    ++gate.held;
    gate.changed.notify_all();
    gate.changed.wait(lock, [&] { return gate.releases != releases; });
    --gate.held;
    gate.changed.notify_all();
}

}  // namespace

std::uint64_t NowMs() noexcept { return now.load(); }

void AdvanceMs(std::uint64_t ms) {
    now.fetch_add(ms);
    std::vector<std::shared_ptr<Waiter>> current;
    {
        std::lock_guard registry(registryMutex);
        current = waiters;
        for (const auto& waiter : current) ++waiter->users;
    }
    // A waiter checks the clock under its own mutex, so once that mutex has been taken here it
    // either saw the new time or is blocked and gets the notification.
    for (const auto& waiter : current) {
        { std::lock_guard held(*waiter->mutex); }
        waiter->wake->notify_all();
    }
    {
        std::lock_guard registry(registryMutex);
        for (const auto& waiter : current) --waiter->users;
    }
    registryChanged.notify_all();
}

bool WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
               std::uint64_t deadlineMs, const std::function<bool()>& done) {
    auto self = std::make_shared<Waiter>(Waiter{lock.mutex(), &wake});
    {
        std::lock_guard registry(registryMutex);
        waiters.push_back(self);
    }
    registryChanged.notify_all();
    while (!done() && now.load() < deadlineMs) wake.wait(lock);
    // Leaving needs the caller's mutex free: an AdvanceMs in flight may be waiting for it.
    lock.unlock();
    {
        std::unique_lock registry(registryMutex);
        waiters.erase(std::find(waiters.begin(), waiters.end(), self));
        registryChanged.wait(registry, [&] { return self->users == 0; });
    }
    registryChanged.notify_all();
    lock.lock();
    return done();
}

std::thread StartThread(std::function<void()> body) {
    int pending = refusals.load();
    while (pending > 0) {
        if (refusals.compare_exchange_weak(pending, pending - 1))
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    bool hold = false;
    {
        std::lock_guard lock(gate.mutex);
        if (gate.toHold > 0) {
            --gate.toHold;
            hold = true;
        }
    }
    if (hold) {
        body = [inner = std::move(body)] {
            WaitAtGate();
            inner();
        };
    }
    std::thread thread(std::move(body));
    started.fetch_add(1);
    return thread;
}

void RefuseThreads(int count) noexcept { refusals.store(count); }

void HoldThreadStarts(int count) {
    std::lock_guard lock(gate.mutex);
    gate.toHold = count;
}

void ReleaseThreadStarts() {
    {
        std::lock_guard lock(gate.mutex);
        gate.toHold = 0;
        ++gate.releases;
    }
    gate.changed.notify_all();
}

bool WaitForHeldThreadStarts(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(gate.mutex);
    return gate.changed.wait_for(lock, timeout, [&] { return gate.held >= count; });
}

std::uint64_t ThreadsStarted() noexcept { return started.load(); }

bool WaitForWaiters(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock registry(registryMutex);
    return registryChanged.wait_for(registry, timeout, [&] { return waiters.size() >= count; });
}

std::size_t WaiterCount() {
    std::lock_guard registry(registryMutex);
    return waiters.size();
}

void ResetClock() noexcept {
    now.store(kStartMs);
    refusals.store(0);
    ReleaseThreadStarts();
}

}  // namespace simdev
