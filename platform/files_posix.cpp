/*
 * Implements the POSIX side of the file helpers with descriptors: opening only regular files,
 * writing and reading whole buffers across short and interrupted calls, creating files that must
 * not exist yet, and probing folders and processes. native::OpenRegularFile hands a blocking
 * descriptor, carried in an intptr_t, to the shared readers. CreateExclusive and Finish bracket
 * every new file so that a failed write leaves no file behind. The per-user temporary folder is
 * created first and then checked through its own descriptor.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/native_file.h"

namespace platform {

namespace {

// -1 when the file exists already, is a link, or cannot be created.
int CreateExclusive(const std::filesystem::path& path, mode_t mode) noexcept {
    // O_EXCL fails on any existing name, a dangling link included, and O_NOFOLLOW adds a refusal
    // of links; the mode is reduced by the umask.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

// A failed close counts as a failed write, since a write error can be reported only then; on
// failure the partly written file is unlinked.
bool Finish(int fd, bool ok, const std::filesystem::path& path) noexcept {
    if (::close(fd) != 0) ok = false;
    if (!ok) ::unlink(path.c_str());
    return ok;
}

}  // namespace

namespace native {

FileRead OpenRegularFile(const std::filesystem::path& path, std::intptr_t& file,
                         std::uint64_t& size) noexcept {
    // Non-blocking so that a FIFO opens at once and is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Only a missing name answers Missing; permission and other errors answer Failed.
    if (fd < 0) return errno == ENOENT ? FileRead::Missing : FileRead::Failed;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return FileRead::Failed;
    }
    // Anything but a regular file, such as a folder, FIFO, device or socket, is closed and
    // refused.
    if (!S_ISREG(info.st_mode) || info.st_size < 0) {
        ::close(fd);
        return FileRead::Refused;
    }
    // The non-blocking flag is cleared again so later reads of the file wait for data as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return FileRead::Failed;
    }
    // From here on the caller owns the descriptor and must close it.
    file = fd;
    size = static_cast<std::uint64_t>(info.st_size);
    return FileRead::Done;
}

void CloseFile(std::intptr_t file) noexcept { ::close(static_cast<int>(file)); }

bool WriteAll(std::intptr_t file, const std::uint8_t* data, std::size_t size) noexcept {
    const int fd = static_cast<int>(file);
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write of zero bytes would loop forever, so it counts as failure.
        if (written == 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace native

std::int64_t SystemReadChunk(std::intptr_t file, void* buffer, std::size_t size) noexcept {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(file), buffer, size);
        // Reads interrupted by a signal are retried; any other error returns -1 just as read
        // reported it.
        if (got >= 0 || errno != EINTR) return got;
    }
}

bool FolderAllowsExecution(const std::filesystem::path& folder) noexcept {
    struct statvfs info {};
    // When the folder cannot be queried, execution is assumed to be allowed; otherwise only the
    // ST_NOEXEC mount flag decides.
    return ::statvfs(folder.c_str(), &info) != 0 || (info.f_flag & ST_NOEXEC) == 0;
}

bool ProcessMayRun(std::uint64_t processId) noexcept {
    // Ids 0 and those past INT32_MAX are not asked and count as running: kill with 0 would address
    // the caller's process group, and a larger id may not fit pid_t.
    if (processId == 0 || processId > static_cast<std::uint64_t>(INT32_MAX)) return true;
    // Signal 0 only checks the process; EPERM means it exists under another user, so only ESRCH
    // answers false.
    return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno != ESRCH;
}

std::filesystem::path TemporaryFolder() noexcept {
    try {
        std::string base = "/tmp";
        // Only an absolute TMPDIR is taken; a relative or empty one leaves /tmp in place.
        if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && tmpdir[0] == '/')
            base = tmpdir;
        const uid_t uid = ::geteuid();
        std::filesystem::path folder =
            std::filesystem::path(base) / ("tessaramund-" + std::to_string(uid));
        // EEXIST is accepted because the folder is checked below, whoever created it.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
        // O_NOFOLLOW and O_DIRECTORY make a link, or anything that is not a folder, under that
        // name fail to open.
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return {};
        struct stat info {};
        // The checks run on the opened descriptor, so they apply to the very folder that was
        // opened rather than to a name that may have changed since.
        bool ok = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid;
        // Group and other bits are stripped: mode 0755 gives 0755 & 077 = 055, which is not zero,
        // so fchmod sets 0700.
        if (ok && (info.st_mode & 077) != 0) ok = ::fchmod(fd, 0700) == 0;
        ::close(fd);
        return ok ? folder : std::filesystem::path();
    } catch (...) {
        // String or path allocation failures answer an empty path.
        return {};
    }
}

std::uint64_t ProcessId() noexcept { return static_cast<std::uint64_t>(::getpid()); }

std::optional<std::filesystem::path> NarrowTextToPath(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

std::optional<std::int64_t> LastWriteTime(const std::filesystem::path& path) noexcept {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    // stat follows links; seconds and nanoseconds combine into one count, so 5 s and 250 ns give
    // 5'000'000'250.
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) noexcept {
    struct stat first {};
    struct stat second {};
    // Both paths are examined with links followed, and either lookup failing answers false.
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool WriteNewFile(const std::filesystem::path& path, const std::uint8_t* data,
                  std::size_t size) noexcept {
    // Mode 0600 keeps the new file private to its owner.
    const int fd = CreateExclusive(path, 0600);
    if (fd < 0) return false;
    return Finish(fd, native::WriteAll(fd, data, size), path);
}

bool CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    std::intptr_t opened = 0;
    std::uint64_t size = 0;
    if (native::OpenRegularFile(from, opened, size) != FileRead::Done) return false;
    const int source = static_cast<int>(opened);
    // The copy gets mode 0700, owner execute included.
    const int fd = CreateExclusive(to, 0700);
    if (fd < 0) {
        ::close(source);
        return false;
    }
    bool ok = true;
    std::uint8_t chunk[64 * 1024];
    for (;;) {
        // Reads go through ReadChunk so that a test's replacement sees them; the copy ends at the
        // first zero read, not at the size found when opening.
        const std::int64_t got = ReadChunk(source, chunk, sizeof chunk);
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) break;
        if (!native::WriteAll(fd, chunk, static_cast<std::size_t>(got))) {
            ok = false;
            break;
        }
    }
    ::close(source);
    // The source is already closed; Finish closes the copy and removes it on any failure.
    return Finish(fd, ok, to);
}

}  // namespace platform
