/*
 * Writes a file by filling a temporary file and renaming it over the target, so readers see either
 * the old contents or the complete new ones. WriteFileAtomically holds a process-wide mutex for
 * the whole write, and a test hook checked through StepAllowed before each step can make that step
 * fail. Every path out of a failed write removes the temporary file once it was created.
 */
#include "host/atomic_file.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <utility>

#include "host/save_paths.h"
#include "platform/durable_file.h"

namespace host {

namespace {

// Writers in one process take turns, so one cannot remove a temporary file that another is filling.
std::mutex& WriteMutex() noexcept {
    static std::mutex mutex;
    return mutex;
}

AtomicWriteFaultHook& FaultHook() noexcept {
    static AtomicWriteFaultHook hook;
    return hook;
}

bool StepAllowed(AtomicWriteStep step, const std::filesystem::path& target) noexcept {
    try {
        const AtomicWriteFaultHook& hook = FaultHook();
        // No hook means every step is allowed; a hook that throws counts as a refusal.
        return !hook || hook(step, target);
    } catch (...) {
        return false;
    }
}

void RemoveQuietly(const std::filesystem::path& path) noexcept {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

constexpr std::size_t kWriteChunk = std::size_t{64} * 1024;

// Writes and closes the temporary file; false leaves it for the caller to remove.
bool FillTemporary(platform::NewFile& file, const std::filesystem::path& target,
                   std::span<const std::uint8_t> data) noexcept {
    std::size_t offset = 0;
    // A do-while so that empty data still passes the Write check once; 150 KiB goes out as chunks
    // of 64, 64 and 22 KiB.
    do {
        const std::size_t chunk = std::min(kWriteChunk, data.size() - offset);
        if (!StepAllowed(AtomicWriteStep::Write, target)) {
            // An injected failure lands part-way, like a full disk.
            file.Write(data.data() + offset, chunk / 2);
            return false;
        }
        if (chunk > 0 && !file.Write(data.data() + offset, chunk)) return false;
        offset += chunk;
    } while (offset < data.size());
    if (!StepAllowed(AtomicWriteStep::Flush, target) || !file.FlushToDisk()) return false;
    return StepAllowed(AtomicWriteStep::Close, target) && file.Close();
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> data,
                         const std::filesystem::path& tempPath) noexcept {
    bool created = false;
    try {
        // Equal paths are refused because the failure path removes the temporary file, which would
        // then be the target itself.
        if (target.empty() || tempPath.empty() || target == tempPath) return false;
        const std::lock_guard lock(WriteMutex());

        std::error_code ignored;
        // A failure here is not reported; it surfaces when Create cannot open the temporary file.
        if (target.has_parent_path())
            std::filesystem::create_directories(target.parent_path(), ignored);

        if (!StepAllowed(AtomicWriteStep::Create, target)) return false;
        platform::NewFile file;
        platform::NewFile::Opened opened = file.Create(tempPath);
        if (opened == platform::NewFile::Opened::AlreadyExists) {
            // Left by a write that never finished (a crash): it is ours to replace.
            RemoveQuietly(tempPath);
            // Only one retry; a second AlreadyExists or any other result fails the write.
            opened = file.Create(tempPath);
        }
        if (opened != platform::NewFile::Opened::Yes) return false;
        created = true;

        if (!FillTemporary(file, target, data)) {
            // Closed before removal, since FillTemporary may have failed before reaching its own
            // Close.
            file.Close();
            RemoveQuietly(tempPath);
            return false;
        }
        if (!StepAllowed(AtomicWriteStep::Rename, target) ||
            !platform::MoveIntoPlace(tempPath, target)) {
            RemoveQuietly(tempPath);
            return false;
        }
        return true;
    } catch (...) {
        if (created) RemoveQuietly(tempPath);
        return false;
    }
}

bool WriteFileAtomically(const std::filesystem::path& target,
                         std::span<const std::uint8_t> data) noexcept {
    try {
        std::filesystem::path tempPath = target;
        tempPath += kTempFileSuffix;
        return WriteFileAtomically(target, data, tempPath);
    } catch (...) {
        return false;
    }
}

void SetAtomicWriteFaultHookForTesting(AtomicWriteFaultHook hook) noexcept {
    try {
        const std::lock_guard lock(WriteMutex());
        // Swapped under the writers' lock, so no write in progress sees the hook change between
        // its steps.
        FaultHook() = std::move(hook);
    } catch (...) {
    }
}

}  // namespace host
