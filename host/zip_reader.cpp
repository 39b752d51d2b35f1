/*
 * Reads entries out of a ZIP archive held in memory through libzip. Open wraps the caller's buffer
 * in a zip source that does not take ownership of it, and keeps the opened archive in the archive
 * member. EntryCount, EntryName and Extract all read through that member and return zero or false
 * while it is null. The archive is only read, and it is discarded on reopen and in the destructor.
 */
#include "host/zip_reader.h"

#include <zip.h>

#include <algorithm>

namespace host {

namespace {

// This is the MS-DOS attribute bit for a directory. It lets an entry that is marked as a folder
// only by its attributes still count as a directory.
constexpr std::uint32_t kDosDirectoryAttribute = 0x10;
// The up-front reservation is capped at 16 MiB, so a large declared size cannot force a large
// allocation before any data inflates.
constexpr zip_uint64_t kInitialReserve = 16u << 20;

}  // namespace

ZipReader::~ZipReader() {
    if (archive != nullptr) zip_discard(archive);
}

bool ZipReader::Open(std::span<const std::uint8_t> bytes) noexcept {
    // Discarding the old archive first lets one reader be reused. A failed Open leaves the reader
    // with no archive.
    if (archive != nullptr) {
        zip_discard(archive);
        archive = nullptr;
    }
    // libzip opens an empty buffer as an empty archive; a ZIP file is never empty.
    if (bytes.empty()) return false;
    zip_error_t error;
    zip_error_init(&error);
    // With freep set to 0, the source never frees the caller's buffer.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        zip_error_fini(&error);
        return false;
    }
    archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    // When zip_open_from_source fails, the source still belongs to the caller and is freed here.
    // On success, the archive owns it.
    if (archive == nullptr) zip_source_free(source);
    zip_error_fini(&error);
    return archive != nullptr;
}

std::int64_t ZipReader::EntryCount() const noexcept {
    return archive != nullptr ? zip_get_num_entries(archive, 0) : 0;
}

bool ZipReader::EntryName(std::int64_t index, std::string& name, bool& isDirectory) const noexcept {
    if (archive == nullptr || index < 0) return false;
    const auto entry = static_cast<zip_uint64_t>(index);
    // ZIP_FL_ENC_RAW returns the stored bytes without any encoding conversion.
    const char* stored = zip_get_name(archive, entry, ZIP_FL_ENC_RAW);
    if (stored == nullptr) return false;
    try {
        name = stored;
    } catch (...) {
        return false;
    }
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // Attributes that cannot be read count as none, so only a trailing slash can mark the entry as
    // a directory.
    if (zip_file_get_external_attributes(archive, entry, 0, &system, &attributes) != 0)
        attributes = 0;
    isDirectory =
        (!name.empty() && name.back() == '/') || (attributes & kDosDirectoryAttribute) != 0;
    return true;
}

bool ZipReader::Extract(std::int64_t index, std::vector<std::uint8_t>& bytes,
                        std::uint64_t maxSize) const noexcept {
    if (archive == nullptr || index < 0) return false;
    const auto entry = static_cast<zip_uint64_t>(index);
    zip_stat_t stat;
    zip_stat_init(&stat);
    // An entry whose size libzip cannot report is refused, because the size both bounds the read
    // and decides success.
    if (zip_stat_index(archive, entry, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0)
        return false;
    if (stat.size > maxSize) return false;
    zip_file_t* file = zip_fopen_index(archive, entry, 0);
    if (file == nullptr) return false;
    bool ok = false;
    try {
        // The declared size may lie: grow with what actually inflates rather than trusting it.
        std::vector<std::uint8_t> content;
        content.reserve(
            static_cast<std::size_t>(std::min<zip_uint64_t>(stat.size, kInitialReserve)));
        std::uint8_t chunk[64 * 1024];
        for (;;) {
            const zip_int64_t got = zip_fread(file, chunk, sizeof chunk);
            if (got < 0) break;
            if (got == 0) {
                // Success needs the inflated length to match the declared size exactly. An entry
                // that declares 100 bytes but inflates only 90 fails here.
                ok = content.size() == stat.size;
                break;
            }
            // Reading stops as soon as inflation would pass the declared size, so content never
            // grows beyond it, and the declared size is already no more than maxSize.
            if (content.size() + static_cast<zip_uint64_t>(got) > stat.size) break;
            content.insert(content.end(), chunk, chunk + got);
        }
        // The result is swapped in only on success, so the caller's vector is untouched on any
        // failure.
        if (ok) bytes.swap(content);
    } catch (...) {
        ok = false;
    }
    zip_fclose(file);
    return ok;
}

}  // namespace host
