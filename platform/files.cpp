/*
 * Reads, compares and sizes regular files through a platform open call and a replaceable chunk
 * reader, and converts and probes paths. Every read goes through ReadChunk, which loads the
 * function pointer held in readChunk, so a test can swap the reader for all callers at once with
 * ReplaceReadChunk. OpenFile closes the handle or descriptor on every return path, but only once
 * `open` has been set after the platform open reported Done.
 */
#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <system_error>

#include "platform/native_file.h"

namespace platform {

namespace {

// Starts as the system reader; it is atomic so that a replacement installed by a test is seen by
// reading threads without a lock.
std::atomic<ReadChunkFunction> readChunk{&SystemReadChunk};

struct OpenFile {
    std::intptr_t file = 0;
    bool open = false;
    ~OpenFile() {
        if (open) native::CloseFile(file);
    }
};

}  // namespace

// A null replacement installs the system reader again, so passing nullptr undoes a test seam;
// exchange answers whichever function was in place before.
ReadChunkFunction ReplaceReadChunk(ReadChunkFunction replacement) noexcept {
    return readChunk.exchange(replacement != nullptr ? replacement : &SystemReadChunk);
}

std::int64_t ReadChunk(std::intptr_t file, void* buffer, std::size_t size) noexcept {
    return readChunk.load()(file, buffer, size);
}

FileRead ReadRegularFile(const std::filesystem::path& path, std::uint64_t limit,
                         std::vector<std::uint8_t>& bytes, bool prefixOnly) noexcept {
    try {
        OpenFile opened;
        std::uint64_t size = 0;
        const FileRead how = native::OpenRegularFile(path, opened.file, size);
        if (how != FileRead::Done) return how;
        opened.open = true;
        // A file already past the limit when it is opened is refused before any byte is read.
        if (!prefixOnly && size > limit) return FileRead::Refused;
        // One byte past the limit tells a file that grew beyond it from one that ends there.
        const std::uint64_t wanted = prefixOnly ? limit : limit + (limit < UINT64_MAX ? 1 : 0);
        // Reading into a local vector leaves `bytes` untouched on every result but Done.
        std::vector<std::uint8_t> read;
        read.reserve(static_cast<std::size_t>(std::min(size, wanted)));
        std::uint8_t chunk[64 * 1024];
        while (read.size() < wanted) {
            const std::size_t ask = static_cast<std::size_t>(
                std::min<std::uint64_t>(sizeof chunk, wanted - read.size()));
            const std::int64_t got = ReadChunk(opened.file, chunk, ask);
            if (got < 0) return FileRead::Failed;
            if (got == 0) break;
            read.insert(read.end(), chunk, chunk + got);
        }
        // With a limit of 100 and a 100-byte file at open, wanted is 101: reading 100 bytes gives
        // Done, reading 101 because the file grew gives Refused, and reading 80 because it shrank
        // fails on the next check.
        if (!prefixOnly && read.size() > limit) return FileRead::Refused;
        // With prefixOnly, a limit of 100 and a 300-byte file, 100 bytes satisfy min(300, 100);
        // fewer means the file ended early.
        if (read.size() < std::min(size, limit)) return FileRead::Failed;
        bytes.swap(read);
        return FileRead::Done;
    } catch (...) {
        // Allocation failures in reserve or insert end up here.
        return FileRead::Failed;
    }
}

bool FileHoldsBytes(const std::filesystem::path& path,
                    std::span<const std::uint8_t> bytes) noexcept {
    try {
        OpenFile opened;
        std::uint64_t size = 0;
        if (native::OpenRegularFile(path, opened.file, size) != FileRead::Done) return false;
        opened.open = true;
        // Sizes are compared first, so a file of another length is rejected without reading it.
        if (size != bytes.size()) return false;
        constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
        const std::size_t blockBytes = std::min(kBlockBytes, bytes.size());
        // The block is at most 1 MiB and never larger than the bytes to compare, and for_overwrite
        // skips zeroing it; empty bytes with an empty file skip the loop and answer true.
        const auto block = std::make_unique_for_overwrite<std::uint8_t[]>(blockBytes);
        for (std::size_t offset = 0; offset < bytes.size();) {
            const std::int64_t got =
                ReadChunk(opened.file, block.get(), std::min(blockBytes, bytes.size() - offset));
            // A zero read before the offset reaches the end means the file shrank after it was
            // sized.
            if (got <= 0) return false;
            const auto count = static_cast<std::size_t>(got);
            // Only the count actually read is compared, so a short read just advances the offset
            // less.
            if (std::memcmp(block.get(), bytes.data() + offset, count) != 0) return false;
            offset += count;
        }
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<std::uint64_t> RegularFileSize(const std::filesystem::path& path) noexcept {
    OpenFile opened;
    std::uint64_t size = 0;
    // Opening alone answers the size; the file is closed when `opened` leaves scope.
    if (native::OpenRegularFile(path, opened.file, size) != FileRead::Done) return std::nullopt;
    opened.open = true;
    return size;
}

std::string PathToUtf8(const std::filesystem::path& path) {
    // u8string holds UTF-8 code units, and copying them byte for byte gives the std::string.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path PathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

bool PathExists(const std::filesystem::path& path) noexcept {
    std::error_code error;
    // status follows links, so a link whose target is gone reports not_found and answers false;
    // any other error answers false too.
    const auto status = std::filesystem::status(path, error);
    return !error && status.type() != std::filesystem::file_type::not_found;
}

}  // namespace platform
