#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace platform {

// A file written from scratch whose bytes can be forced to the disk before it is renamed into
// place.
class NewFile {
  public:
    enum class Opened { Yes, AlreadyExists, Failed };

    NewFile() noexcept = default;
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Creates the file; never opens one that is already there.
    Opened Create(const std::filesystem::path& path) noexcept;
    // True only when every byte was written.
    bool Write(const std::uint8_t* data, std::size_t size) noexcept;
    // Waits until the written bytes are on the storage device.
    bool FlushToDisk() noexcept;
    bool Close() noexcept;

  private:
#ifdef _WIN32
    void* handle = nullptr;
#else
    int fd = -1;
#endif
};

// Renames `from` over `to`, replacing a file already there, and makes the new name durable.
// False leaves both as they were (on Windows, for one, while `to` is open without
// FILE_SHARE_DELETE). The name is none of Win32's, which <windows.h> turns into macros.
bool MoveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

}  // namespace platform
