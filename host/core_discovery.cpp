/*
 * Finds which libretro core handles a file extension by gathering candidate core libraries and
 * asking each for its extension list. FindCoreForExtension lists the user's core, the rest of its
 * folder and the embedded cores folder, then reads each list through CachedExtensions, which loads
 * a library only when its last-write time differs from the cached one. The cache maps a UTF-8 path
 * to that time and list, is guarded by cacheMutex and is created on first use;
 * DestroyCoreInfoCache drops it so every core is probed again.
 */
#include "host/core_discovery.h"

#include <libretro.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "host/embedded_core_store.h"
#include "host/user_paths.h"
#include "platform/ascii_text.h"
#include "platform/files.h"
#include "platform/module.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// A time that cannot be read: one fixed value below every real one.
constexpr std::int64_t kUnreadableWriteTime = INT64_MIN;

struct CoreInfo {
    std::int64_t lastWriteTime = kUnreadableWriteTime;
    std::string validExtensions;
};

using CoreInfoMap = std::map<std::string, CoreInfo>;

std::mutex cacheMutex;
std::unique_ptr<CoreInfoMap> cacheMap;

// The core's own extension list; empty when it does not load or gives none.
std::string ProbeExtensions(const fs::path& core) noexcept {
    std::string list;
    platform::ModuleHandle module = nullptr;
    try {
        module = LoadCoreModule(core);
        if (module == nullptr) return list;
        using GetSystemInfo = void (*)(retro_system_info*);
        if (auto get = reinterpret_cast<GetSystemInfo>(
                platform::FindSymbol(module, "retro_get_system_info"))) {
            retro_system_info info{};
            get(&info);
            // The list is copied into a std::string while the module is still loaded, as the
            // pointer comes from the core.
            if (info.valid_extensions != nullptr) list = info.valid_extensions;
        }
    } catch (...) {
        list.clear();
    }
    platform::CloseModule(module);
    return list;
}

// The candidate's extension list, probing the file only when its last-write time changed.
std::string CachedExtensions(const fs::path& candidate, std::int64_t writeTime) {
    const std::string key = platform::PathToUtf8(candidate);
    std::lock_guard lock(cacheMutex);
    if (!cacheMap) cacheMap = std::make_unique<CoreInfoMap>();
    // A hit needs the same time, so a rebuilt core is probed again; two unreadable times compare
    // equal, so such a file is probed once and then served from the cache.
    if (auto found = cacheMap->find(key);
        found != cacheMap->end() && found->second.lastWriteTime == writeTime)
        return found->second.validExtensions;
    CoreInfo& entry = (*cacheMap)[key];
    entry.lastWriteTime = writeTime;
    // The probe runs with the lock held, so concurrent lookups wait for it.
    entry.validExtensions = ProbeExtensions(candidate);
    return entry.validExtensions;
}

bool IsCoreLibraryName(const fs::path& path) {
    const std::string extension = LowerExtension(path);
    if (extension != "dll" && extension != "dylib" && extension != "so") return false;
    const std::string name = platform::ascii::Lower(platform::PathToUtf8(path.filename()));
    // For example mycore_libretro.so passes, while mycore.so and mycore_libretro.txt fail.
    return name.find("_libretro") != std::string::npos;
}

}  // namespace

bool ExtensionInList(std::string_view extension, std::string_view list) noexcept {
    if (extension.empty()) return false;
    try {
        // Only the list is lower-cased, so the extension must already be lower case; with list
        // SFC|smc and extension smc, the first item sfc fails and the second matches.
        const std::string items = platform::ascii::Lower(list);
        std::string_view rest(items);
        for (;;) {
            const std::size_t bar = rest.find('|');
            // An empty list gives one empty item, which never equals a non-empty extension.
            if (rest.substr(0, bar) == extension) return true;
            if (bar == std::string_view::npos) return false;
            rest.remove_prefix(bar + 1);
        }
    } catch (...) {
        return false;
    }
}

void ScanCoreFolder(const fs::path& folder, std::vector<fs::path>& candidates) noexcept {
    try {
        std::vector<fs::path> found;
        std::error_code error;
        fs::directory_iterator entries(folder, error);
        if (error) return;
        // A failed step ends the scan with what was gathered so far.
        for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
            try {
                std::error_code typeError;
                const fs::file_status status = entries->status(typeError);
                if (typeError || !fs::is_regular_file(status)) continue;
                if (IsCoreLibraryName(entries->path())) found.push_back(entries->path());
            } catch (...) {
                // A name without a UTF-8 form cannot be tested; it is not a core.
            }
        }
        // Sorted before merging, so directory order does not affect which core is found first.
        std::sort(found.begin(), found.end());
        for (fs::path& entry : found) {
            const bool listed = std::any_of(
                candidates.begin(), candidates.end(),
                [&](const fs::path& other) { return platform::SameFile(entry, other); });
            if (!listed) candidates.push_back(std::move(entry));
        }
    } catch (...) {
    }
}

fs::path FindCoreForExtension(const fs::path& userCore, std::string_view extension,
                              std::string* joinedList) noexcept {
    try {
        std::vector<fs::path> candidates;
        if (!userCore.empty()) {
            candidates.push_back(userCore);
            ScanCoreFolder(userCore.parent_path(), candidates);
        }
        if (const fs::path embedded = ExtractEmbeddedCores(); !embedded.empty())
            ScanCoreFolder(embedded, candidates);

        fs::path result;
        bool chosen = false;
        // The loop keeps going after a match so that joinedList gathers every candidate's list;
        // only the first match is kept.
        for (const fs::path& candidate : candidates) {
            const std::string list = CachedExtensions(
                candidate, platform::LastWriteTime(candidate).value_or(kUnreadableWriteTime));
            if (joinedList != nullptr) {
                joinedList->push_back('|');
                joinedList->append(list);
            }
            if (!chosen && ExtensionInList(extension, list)) {
                result = candidate;
                chosen = true;
            }
        }
        return result;
    } catch (...) {
        // joinedList may already hold the lists read before the exception.
        return {};
    }
}

void DestroyCoreInfoCache() noexcept { cacheMap.reset(); }

}  // namespace host
