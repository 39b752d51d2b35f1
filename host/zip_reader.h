#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct zip;

namespace host {

// A ZIP archive read from a buffer in memory; the buffer must outlive the reader.
class ZipReader {
  public:
    ZipReader() = default;
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // False for anything that is not a readable archive, an empty buffer included.
    bool Open(std::span<const std::uint8_t> bytes) noexcept;
    std::int64_t EntryCount() const noexcept;
    // The name exactly as stored in the archive; false when the entry's metadata cannot be read.
    bool EntryName(std::int64_t index, std::string& name, bool& isDirectory) const noexcept;
    // The entry's whole inflated content, checked against its size and checksum. An entry that
    // declares more than `maxSize` bytes is refused unread; inflating stops past the declared size,
    // whatever the data holds.
    bool Extract(std::int64_t index, std::vector<std::uint8_t>& bytes,
                 std::uint64_t maxSize = UINT64_MAX) const noexcept;

  private:
    zip* archive = nullptr;
};

}  // namespace host
