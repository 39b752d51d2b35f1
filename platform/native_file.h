#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/files.h"

namespace platform {
// Through the test seam of files.h.
std::int64_t ReadChunk(std::intptr_t file, void* buffer, std::size_t size) noexcept;
}  // namespace platform

// The OS half of the regular-file reads in files.cpp, and the one write loop of each OS.
namespace platform::native {

// Opens `path` for reading (links followed) only when it is a regular file, without blocking on a
// FIFO: Done with the open file and its size, else why not.
FileRead OpenRegularFile(const std::filesystem::path& path, std::intptr_t& file,
                         std::uint64_t& size) noexcept;
void CloseFile(std::intptr_t file) noexcept;

// Writes all `size` bytes to an open file (a descriptor, or a handle), however many calls that
// takes. False on an error, and on a write that takes no byte, which would otherwise repeat
// forever.
bool WriteAll(std::intptr_t file, const std::uint8_t* data, std::size_t size) noexcept;

}  // namespace platform::native
