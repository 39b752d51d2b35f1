// The reader of a build without libzip (the Windows test build): no buffer opens as an archive.
#include "host/zip_reader.h"

namespace host {

ZipReader::~ZipReader() = default;

bool ZipReader::Open(std::span<const std::uint8_t>) noexcept { return false; }

std::int64_t ZipReader::EntryCount() const noexcept { return 0; }

bool ZipReader::EntryName(std::int64_t, std::string&, bool&) const noexcept { return false; }

bool ZipReader::Extract(std::int64_t, std::vector<std::uint8_t>&, std::uint64_t) const noexcept {
    return false;
}

}  // namespace host
