/*
 * Implements TempFolder and the file helpers the tests use. A TempFolder creates a unique
 * directory under the system temporary folder on construction and removes it with all its contents
 * on destruction. The helpers write, read and list files as raw bytes and sorted names.
 */
#include "temp_folder.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

TempFolder::TempFolder() {
    // mkdtemp replaces the trailing XXXXXX in place with unique characters and creates the
    // directory; the string's buffer is writable, so the path is read back from it.
    std::string pattern = (std::filesystem::temp_directory_path() / "cores-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

// Removal errors are ignored, so the destructor never throws, even if a test left a file open.
TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// Truncates any existing file, and throws if opening or writing fails, so a test never goes on
// with a half-written fixture.
void WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// A missing file gives an empty vector, since the failed stream yields no bytes.
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Uses the error_code overload, so a missing folder gives an empty list instead of throwing; names
// are sorted so tests can compare whole lists.
std::vector<std::string> FileNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
