/*
 * Extracts core libraries embedded as named resources into a folder under the temporary folder,
 * once per process, so core discovery can scan them. ProcessStore holds the one store; Extract
 * writes the resources on its first call and returns the folder on each call, while SetFolder sets
 * the folder and stops extraction. Each core goes through WriteFileAtomically under a temporary
 * name holding the process id, after leftovers of ended processes are removed.
 */
#include "host/embedded_core_store.h"

#include <charconv>
#include <cwctype>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "host/atomic_file.h"
#include "host/ended_process_files.h"
#include "platform/files.h"
#include "platform/module.h"

namespace host {

namespace fs = std::filesystem;

namespace {

EmbeddedCoreStore& ProcessStore() {
    static EmbeddedCoreStore store(platform::ListNamedResources, platform::TemporaryFolder);
    return store;
}

// The process id in "<name>_libretro<extension>.tmp<id>", the name WriteCore writes through.
std::optional<std::uint64_t> CoreTemporaryOwner(const std::string& name) {
    const std::string tail = platform::PathToUtf8(
        fs::path(std::wstring(kCoreFileTail) + platform::kModuleExtension + L".tmp"));
    // The last match is taken; a match at 0 has no resource name before the tail and is rejected.
    const std::size_t at = name.rfind(tail);
    if (at == std::string::npos || at == 0) return std::nullopt;
    const char* digits = name.data() + at + tail.size();
    const char* end = name.data() + name.size();
    std::uint64_t process = 0;
    const auto [stop, error] = std::from_chars(digits, end, process);
    // Only digits may follow the tail and there must be at least one: a trailing 42 gives 42,
    // while 42x or nothing gives no owner.
    if (error != std::errc() || stop == digits || stop != end) return std::nullopt;
    return process;
}

}  // namespace

fs::path EmbeddedCoreFileName(const std::wstring& resourceName) {
    std::wstring name;
    name.reserve(resourceName.size() + 16);
    // Lower-cased so that resource names differing only in case map to one file name.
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
            // Set before writing, so a failed extraction is not retried; later calls return
            // whatever folder was recorded, possibly empty.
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
        // Without a temporary folder the folder name is relative to the working directory.
        const fs::path folder =
            root.empty() ? fs::path(kEmbeddedCoresFolderName) : root / kEmbeddedCoresFolderName;
        std::error_code ignored;
        fs::create_directories(folder, ignored);
        // A process killed while it wrote a core leaves its temporary file for good.
        RemoveFilesOfEndedProcesses(folder, CoreTemporaryOwner);

        bool hadData = false;
        for (const platform::NamedResource& resource : list) {
            if (resource.bytes.empty()) continue;
            hadData = true;
            try {
                const fs::path target = folder / EmbeddedCoreFileName(resource.name);
                // An identical file is left untouched, so a restart rewrites only changed cores.
                if (!platform::FileHoldsBytes(target, resource.bytes)) WriteCore(target, resource);
            } catch (...) {
                // This core stays as it was; the others are still treated.
            }
        }
        // Recorded when any resource had bytes, even if some of the writes failed.
        if (hadData) coresFolder = folder;
    } catch (...) {
    }
}

void EmbeddedCoreStore::WriteCore(const fs::path& target,
                                  const platform::NamedResource& resource) noexcept {
    try {
        fs::path temporary = target;
        // The process id keeps two processes writing the same core from sharing a temporary file.
        temporary += ".tmp" + std::to_string(platform::ProcessId());
        WriteFileAtomically(target, resource.bytes, temporary);
    } catch (...) {
    }
}

void EmbeddedCoreStore::SetFolder(const fs::path& folder) noexcept {
    try {
        std::lock_guard lock(storeMutex);
        // Marking it extracted means a later Extract returns this folder and writes nothing.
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
