#include <windows.h>

#include <string>

#include "platform/files.h"

namespace platform {

namespace {

struct Handle {
    HANDLE value = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
    }
    bool Close() noexcept {
        const bool ok = CloseHandle(value) != 0;
        value = INVALID_HANDLE_VALUE;
        return ok;
    }
};

HANDLE CreateExclusive(const std::filesystem::path& path) noexcept {
    return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool WriteAll(HANDLE file, const std::uint8_t* data, std::size_t size) noexcept {
    while (size > 0) {
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

bool Finish(Handle& file, bool ok, const std::filesystem::path& path) noexcept {
    if (!file.Close()) ok = false;
    if (!ok) DeleteFileW(path.c_str());
    return ok;
}

bool FileIdentity(const std::filesystem::path& path, BY_HANDLE_FILE_INFORMATION& info) noexcept {
    Handle file{CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    return file.value != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file.value, &info);
}

}  // namespace

std::filesystem::path TemporaryFolder() noexcept {
    try {
        wchar_t buffer[MAX_PATH + 2];
        const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
        if (length == 0 || length > MAX_PATH + 1) return {};
        std::wstring text(buffer, length);
        while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
        return std::filesystem::path(text);
    } catch (...) {
        return {};
    }
}

std::uint64_t ProcessId() noexcept { return GetCurrentProcessId(); }

std::optional<std::filesystem::path> NarrowTextToPath(std::string_view text) {
    if (text.empty()) return std::filesystem::path();
    const UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    const int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), length);
    return std::filesystem::path(wide);
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) noexcept {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    if (!FileIdentity(a, first) || !FileIdentity(b, second)) return false;
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

bool WriteNewFile(const std::filesystem::path& path, const std::uint8_t* data,
                  std::size_t size) noexcept {
    Handle file{CreateExclusive(path)};
    if (file.value == INVALID_HANDLE_VALUE) return false;
    return Finish(file, WriteAll(file.value, data, size), path);
}

bool CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    Handle source{CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (source.value == INVALID_HANDLE_VALUE) return false;
    Handle file{CreateExclusive(to)};
    if (file.value == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    static thread_local std::uint8_t chunk[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(source.value, chunk, sizeof chunk, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        if (!WriteAll(file.value, chunk, got)) {
            ok = false;
            break;
        }
    }
    return Finish(file, ok, to);
}

}  // namespace platform
