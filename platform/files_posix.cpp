#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/files.h"

namespace platform {

namespace {

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// -1 when the file exists already, is a link, or cannot be created.
int CreateExclusive(const std::filesystem::path& path, mode_t mode) noexcept {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

bool Finish(int fd, bool ok, const std::filesystem::path& path) noexcept {
    if (::close(fd) != 0) ok = false;
    if (!ok) ::unlink(path.c_str());
    return ok;
}

}  // namespace

std::filesystem::path TemporaryFolder() noexcept {
    try {
        std::string base = "/tmp";
        if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && tmpdir[0] == '/')
            base = tmpdir;
        const uid_t uid = ::geteuid();
        std::filesystem::path folder =
            std::filesystem::path(base) / ("tessaramund-" + std::to_string(uid));
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return {};
        struct stat info {};
        bool ok = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid;
        if (ok && (info.st_mode & 077) != 0) ok = ::fchmod(fd, 0700) == 0;
        ::close(fd);
        return ok ? folder : std::filesystem::path();
    } catch (...) {
        return {};
    }
}

std::uint64_t ProcessId() noexcept { return static_cast<std::uint64_t>(::getpid()); }

std::optional<std::filesystem::path> NarrowTextToPath(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) noexcept {
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool WriteNewFile(const std::filesystem::path& path, const std::uint8_t* data,
                  std::size_t size) noexcept {
    const int fd = CreateExclusive(path, 0600);
    if (fd < 0) return false;
    return Finish(fd, WriteAll(fd, data, size), path);
}

bool CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) return false;
    const int fd = CreateExclusive(to, 0700);
    if (fd < 0) {
        ::close(source);
        return false;
    }
    bool ok = true;
    std::uint8_t chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(source, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (got == 0) break;
        if (!WriteAll(fd, chunk, static_cast<std::size_t>(got))) {
            ok = false;
            break;
        }
    }
    ::close(source);
    return Finish(fd, ok, to);
}

}  // namespace platform
