/*
 * Backs NewFile with a Win32 handle and renames with MoveFileExW, so a file can be written whole,
 * flushed and then moved over its destination.
 */
#include "platform/durable_file.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/native_file.h"

namespace platform {

NewFile::~NewFile() {
    if (handle) CloseHandle(handle);
}

NewFile::Opened NewFile::Create(const std::filesystem::path& path) noexcept {
    // A second Create on an object that already holds a handle fails rather than lose the first
    // one.
    if (handle) return Opened::Failed;
    // CREATE_NEW refuses an existing name, and share mode 0 keeps others out while the file is
    // written.
    HANDLE created = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created != INVALID_HANDLE_VALUE) {
        handle = created;
        return Opened::Yes;
    }
    const DWORD error = GetLastError();
    // Either code can report an existing name, so both map to AlreadyExists.
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Opened::AlreadyExists
                                                                       : Opened::Failed;
}

bool NewFile::Write(const std::uint8_t* data, std::size_t size) noexcept {
    return handle && native::WriteAll(reinterpret_cast<std::intptr_t>(handle), data, size);
}

// FlushFileBuffers returns only after the written data has reached the device.
bool NewFile::FlushToDisk() noexcept { return handle && FlushFileBuffers(handle); }

bool NewFile::Close() noexcept {
    if (!handle) return false;
    HANDLE closing = handle;
    // The member is cleared before closing, so neither a second Close nor the destructor closes
    // the same handle again.
    handle = nullptr;
    return CloseHandle(closing) != 0;
}

bool MoveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    // With WRITE_THROUGH, the call returns only after the rename has been flushed.
    return MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace platform
