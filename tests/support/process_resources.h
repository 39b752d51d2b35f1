// What this process holds of the system right now: the resources that a load must give back.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After <windows.h>, which they need.
#include <winternl.h>
#else
#include <malloc.h>
#endif

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

struct ProcessResources {
    // TLS indexes in use (Windows; 0 elsewhere).
    int tlsIndexes = 0;
    // Kernel handles by object type (Windows), or open file descriptors by kind (Linux).
    std::map<std::string, int> handles;
    std::size_t threads = 0;

    bool operator==(const ProcessResources&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ProcessResources& resources) {
    out << "{tls " << resources.tlsIndexes << ", threads " << resources.threads << ", handles";
    for (const auto& [kind, count] : resources.handles) out << " " << kind << "=" << count;
    return out << "}";
}

#ifdef _WIN32
// A process has 64 TLS indexes and 1024 more in its expansion slots.
inline constexpr int kProcessTlsIndexes = 64 + 1024;

// Indexes in use: the lowest free index says nothing about holes, so every free one is taken
// and given back.
inline int TlsIndexesInUse() {
    std::vector<DWORD> taken;
    for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(index);
    for (DWORD index : taken) TlsFree(index);
    return kProcessTlsIndexes - static_cast<int>(taken.size());
}

// Counted by asking each possible handle value for its object type: Wine answers 0 from
// GetProcessHandleCount and lists no handles in NtQuerySystemInformation.
inline std::map<std::string, int> HandlesByType() {
    constexpr std::uintptr_t kLastHandleValue = 0x40000;
    std::map<std::string, int> counts;
    alignas(8) unsigned char buffer[1024];
    for (std::uintptr_t value = 4; value <= kLastHandleValue; value += 4) {
        ULONG length = 0;
        const NTSTATUS status =
            NtQueryObject(reinterpret_cast<HANDLE>(value), static_cast<OBJECT_INFORMATION_CLASS>(2),
                          buffer, sizeof buffer, &length);
        if (status < 0) continue;
        const auto* type = reinterpret_cast<const UNICODE_STRING*>(buffer);
        std::string name;
        for (USHORT i = 0; i < type->Length / sizeof(wchar_t); ++i)
            name += static_cast<char>(type->Buffer[i]);
        ++counts[name];
    }
    return counts;
}
#else
// Open descriptors by what they lead to: "file", "socket", "pipe", or an anonymous inode's name
// ("anon_inode:[eventfd]").
inline std::map<std::string, int> HandlesByType() {
    std::map<std::string, int> counts;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (error) continue;
        if (target.starts_with('/'))
            ++counts["file"];
        else if (target.starts_with("anon_inode:"))
            ++counts[target];
        else
            ++counts[target.substr(0, target.find(':'))];
    }
    return counts;
}
#endif

// Bytes allocated on the heap and not freed yet, whatever the heap keeps committed around them:
// every heap of the process on Windows, malloc's (mapped blocks too) on Linux.
inline std::size_t HeapBytesInUse() {
#ifdef _WIN32
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr));
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    std::size_t inUse = 0;
    for (HANDLE heap : heaps) {
        if (!HeapLock(heap)) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heap, &entry))
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) inUse += entry.cbData;
        HeapUnlock(heap);
    }
    return inUse;
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

inline ProcessResources TakeProcessResources() {
    ProcessResources resources;
#ifdef _WIN32
    resources.tlsIndexes = TlsIndexesInUse();
#endif
    resources.handles = HandlesByType();
    resources.threads = ThreadCount();
    return resources;
}
