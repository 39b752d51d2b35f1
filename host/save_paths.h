#pragma once

#include <cstdint>
#include <filesystem>

namespace host {

inline constexpr const char* kDataFolderName = "Corvinthal";
inline constexpr const char* kLegacyDataFolderName = "Brannoch";
inline constexpr const char* kSavesFolderName = "Saves";
inline constexpr const char* kSystemFolderName = "System";
inline constexpr const char* kTempFileSuffix = ".tmp";
inline constexpr std::int64_t kSramAutosaveIntervalNs = 30'000'000'000;

// "Corvinthal"/"Saves" in the application-data folder, or in the temporary folder when there is
// none. A lone legacy "Brannoch" folder in the application-data folder becomes "Corvinthal"
// first. Creates no folder.
std::filesystem::path GetSavesDirectory();

// The four places of a game's battery save and save state. `romPath` is the game file as the user
// named it (for a .zip, the archive).
struct GameSavePaths {
    std::filesystem::path sramBesideRom;
    std::filesystem::path sramInSaves;
    std::filesystem::path stateBesideRom;
    std::filesystem::path stateInSaves;
};
GameSavePaths SavePathsForGame(const std::filesystem::path& romPath,
                               const std::filesystem::path& savesDirectory);

// Which of two copies to read: the one in the saves folder only when it is strictly newer than the
// one beside the game. Folders do not count as copies. Empty when neither exists.
std::filesystem::path ChooseSaveCopy(const std::filesystem::path& besideRom,
                                     const std::filesystem::path& inSaves);

}  // namespace host
