#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The per-user temporary folder: on POSIX "tessaramund-<uid>" under $TMPDIR (else /tmp), created
// owner-only and refused when it is a link or belongs to someone else; GetTempPathW on Windows.
// Empty when there is none.
std::filesystem::path TemporaryFolder() noexcept;

std::uint64_t ProcessId() noexcept;

// A path as UTF-8 text, and UTF-8 text as a path.
std::string PathToUtf8(const std::filesystem::path& path);
std::filesystem::path PathFromUtf8(const std::string& text);

// True when something (a file, folder, link to one, device) answers to `path`.
bool PathExists(const std::filesystem::path& path) noexcept;

// A host text in the code page of the system's narrow file functions; none when the text is not
// valid there. On POSIX a host text is bytes, so this is the bytes themselves.
std::optional<std::filesystem::path> NarrowTextToPath(std::string_view text);

// The last-write time of the file at `path` (links followed) at the file system's full resolution,
// in units of its own (nanoseconds on POSIX, 100 ns on Windows): only for comparing with another
// such time. None when it cannot be read.
std::optional<std::int64_t> LastWriteTime(const std::filesystem::path& path) noexcept;

// True when both paths lead to the same file (volume and file index, or device and inode).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) noexcept;

// Creates `path` exclusively (never through an existing file or link) and writes `size` bytes to
// it. On any failure the file is removed and false returned.
bool WriteNewFile(const std::filesystem::path& path, const std::uint8_t* data,
                  std::size_t size) noexcept;

// Copies `from` byte for byte into a new file `to`, created as WriteNewFile does, so the copy is a
// file of its own (its own inode). On any failure `to` does not exist afterwards.
bool CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

// What a read of a regular file came to. Refused: not a regular file once links are followed (a
// folder, FIFO, device or socket), or larger than the limit.
enum class FileRead { Done, Missing, Refused, Failed };

// Reads a regular file without ever blocking on a FIFO or reading a device. The whole file, refused
// before any byte is read when its size passes `limit` and stopped there when it grows past it;
// with `prefixOnly`, only its first `limit` bytes, whatever its size. A read error, or a file that
// ends before the size it had when opened, fails. `bytes` is replaced only on Done.
FileRead ReadRegularFile(const std::filesystem::path& path, std::uint64_t limit,
                         std::vector<std::uint8_t>& bytes, bool prefixOnly = false) noexcept;

// True when `path` is a regular file (links followed) holding exactly `bytes`; read in large blocks
// only up to its first difference. Never blocks.
bool FileHoldsBytes(const std::filesystem::path& path,
                    std::span<const std::uint8_t> bytes) noexcept;

// The size of the regular file at `path` (links followed); none for anything else. Never blocks.
std::optional<std::uint64_t> RegularFileSize(const std::filesystem::path& path) noexcept;

// The one call through which ReadRegularFile and CopyToNewFile read a chunk of an open file:
// read(2) on a descriptor, ReadFile on a handle. Answers the byte count, 0 at the end, -1 on error.
using ReadChunkFunction = std::int64_t (*)(std::intptr_t file, void* buffer,
                                           std::size_t size) noexcept;
std::int64_t SystemReadChunk(std::intptr_t file, void* buffer, std::size_t size) noexcept;
// Test seam: puts `replacement` in the system call's place (null restores it); answers the old one.
ReadChunkFunction ReplaceReadChunk(ReadChunkFunction replacement) noexcept;

// False when libraries in `folder` cannot be mapped for execution (a mount without execution).
bool FolderAllowsExecution(const std::filesystem::path& folder) noexcept;

// True when the process with this id may still run (it exists, or its state cannot be told).
bool ProcessMayRun(std::uint64_t processId) noexcept;

}  // namespace platform
