#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace host {

// Writes `data` to `tempPath` (created exclusively, every byte checked, flushed to disk, closed)
// and then renames it over `target`. On any failure the temporary file is removed, `target` is left
// exactly as it was and the result is false.
bool WriteFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> data,
                         const std::filesystem::path& tempPath) noexcept;

// Same, with the temporary file named after the target: "<target>.tmp".
bool WriteFileAtomically(const std::filesystem::path& target,
                         std::span<const std::uint8_t> data) noexcept;

// Test seam: the steps of an atomic write that a test can make fail.
enum class AtomicWriteStep { Create, Write, Flush, Close, Rename };

// Consulted before each step (Write once per chunk); returning false makes that step fail as if
// the OS had refused it (a refused Write still writes half of its chunk). The hook runs under the
// writers' lock and must not write files itself. An empty function (the default) removes it.
using AtomicWriteFaultHook =
    std::function<bool(AtomicWriteStep step, const std::filesystem::path& target)>;
void SetAtomicWriteFaultHookForTesting(AtomicWriteFaultHook hook) noexcept;

}  // namespace host
