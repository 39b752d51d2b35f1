#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

// The per-user temporary folder: on POSIX "tessaramund-<uid>" under $TMPDIR (else /tmp), created
// owner-only and refused when it is a link or belongs to someone else; GetTempPathW on Windows.
// Empty when there is none.
std::filesystem::path TemporaryFolder() noexcept;

std::uint64_t ProcessId() noexcept;

// A host text in the code page of the system's narrow file functions; none when the text is not
// valid there. On POSIX a host text is bytes, so this is the bytes themselves.
std::optional<std::filesystem::path> NarrowTextToPath(std::string_view text);

// True when both paths lead to the same file (volume and file index, or device and inode).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) noexcept;

// Creates `path` exclusively (never through an existing file or link) and writes `size` bytes to
// it. On any failure the file is removed and false returned.
bool WriteNewFile(const std::filesystem::path& path, const std::uint8_t* data,
                  std::size_t size) noexcept;

// Copies `from` byte for byte into a new file `to`, created as WriteNewFile does, so the copy is a
// file of its own (its own inode). On any failure `to` does not exist afterwards.
bool CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

}  // namespace platform
