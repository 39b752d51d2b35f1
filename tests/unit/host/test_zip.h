#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

// libzip takes file names as UTF-8 on Windows too.
inline std::string ZipFileName(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

// One entry of an archive made for a test: a name ending in "/" is a folder.
struct TestZipEntry {
    std::string name;
    std::string content;
};

// Writes an archive with the entries in the given order; `store` keeps the data uncompressed.
inline bool WriteTestZip(const std::filesystem::path& path,
                         const std::vector<TestZipEntry>& entries, bool store = false) {
    int error = 0;
    zip_t* archive = zip_open(ZipFileName(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) return false;
    for (const TestZipEntry& entry : entries) {
        if (!entry.name.empty() && entry.name.back() == '/') {
            if (zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW) < 0) return false;
            continue;
        }
        zip_source_t* source =
            zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        const zip_int64_t index =
            zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            return false;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    return zip_close(archive) == 0;
}

// Makes the local and central headers of the archive declare `declaredSize` bytes of content.
inline void DeclareSize(std::vector<std::uint8_t>& bytes, std::uint32_t declaredSize) {
    auto put32 = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(declaredSize >> (8 * i));
    };
    for (std::size_t i = 0; i + 46 <= bytes.size(); ++i) {
        if (bytes[i] == 'P' && bytes[i + 1] == 'K' && bytes[i + 2] == 3 && bytes[i + 3] == 4)
            put32(i + 22);
        if (bytes[i] == 'P' && bytes[i + 1] == 'K' && bytes[i + 2] == 1 && bytes[i + 3] == 2)
            put32(i + 24);
    }
}

// A one-entry stored archive whose headers declare `declaredSize` bytes for a 5-byte entry.
inline std::vector<std::uint8_t> ZipDeclaringSize(const std::filesystem::path& scratch,
                                                  const std::string& name,
                                                  std::uint32_t declaredSize) {
    if (!WriteTestZip(scratch, {{name, "hello"}}, true)) return {};
    std::vector<std::uint8_t> bytes = ReadBytes(scratch);
    DeclareSize(bytes, declaredSize);
    return bytes;
}

// A one-entry deflated archive of `size` zero bytes (a few hundred KiB for hundreds of MiB),
// written beside `scratch`; its headers declare `declaredSize` when given, with the checksum of
// the real content. Empty on failure.
inline std::vector<std::uint8_t> ZipOfZeros(const std::filesystem::path& scratch,
                                            const std::string& name, std::uint64_t size,
                                            std::optional<std::uint32_t> declaredSize = {}) {
    std::filesystem::path zeros = scratch;
    zeros += ".zeros";
    std::ofstream(zeros, std::ios::binary).close();
    std::filesystem::resize_file(zeros, size);
    int error = 0;
    zip_t* archive = zip_open(ZipFileName(scratch).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) return {};
    zip_source_t* source = zip_source_file(archive, ZipFileName(zeros).c_str(), 0, -1);
    const zip_int64_t index =
        source != nullptr ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW) : -1;
    if (index < 0 ||
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) !=
            0 ||
        zip_close(archive) != 0) {
        if (source != nullptr && index < 0) zip_source_free(source);
        zip_discard(archive);
        return {};
    }
    std::filesystem::remove(zeros);
    std::vector<std::uint8_t> bytes = ReadBytes(scratch);
    if (declaredSize) DeclareSize(bytes, *declaredSize);
    return bytes;
}

// An archive whose one deflated entry has its compressed data damaged.
inline std::vector<std::uint8_t> ZipWithDamagedData(const std::filesystem::path& scratch,
                                                    const std::string& name) {
    std::string content;
    for (int i = 0; i < 4000; ++i) content += static_cast<char>('a' + (i * 7919) % 26);
    if (!WriteTestZip(scratch, {{name, content}})) return {};
    std::vector<std::uint8_t> bytes = ReadBytes(scratch);
    if (bytes.size() < 30) return {};
    const std::size_t dataStart = 30 + (bytes[26] | bytes[27] << 8) + (bytes[28] | bytes[29] << 8);
    for (std::size_t i = dataStart + 8; i < dataStart + 40 && i < bytes.size(); ++i)
        bytes[i] ^= 0x5A;
    return bytes;
}
