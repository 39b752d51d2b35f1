// Last-write times read and set at the file system's full resolution. std::filesystem's own are
// whole seconds with mingw's stat, so on Windows they go through the file's handle.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>

#ifdef _WIN32
using LastWriteStamp = FILETIME;

// The stamp of a moment of the system clock.
inline LastWriteStamp LastWriteStampAt(std::chrono::sys_seconds moment) {
    // Seconds between the FILETIME epoch and the Unix epoch. Adding them and multiplying by
    // 10'000'000 gives 100 ns ticks, so a moment at the Unix epoch becomes 116'444'736'000'000'000
    // ticks.
    constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
    // ULARGE_INTEGER splits the 64-bit tick count into the two 32-bit halves that FILETIME stores.
    ULARGE_INTEGER ticks{};
    ticks.QuadPart = static_cast<ULONGLONG>(
        (moment.time_since_epoch().count() + kSecondsFrom1601To1970) * 10'000'000);
    LastWriteStamp stamp{};
    stamp.dwLowDateTime = ticks.LowPart;
    stamp.dwHighDateTime = ticks.HighPart;
    return stamp;
}

inline LastWriteStamp ReadLastWriteTime(const std::filesystem::path& path) {
    // Only attribute access is asked for, with all sharing allowed, so files that are already open
    // can still be opened. FILE_FLAG_BACKUP_SEMANTICS lets the call open directories too.
    const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    FILETIME written{};
    // The handle is closed whether or not GetFileTime succeeded, before the throw.
    const bool ok = file != INVALID_HANDLE_VALUE && GetFileTime(file, nullptr, nullptr, &written);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!ok) throw std::runtime_error("cannot read the last-write time of " + path.string());
    return written;
}

// Sets the last-write time to `stamp` moved by `shift`.
inline void WriteLastWriteTime(const std::filesystem::path& path, LastWriteStamp stamp,
                               std::chrono::nanoseconds shift = {}) {
    ULARGE_INTEGER ticks{};
    ticks.LowPart = stamp.dwLowDateTime;
    ticks.HighPart = stamp.dwHighDateTime;
    // The shift becomes 100 ns ticks, with nanoseconds below 100 truncated. A negative shift wraps
    // in the unsigned cast and so subtracts: -5 s gives -50'000'000 ticks.
    ticks.QuadPart += static_cast<ULONGLONG>(shift.count() / 100);
    stamp.dwLowDateTime = ticks.LowPart;
    stamp.dwHighDateTime = ticks.HighPart;
    const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool ok = file != INVALID_HANDLE_VALUE && SetFileTime(file, nullptr, nullptr, &stamp);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!ok) throw std::runtime_error("cannot set the last-write time of " + path.string());
}
#else
using LastWriteStamp = std::filesystem::file_time_type;

inline LastWriteStamp LastWriteStampAt(std::chrono::sys_seconds moment) {
    // from_sys converts the system-clock moment into the file clock's time type.
    return std::chrono::file_clock::from_sys(moment);
}

inline LastWriteStamp ReadLastWriteTime(const std::filesystem::path& path) {
    return std::filesystem::last_write_time(path);
}

inline void WriteLastWriteTime(const std::filesystem::path& path, LastWriteStamp stamp,
                               std::chrono::nanoseconds shift = {}) {
    // The shift is converted to the file clock's duration, which truncates anything finer than
    // that clock resolves.
    std::filesystem::last_write_time(
        path, stamp + std::chrono::duration_cast<LastWriteStamp::duration>(shift));
}
#endif
