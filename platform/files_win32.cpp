/*
 * Implements the Windows side of the file helpers with handles: opening only disk files that are
 * not folders, writing and reading in DWORD-sized pieces, creating files that must not exist yet,
 * and probing processes, file identity and the temporary folder. Handle closes what it holds
 * unless ownership is passed on by resetting it to INVALID_HANDLE_VALUE. OpenRegularFile does that
 * before giving its handle to the shared readers as an intptr_t. CreateExclusive and Finish
 * bracket each new file so that a failed write or close deletes it.
 */
#include <windows.h>

#include <string>

#include "platform/files.h"
#include "platform/native_file.h"

namespace platform {

namespace {

struct Handle {
    HANDLE value = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
    }
    // Resetting the value keeps the destructor from closing the handle a second time, whether or
    // not CloseHandle succeeded.
    bool Close() noexcept {
        const bool ok = CloseHandle(value) != 0;
        value = INVALID_HANDLE_VALUE;
        return ok;
    }
};

HANDLE CreateExclusive(const std::filesystem::path& path) noexcept {
    // CREATE_NEW fails when the name exists, share mode 0 keeps others from opening the file while
    // it is written, and FILE_FLAG_OPEN_REPARSE_POINT opens a reparse point itself rather than its
    // target.
    return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// A failed close counts as failure, and any failure deletes the partly written file.
bool Finish(Handle& file, bool ok, const std::filesystem::path& path) noexcept {
    if (!file.Close()) ok = false;
    if (!ok) DeleteFileW(path.c_str());
    return ok;
}

bool FileIdentity(const std::filesystem::path& path, BY_HANDLE_FILE_INFORMATION& info) noexcept {
    // Access 0 asks only for metadata and FILE_FLAG_BACKUP_SEMANTICS lets folders open too;
    // reparse points are followed to their target.
    Handle file{CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    return file.value != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file.value, &info);
}

}  // namespace

namespace native {

FileRead OpenRegularFile(const std::filesystem::path& path, std::intptr_t& file,
                         std::uint64_t& size) noexcept {
    // Sharing read, write and delete keeps this reader from blocking other writers, or a rename
    // over the file, while it is open.
    Handle opened{CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (opened.value == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A missing file and a missing folder on the way both answer Missing.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileRead::Missing
                                                                              : FileRead::Failed;
    }
    // Devices (CON, NUL, COM1), pipes and sockets are not disk files.
    if (GetFileType(opened.value) != FILE_TYPE_DISK) return FileRead::Refused;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(opened.value, &info)) return FileRead::Failed;
    // A handle to a folder is refused like any other non-file.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileRead::Refused;
    LARGE_INTEGER length{};
    // A negative length is treated as a failure.
    if (!GetFileSizeEx(opened.value, &length) || length.QuadPart < 0) return FileRead::Failed;
    size = static_cast<std::uint64_t>(length.QuadPart);
    file = reinterpret_cast<std::intptr_t>(opened.value);
    // Resetting the guard hands the handle to the caller, who must close it.
    opened.value = INVALID_HANDLE_VALUE;
    return FileRead::Done;
}

void CloseFile(std::intptr_t file) noexcept { CloseHandle(reinterpret_cast<HANDLE>(file)); }

bool WriteAll(std::intptr_t file, const std::uint8_t* data, std::size_t size) noexcept {
    while (size > 0) {
        // Each call writes at most 0x40000000 bytes so the count fits a DWORD; larger buffers take
        // several calls.
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        // A call that succeeds but writes nothing would loop forever, so it fails.
        if (!WriteFile(reinterpret_cast<HANDLE>(file), data, chunk, &written, nullptr) ||
            written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

}  // namespace native

std::int64_t SystemReadChunk(std::intptr_t file, void* buffer, std::size_t size) noexcept {
    const DWORD ask = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD got = 0;
    // A successful read of zero bytes marks the end of the file; a failed one answers -1.
    if (!ReadFile(reinterpret_cast<HANDLE>(file), buffer, ask, &got, nullptr)) return -1;
    return got;
}

// Windows has no mount flag of this kind; a policy that forbids running from the folder shows only
// when the library is loaded.
bool FolderAllowsExecution(const std::filesystem::path&) noexcept { return true; }

bool ProcessMayRun(std::uint64_t processId) noexcept {
    // Ids 0 and those wider than 32 bits cannot name a process here and count as running.
    if (processId == 0 || processId > 0xFFFFFFFFu) return true;
    HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId));
    // ERROR_INVALID_PARAMETER means no process has this id; any other failure, such as access
    // denied, leaves it possibly running.
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    // STILL_ACTIVE means the process is running, and when the exit code cannot be read it also
    // counts as running.
    const bool exited = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return !exited;
}

std::filesystem::path TemporaryFolder() noexcept {
    try {
        wchar_t buffer[MAX_PATH + 2];
        // GetTempPathW answers the length without the terminator, or the size it needs when the
        // buffer is too small, so anything past MAX_PATH + 1 is refused.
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
    // Empty text answers an empty path without calling the converter, whose zero-length call
    // fails.
    if (text.empty()) return std::filesystem::path();
    // The code page follows whichever one the narrow file functions currently use, ANSI or OEM.
    const UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    // The first call only measures; MB_ERR_INVALID_CHARS makes invalid text answer 0, which gives
    // none.
    const int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), length);
    return std::filesystem::path(wide);
}

// std::filesystem's last-write time is whole seconds with mingw's stat; the handle has 100 ns.
std::optional<std::int64_t> LastWriteTime(const std::filesystem::path& path) noexcept {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!FileIdentity(path, info)) return std::nullopt;
    // The two 32-bit halves join into one count of 100 ns units.
    return static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) noexcept {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    if (!FileIdentity(a, first) || !FileIdentity(b, second)) return false;
    // The volume serial number together with the 64-bit file index identifies one file; either
    // lookup failing answers false.
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

bool WriteNewFile(const std::filesystem::path& path, const std::uint8_t* data,
                  std::size_t size) noexcept {
    Handle file{CreateExclusive(path)};
    if (file.value == INVALID_HANDLE_VALUE) return false;
    return Finish(file, native::WriteAll(reinterpret_cast<std::intptr_t>(file.value), data, size),
                  path);
}

bool CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    std::intptr_t opened = 0;
    std::uint64_t size = 0;
    if (native::OpenRegularFile(from, opened, size) != FileRead::Done) return false;
    // The guard takes ownership of the source at once, so it is closed on every return, including
    // when creating `to` fails.
    Handle source{reinterpret_cast<HANDLE>(opened)};
    Handle file{CreateExclusive(to)};
    if (file.value == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    // thread_local keeps the 64 KiB buffer off the stack while letting several threads copy at
    // once.
    static thread_local std::uint8_t chunk[64 * 1024];
    for (;;) {
        // The copy ends at the first zero read, not at the size found when opening.
        const std::int64_t got =
            ReadChunk(reinterpret_cast<std::intptr_t>(source.value), chunk, sizeof chunk);
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) break;
        if (!native::WriteAll(reinterpret_cast<std::intptr_t>(file.value), chunk,
                              static_cast<std::size_t>(got))) {
            ok = false;
            break;
        }
    }
    // Finish closes `to` and deletes it on failure; the source closes when its guard leaves scope.
    return Finish(file, ok, to);
}

}  // namespace platform
