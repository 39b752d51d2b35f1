#pragma once

// Files that are not plain files, files too large to read, and reads that fall short.
#include <errno.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/files.h"

inline void MakeFifo(const std::filesystem::path& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
}

// A socket bound to `path`; the socket itself is closed, the name stays (open() gives ENXIO).
inline void MakeSocketFile(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (fd < 0 || text.size() >= sizeof address.sun_path) throw std::runtime_error("socket failed");
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(fd);
    if (bound != 0) throw std::runtime_error("bind failed");
}

// A file of `size` bytes that takes no room on the disk (all zeros).
inline void MakeSparseFile(const std::filesystem::path& path, std::uint64_t size) {
    if (FILE* file = std::fopen(path.c_str(), "wb")) std::fclose(file);
    std::filesystem::resize_file(path, size);
}

// A hang in what this guards ends the test program (SIGALRM) instead of stalling the run.
class HangGuard {
  public:
    explicit HangGuard(unsigned seconds = 60) { ::alarm(seconds); }
    ~HangGuard() { ::alarm(0); }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
};

// While alive, the first read of a file whose name ends in `suffix` finds it cut to `keep` bytes,
// as if it shrank between its size and its read; with `keep` negative, that read fails (EIO).
class ScopedShortRead {
  public:
    ScopedShortRead(std::string suffix, long long keep) {
        Suffix() = std::move(suffix);
        Keep() = keep;
        Hits() = 0;
        previous = platform::ReplaceReadChunk(&Read);
    }
    ~ScopedShortRead() { platform::ReplaceReadChunk(previous); }
    ScopedShortRead(const ScopedShortRead&) = delete;
    ScopedShortRead& operator=(const ScopedShortRead&) = delete;

    // How many reads were cut or failed.
    static int& Hits() {
        static int hits = 0;
        return hits;
    }

  private:
    static std::string& Suffix() {
        static std::string suffix;
        return suffix;
    }
    static long long& Keep() {
        static long long keep = 0;
        return keep;
    }
    static std::int64_t Read(std::intptr_t file, void* buffer, std::size_t size) noexcept {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", static_cast<int>(file));
        char target[4096];
        const ssize_t length = ::readlink(link, target, sizeof target - 1);
        if (length > 0 && Hits() == 0) {
            const std::string path(target, static_cast<std::size_t>(length));
            if (path.ends_with(Suffix())) {
                ++Hits();
                if (Keep() < 0) {
                    errno = EIO;
                    return -1;
                }
                if (::truncate(path.c_str(), Keep()) != 0) return -1;
            }
        }
        return platform::SystemReadChunk(file, buffer, size);
    }

    platform::ReadChunkFunction previous = nullptr;
};

// While alive, no new file descriptor can be opened (EMFILE).
class ScopedNoFreeDescriptor {
  public:
    ScopedNoFreeDescriptor() {
        if (::getrlimit(RLIMIT_NOFILE, &saved) != 0) throw std::runtime_error("getrlimit failed");
        const int lowest = ::dup(0);
        if (lowest < 0) throw std::runtime_error("dup failed");
        ::close(lowest);
        rlimit limited = saved;
        limited.rlim_cur = static_cast<rlim_t>(lowest);
        if (::setrlimit(RLIMIT_NOFILE, &limited) != 0) throw std::runtime_error("setrlimit failed");
    }
    ~ScopedNoFreeDescriptor() { ::setrlimit(RLIMIT_NOFILE, &saved); }
    ScopedNoFreeDescriptor(const ScopedNoFreeDescriptor&) = delete;
    ScopedNoFreeDescriptor& operator=(const ScopedNoFreeDescriptor&) = delete;

  private:
    rlimit saved{};
};
