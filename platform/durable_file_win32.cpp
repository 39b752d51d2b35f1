#include "platform/durable_file.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>

namespace platform {

NewFile::~NewFile() {
    if (handle) CloseHandle(handle);
}

NewFile::Opened NewFile::Create(const std::filesystem::path& path) noexcept {
    if (handle) return Opened::Failed;
    HANDLE created = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created != INVALID_HANDLE_VALUE) {
        handle = created;
        return Opened::Yes;
    }
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Opened::AlreadyExists
                                                                       : Opened::Failed;
}

bool NewFile::Write(const std::uint8_t* data, std::size_t size) noexcept {
    if (!handle) return false;
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

bool NewFile::FlushToDisk() noexcept { return handle && FlushFileBuffers(handle); }

bool NewFile::Close() noexcept {
    if (!handle) return false;
    HANDLE closing = handle;
    handle = nullptr;
    return CloseHandle(closing) != 0;
}

bool MoveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    return MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace platform
