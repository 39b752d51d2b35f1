/*
 * Deletes the files in a folder that `owner` ties to a process which is neither this one nor
 * possibly still running. Each entry is judged on its own, and any error in listing, typing or
 * removing is swallowed so the sweep keeps going.
 */
#include "host/ended_process_files.h"

#include <system_error>

#include "platform/files.h"

namespace host {

void RemoveFilesOfEndedProcesses(const std::filesystem::path& folder,
                                 const FileOwner& owner) noexcept {
    try {
        if (folder.empty()) return;
        const std::uint64_t self = platform::ProcessId();
        std::error_code error;
        std::filesystem::directory_iterator entries(folder, error);
        // increment(error) ends the loop at the first listing error instead of throwing.
        for (; !error && entries != std::filesystem::directory_iterator();
             entries.increment(error)) {
            try {
                std::error_code typeError;
                if (!entries->is_regular_file(typeError) || entries->is_symlink(typeError))
                    continue;
                const std::optional<std::uint64_t> process =
                    owner(platform::PathToUtf8(entries->path().filename()));
                // Names `owner` does not claim, and files of this process, are kept.
                if (!process || *process == self || platform::ProcessMayRun(*process)) continue;
                std::error_code removeError;
                std::filesystem::remove(entries->path(), removeError);
            } catch (...) {
            }
        }
    } catch (...) {
    }
}

}  // namespace host
