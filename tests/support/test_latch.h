#pragma once
// A latch on a mutex and a condition variable, with a bound on every wait. std::latch waits on
// atomics, which GCC 12 builds for Windows without a futex and where a wake-up can be lost.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class TestLatch {
  public:
    explicit TestLatch(int count) : remaining(count) {}

    void CountDown() {
        {
            std::lock_guard lock(mutex);
            if (remaining > 0) --remaining;
        }
        opened.notify_all();
    }

    // False when the latch did not open within the bound, so a lost partner fails the test.
    [[nodiscard]] bool Wait(std::chrono::seconds bound = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex);
        return opened.wait_for(lock, bound, [this] { return remaining == 0; });
    }

    [[nodiscard]] bool ArriveAndWait() {
        CountDown();
        return Wait();
    }

  private:
    std::mutex mutex;
    std::condition_variable opened;
    int remaining;
};

// Polls `done`, which another thread makes true (a device that pulls audio, say); false when it
// still does not hold after the bound, so a stopped partner fails the test instead of hanging it.
template <typename Condition>
[[nodiscard]] bool AwaitCondition(Condition done,
                                  std::chrono::seconds bound = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}
