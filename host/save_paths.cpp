/*
 * Works out where a game's battery save and save state live and which copy to read.
 * GetSavesDirectory picks the saves folder, SavePathsForGame pairs each kind of save with a path
 * beside the game file and one in that folder, and ChooseSaveCopy decides between the two paths of
 * one kind when loading.
 */
#include "host/save_paths.h"

#include <optional>
#include <system_error>

#include "platform/app_data.h"
#include "platform/files.h"

namespace host {

namespace {

// A copy is anything but a folder: a folder in a save's place is not a save.
bool IsCopy(const std::filesystem::path& path) noexcept {
    // The error_code overload does not throw, so a permission failure or similar counts as no
    // copy. status follows symlinks, so a symlink whose target is gone reads as not_found.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && status.type() != std::filesystem::file_type::not_found &&
           status.type() != std::filesystem::file_type::directory;
}

// The path is taken by value so the caller's path stays as it was. replace_extension swaps only
// the last extension, so "game.tar.nes" becomes "game.tar.srm".
std::filesystem::path WithExtension(std::filesystem::path path, const char* extension) {
    path.replace_extension(extension);
    return path;
}

}  // namespace

std::filesystem::path GetSavesDirectory() {
    const std::filesystem::path appData = platform::ApplicationDataFolder();
    // An empty path means no application-data folder is known. In that case the legacy rename
    // below is skipped as well.
    if (appData.empty()) {
        const std::filesystem::path temp = platform::TemporaryFolder();
        return temp / kDataFolderName / kSavesFolderName;
    }
    const std::filesystem::path data = appData / kDataFolderName;
    const std::filesystem::path legacy = appData / kLegacyDataFolderName;
    // The rename happens only when the new folder is absent, so an existing one is never
    // overwritten. A failed rename is ignored and the new path is returned anyway.
    if (!platform::PathExists(data) && platform::PathExists(legacy)) {
        std::error_code ignored;
        std::filesystem::rename(legacy, data, ignored);
    }
    return data / kSavesFolderName;
}

GameSavePaths SavePathsForGame(const std::filesystem::path& romPath,
                               const std::filesystem::path& savesDirectory) {
    // stem drops only the last extension. For "roms/Zelda.nes" the saves-folder copies are
    // Saves/Zelda.srm and Saves/Zelda.state, and the copies beside the game are roms/Zelda.srm and
    // roms/Zelda.state.
    const std::filesystem::path stem = romPath.stem();
    GameSavePaths paths;
    paths.sramBesideRom = WithExtension(romPath, ".srm");
    paths.stateBesideRom = WithExtension(romPath, ".state");
    paths.sramInSaves = savesDirectory / stem;
    // Appending with += keeps every dot left in the stem. "a.b.nes" gives "a.b.srm";
    // replace_extension on the stem "a.b" would have given "a.srm".
    paths.sramInSaves += ".srm";
    paths.stateInSaves = savesDirectory / stem;
    paths.stateInSaves += ".state";
    return paths;
}

std::filesystem::path ChooseSaveCopy(const std::filesystem::path& besideRom,
                                     const std::filesystem::path& inSaves) {
    const bool beside = IsCopy(besideRom);
    const bool saves = IsCopy(inSaves);
    if (beside && saves) {
        const std::optional<std::int64_t> besideTime = platform::LastWriteTime(besideRom);
        const std::optional<std::int64_t> savesTime = platform::LastWriteTime(inSaves);
        // When either time cannot be read, or the two times are equal, the copy beside the game
        // wins.
        if (besideTime && savesTime && *besideTime < *savesTime) return inSaves;
        return besideRom;
    }
    if (saves) return inSaves;
    if (beside) return besideRom;
    return {};
}

}  // namespace host
