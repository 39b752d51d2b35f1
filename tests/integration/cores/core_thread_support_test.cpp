// The thread support linked into the Windows cores, in a probe DLL built the same way: its
// thread-locals behave as C++ says, and any number of loads, each with threads that use the DLL,
// end while it is loaded or outlive it, leave the process as the first one left it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "tests/support/process_resources.h"
#include "tests/support/test_files.h"

namespace {

constexpr int kLoads = 100;

using ProbeCall = int (*)();
using ProbeAlignedAddress = const void* (*)();

// The probe loaded from a private copy of its file, as the plugin loads a core.
class LoadedProbe {
  public:
    LoadedProbe(const std::filesystem::path& file, const TempFolder& folder, int number)
        : copy(folder / ("probe_" + std::to_string(number) + ".dll")) {
        std::filesystem::copy_file(file, copy);
        module = LoadLibraryW(copy.c_str());
        if (module == nullptr) return;
        call = reinterpret_cast<ProbeCall>(
            reinterpret_cast<void (*)()>(GetProcAddress(module, "ProbeCall")));
        alignedAddress = reinterpret_cast<ProbeAlignedAddress>(
            reinterpret_cast<void (*)()>(GetProcAddress(module, "ProbeAlignedAddress")));
    }
    ~LoadedProbe() {
        if (module != nullptr) FreeLibrary(module);
        std::error_code ignored;
        std::filesystem::remove(copy, ignored);
    }
    LoadedProbe(const LoadedProbe&) = delete;
    LoadedProbe& operator=(const LoadedProbe&) = delete;

    bool Ready() const { return call != nullptr && alignedAddress != nullptr; }

    ProbeCall call = nullptr;
    ProbeAlignedAddress alignedAddress = nullptr;

  private:
    std::filesystem::path copy;
    HMODULE module = nullptr;
};

// A thread of the system's own, with nothing of the C++ runtime around it: winpthreads, which
// std::thread and std::mutex use here, makes handles of its own as it goes (an event the first
// time a mutex is contended), which the counts would take for the probe's.
class SystemThread {
  public:
    explicit SystemThread(std::function<void()> body) : body(std::move(body)) {
        handle = CreateThread(nullptr, 0, &Start, this, 0, nullptr);
        if (handle == nullptr) throw std::runtime_error("no thread");
    }
    ~SystemThread() {
        WaitForSingleObject(handle, INFINITE);
        CloseHandle(handle);
    }
    SystemThread(const SystemThread&) = delete;
    SystemThread& operator=(const SystemThread&) = delete;

  private:
    static DWORD WINAPI Start(void* self) {
        static_cast<SystemThread*>(self)->body();
        return 0;
    }

    std::function<void()> body;
    HANDLE handle = nullptr;
};

// Runs `work` on a thread that ends once it is done.
void RunOnThreadOfItsOwn(std::function<void()> work) { const SystemThread thread(std::move(work)); }

// A thread that lives across loads and runs what it is given, one task at a time.
class LastingThread {
  public:
    LastingThread() : thread([this] { Serve(); }) {}
    ~LastingThread() {
        AcquireSRWLockExclusive(&lock);
        stopping = true;
        ReleaseSRWLockExclusive(&lock);
        WakeAllConditionVariable(&changed);
    }
    LastingThread(const LastingThread&) = delete;
    LastingThread& operator=(const LastingThread&) = delete;

    void Run(std::function<void()> work) {
        AcquireSRWLockExclusive(&lock);
        task = std::move(work);
        WakeAllConditionVariable(&changed);
        while (task) SleepConditionVariableSRW(&changed, &lock, INFINITE, 0);
        ReleaseSRWLockExclusive(&lock);
    }

  private:
    void Serve() {
        AcquireSRWLockExclusive(&lock);
        for (;;) {
            while (!stopping && !task) SleepConditionVariableSRW(&changed, &lock, INFINITE, 0);
            if (stopping) break;
            task();
            task = nullptr;
            WakeAllConditionVariable(&changed);
        }
        ReleaseSRWLockExclusive(&lock);
    }

    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
    std::function<void()> task;
    bool stopping = false;
    SystemThread thread;  // last: it starts once the rest is ready, and is joined first
};

// One load as the plugin's core sees it: called from the loading thread, from a thread that ends
// before the unload and from one that outlives it.
void PlayOneLoad(const std::filesystem::path& file, const TempFolder& folder, int number,
                 LastingThread& lasting) {
    const LoadedProbe probe(file, folder, number);
    ASSERT_TRUE(probe.Ready());
    EXPECT_EQ(probe.call(), 41);
    RunOnThreadOfItsOwn([&] { EXPECT_EQ(probe.call(), 41); });
    lasting.Run([&] { EXPECT_EQ(probe.call(), 41); });
    EXPECT_EQ(probe.call(), 42);
}

TEST(CoreThreadSupport, EachThreadHasItsOwnThreadLocalsStartingFromTheirInitialValues) {
    const TempFolder folder;
    const LoadedProbe probe(THREAD_SUPPORT_PROBE, folder, 0);
    ASSERT_TRUE(probe.Ready());
    EXPECT_EQ(probe.call(), 41);
    EXPECT_EQ(probe.call(), 42);
    const void* mine = probe.alignedAddress();
    const void* theirs = nullptr;
    RunOnThreadOfItsOwn([&] {
        EXPECT_EQ(probe.call(), 41);
        EXPECT_EQ(probe.call(), 42);
        theirs = probe.alignedAddress();
    });
    EXPECT_EQ(probe.call(), 43);
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(mine) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(theirs) % 64, 0u);
}

TEST(CoreThreadSupport, LoadsLeaveNoTlsIndexHandleThreadOrMemoryBehind) {
    const TempFolder folder;
    LastingThread lasting;
    PlayOneLoad(THREAD_SUPPORT_PROBE, folder, 0, lasting);
    const ProcessResources afterFirstLoad = TakeProcessResources();
    const std::size_t heapAfterFirstLoad = HeapBytesInUse();

    for (int load = 1; load <= kLoads; ++load)
        PlayOneLoad(THREAD_SUPPORT_PROBE, folder, load, lasting);

    EXPECT_EQ(TakeProcessResources(), afterFirstLoad);
    // Each load's thread-locals hold over 32 KiB on the threads that ended and the one that lasts.
    EXPECT_LT(HeapBytesInUse(), heapAfterFirstLoad + 256 * 1024);
}

TEST(CoreThreadSupport, AThreadThatEndsGivesItsThreadLocalsBackWhileTheDllStaysLoaded) {
    const TempFolder folder;
    const LoadedProbe probe(THREAD_SUPPORT_PROBE, folder, 0);
    ASSERT_TRUE(probe.Ready());
    RunOnThreadOfItsOwn([&] { EXPECT_EQ(probe.call(), 41); });
    const std::size_t heapAfterFirstThread = HeapBytesInUse();
    for (int thread = 0; thread < 100; ++thread)
        RunOnThreadOfItsOwn([&] { EXPECT_EQ(probe.call(), 41); });
    EXPECT_LT(HeapBytesInUse(), heapAfterFirstThread + 256 * 1024);
}

// The measure itself: the same probe on libgcc's thread support keeps a TLS index per load.
TEST(CoreThreadSupport, WithoutItTheRuntimeKeepsATlsIndexPerLoad) {
    const TempFolder folder;
    LastingThread lasting;
    PlayOneLoad(THREAD_SUPPORT_PROBE_WITH_LIBGCC, folder, 0, lasting);
    const int afterFirstLoad = TakeProcessResources().tlsIndexes;
    for (int load = 1; load <= 10; ++load)
        PlayOneLoad(THREAD_SUPPORT_PROBE_WITH_LIBGCC, folder, load, lasting);
    EXPECT_EQ(TakeProcessResources().tlsIndexes, afterFirstLoad + 10);
}

}  // namespace
