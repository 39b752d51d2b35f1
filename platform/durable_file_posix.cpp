#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/durable_file.h"
#include "platform/native_file.h"

namespace platform {

NewFile::~NewFile() {
    if (fd >= 0) ::close(fd);
}

NewFile::Opened NewFile::Create(const std::filesystem::path& path) noexcept {
    if (fd >= 0) return Opened::Failed;
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return Opened::Yes;
    return errno == EEXIST ? Opened::AlreadyExists : Opened::Failed;
}

bool NewFile::Write(const std::uint8_t* data, std::size_t size) noexcept {
    return fd >= 0 && native::WriteAll(fd, data, size);
}

bool NewFile::FlushToDisk() noexcept {
    if (fd < 0) return false;
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool NewFile::Close() noexcept {
    if (fd < 0) return false;
    const int closing = fd;
    fd = -1;
    // The descriptor is gone after close() even when it reports an error; never retry.
    return ::close(closing) == 0;
}

bool MoveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    if (std::rename(from.c_str(), to.c_str()) != 0) return false;
    // Make the new directory entry durable too; a folder that cannot be synced still holds the
    // file.
    std::filesystem::path folder = to.parent_path();
    if (folder.empty()) folder = ".";
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace platform
