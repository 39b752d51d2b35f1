#include "host/embedded_core_store.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "host/atomic_file.h"
#include "platform/files.h"
#include "platform/module.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// True when `target` already holds exactly `bytes`. The file is read once, in large blocks, and
// only up to its first difference.
bool HoldsBytes(const fs::path& target, std::span<const std::uint8_t> bytes) {
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    if (error || !fs::exists(status)) return false;
    const std::uintmax_t size = fs::file_size(target, error);
    if (error || size != bytes.size()) return false;
    std::ifstream file(target, std::ios::binary);
    if (!file) return false;
    constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
    const std::size_t blockBytes = std::min(kBlockBytes, bytes.size());
    const auto block = std::make_unique_for_overwrite<char[]>(blockBytes);
    for (std::size_t offset = 0; offset < bytes.size();) {
        const std::size_t count = std::min(blockBytes, bytes.size() - offset);
        if (!file.read(block.get(), static_cast<std::streamsize>(count))) return false;
        if (std::memcmp(block.get(), bytes.data() + offset, count) != 0) return false;
        offset += count;
    }
    return true;
}

EmbeddedCoreStore& ProcessStore() {
    static EmbeddedCoreStore store(platform::ListNamedResources, platform::TemporaryFolder);
    return store;
}

}  // namespace

fs::path EmbeddedCoreFileName(const std::wstring& resourceName) {
    std::wstring name;
    name.reserve(resourceName.size() + 16);
    for (wchar_t c : resourceName) name.push_back(static_cast<wchar_t>(std::towlower(c)));
    name += kCoreFileTail;
    name += platform::kModuleExtension;
    return fs::path(name);
}

EmbeddedCoreStore::EmbeddedCoreStore(ResourceSource resources,
                                     FolderSource temporaryFolder) noexcept
    : resources(std::move(resources)), temporaryFolder(std::move(temporaryFolder)) {}

fs::path EmbeddedCoreStore::Extract() noexcept {
    try {
        std::lock_guard lock(storeMutex);
        if (!extracted) {
            extracted = true;
            WriteResources();
        }
        return coresFolder;
    } catch (...) {
        return {};
    }
}

void EmbeddedCoreStore::WriteResources() noexcept {
    try {
        const std::vector<platform::NamedResource> list =
            resources ? resources() : std::vector<platform::NamedResource>{};
        if (list.empty()) return;

        const fs::path root = temporaryFolder ? temporaryFolder() : fs::path();
        const fs::path folder =
            root.empty() ? fs::path(kEmbeddedCoresFolderName) : root / kEmbeddedCoresFolderName;
        std::error_code ignored;
        fs::create_directories(folder, ignored);

        bool hadData = false;
        for (const platform::NamedResource& resource : list) {
            if (resource.bytes.empty()) continue;
            hadData = true;
            try {
                const fs::path target = folder / EmbeddedCoreFileName(resource.name);
                if (!HoldsBytes(target, resource.bytes)) WriteCore(target, resource);
            } catch (...) {
                // This core stays as it was; the others are still treated.
            }
        }
        if (hadData) coresFolder = folder;
    } catch (...) {
    }
}

void EmbeddedCoreStore::WriteCore(const fs::path& target,
                                  const platform::NamedResource& resource) noexcept {
    try {
        fs::path temporary = target;
        temporary += ".tmp" + std::to_string(platform::ProcessId());
        WriteFileAtomically(target, resource.bytes, temporary);
    } catch (...) {
    }
}

void EmbeddedCoreStore::SetFolder(const fs::path& folder) noexcept {
    try {
        std::lock_guard lock(storeMutex);
        extracted = true;
        coresFolder = folder;
    } catch (...) {
    }
}

fs::path ExtractEmbeddedCores() noexcept {
    try {
        return ProcessStore().Extract();
    } catch (...) {
        return {};
    }
}

void SetEmbeddedCoresFolder(const fs::path& folder) noexcept {
    try {
        ProcessStore().SetFolder(folder);
    } catch (...) {
    }
}

}  // namespace host
