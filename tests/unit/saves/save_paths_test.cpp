/*
 * Tests where saves live and which copy of a save is used. GetSavesDirectory builds
 * Corvinthal/Saves under APPDATA on Windows or XDG_DATA_HOME elsewhere, falls back to
 * HOME/.local/share and then to the platform temporary folder, and creates nothing. It also moves
 * a legacy Brannoch folder into place in one case and leaves one with other content alone.
 * SavePathsForGame derives .srm and .state paths both beside the ROM and in the saves folder, and
 * ChooseSaveCopy picks between two copies by modification time. ScopedEnvironment restores each
 * variable when its scope ends.
 */
#include "host/save_paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>

#include "platform/files.h"
#include "tests/support/file_times.h"
#include "tests/support/test_files.h"

using host::ChooseSaveCopy;
using host::GameSavePaths;
using host::GetSavesDirectory;
using host::SavePathsForGame;

namespace {

using ScopedEnv = ScopedEnvironment;

#ifdef _WIN32
// The variable that GetSavesDirectory reads first on each platform.
constexpr const char* kDataVariable = "APPDATA";
#else
constexpr const char* kDataVariable = "XDG_DATA_HOME";
#endif

// Each block scopes its variables so the fallbacks can be tried in order. A variable given nullptr
// makes the next source apply: HOME/.local/share, then the temporary folder.
TEST(SavesDirectory, FollowsTheApplicationDataFolderAndCreatesNothing) {
    TempFolder data;
    TempFolder home;
    {
        ScopedEnv xdg(kDataVariable, data.Path().string().c_str());
        EXPECT_EQ(GetSavesDirectory(), data / "Corvinthal" / "Saves");
        EXPECT_FALSE(std::filesystem::exists(data / "Corvinthal"));
    }
#ifdef _WIN32
    {
        ScopedEnv appData(kDataVariable, nullptr);
        EXPECT_EQ(GetSavesDirectory(), platform::TemporaryFolder() / "Corvinthal" / "Saves");
    }
#else
    {
        ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        ScopedEnv homeEnv("HOME", home.Path().c_str());
        EXPECT_EQ(GetSavesDirectory(), home / ".local" / "share" / "Corvinthal" / "Saves");
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        ScopedEnv homeEnv("HOME", nullptr);
        EXPECT_EQ(GetSavesDirectory(), platform::TemporaryFolder() / "Corvinthal" / "Saves");
    }
#endif
}

// First call: a Brannoch folder holding only Saves/Quest.srm is moved, so Brannoch is gone and the
// save now sits under Corvinthal. Second call: a new Brannoch with other content is left as it is,
// and the moved save is untouched.
TEST(SavesDirectory, LegacyFolderIsRenamedOnlyWhenAlone) {
    TempFolder data;
    ScopedEnv xdg(kDataVariable, data.Path().string().c_str());
    std::filesystem::create_directories(data / "Brannoch" / "Saves");
    WriteBytes(data / "Brannoch" / "Saves" / "Quest.srm", {1, 2, 3});

    EXPECT_EQ(GetSavesDirectory(), data / "Corvinthal" / "Saves");
    EXPECT_FALSE(std::filesystem::exists(data / "Brannoch"));
    EXPECT_EQ(ReadBytes(data / "Corvinthal" / "Saves" / "Quest.srm"),
              (std::vector<std::uint8_t>{1, 2, 3}));

    std::filesystem::create_directories(data / "Brannoch");
    WriteBytes(data / "Brannoch" / "keep", {9});
    GetSavesDirectory();
    EXPECT_EQ(ReadBytes(data / "Brannoch" / "keep"), (std::vector<std::uint8_t>{9}));
    EXPECT_TRUE(std::filesystem::exists(data / "Corvinthal" / "Saves" / "Quest.srm"));
}

// Only the last extension is replaced, or one is appended when the ROM has none. For example,
// "a.b.nes" gives the stem "a.b", and ".zip" is treated like any other extension. The same stem
// names both files in the saves folder.
TEST(SavePathsForGame, ReplaceOrAppendTheExtension) {
    const std::filesystem::path saves = "/data/Corvinthal/Saves";
    struct Case {
        const char* rom;
        const char* sramBeside;
        const char* stateBeside;
        const char* stem;
    };
    for (const Case& c :
         {Case{"/games/Quest.sfc", "/games/Quest.srm", "/games/Quest.state", "Quest"},
          Case{"/games/Quest.zip", "/games/Quest.srm", "/games/Quest.state", "Quest"},
          Case{"/games/Quest", "/games/Quest.srm", "/games/Quest.state", "Quest"},
          Case{"/games/a.b.nes", "/games/a.b.srm", "/games/a.b.state", "a.b"}}) {
        SCOPED_TRACE(c.rom);
        const GameSavePaths paths = SavePathsForGame(c.rom, saves);
        EXPECT_EQ(paths.sramBesideRom, c.sramBeside);
        EXPECT_EQ(paths.stateBesideRom, c.stateBeside);
        EXPECT_EQ(paths.sramInSaves, saves / (std::string(c.stem) + ".srm"));
        EXPECT_EQ(paths.stateInSaves, saves / (std::string(c.stem) + ".state"));
    }
}

// Ages count seconds before base. Equal times keep the beside copy; only a strictly newer saves
// copy wins. A folder in place of the beside file counts as absent, and with neither file the
// result is an empty path.
TEST(ChooseSaveCopy, TakesTheSavesCopyOnlyWhenStrictlyNewer) {
    TempFolder folder;
    const auto beside = folder / "beside.srm";
    const auto saves = folder / "saves.srm";
    const auto base = std::filesystem::file_time_type::clock::now();
    using std::chrono::seconds;
    struct Case {
        const char* name;
        int besideAge;  // seconds before base; -1: absent, -2: a folder
        int savesAge;
        const std::filesystem::path* expected;
    };
    const std::filesystem::path none;
    for (const Case& c : {Case{"equal times", 10, 10, &beside}, Case{"saves newer", 10, 5, &saves},
                          Case{"beside newer", 5, 10, &beside}, Case{"only saves", -1, 5, &saves},
                          Case{"only beside", 5, -1, &beside}, Case{"neither", -1, -1, &none},
                          Case{"folder beside", -2, 5, &saves}}) {
        SCOPED_TRACE(c.name);
        // remove_all also clears the folder made by the "folder beside" case.
        std::filesystem::remove_all(beside);
        std::filesystem::remove_all(saves);
        for (auto [path, age] : {std::pair{&beside, c.besideAge}, std::pair{&saves, c.savesAge}}) {
            // An age of -2 creates a folder and then hits the age < 0 continue, so that path gets
            // no file and no time.
            if (age == -2) std::filesystem::create_directory(*path);
            if (age < 0) continue;
            WriteBytes(*path, {1});
            std::filesystem::last_write_time(*path, base - seconds(age));
        }
        EXPECT_EQ(ChooseSaveCopy(beside, saves), *c.expected);
    }
}

// The beside copy is fixed at the base moment, and the saves copy is moved from 1 ms up to 365
// days either way. Zero offset keeps the beside copy, positive offsets pick saves, and negative
// offsets keep beside.
TEST(ChooseSaveCopy, TakesTheLaterCopyHoweverCloseOrFarApart) {
    TempFolder folder;
    const auto beside = folder / "beside.srm";
    const auto saves = folder / "saves.srm";
    WriteBytes(beside, {1});
    WriteBytes(saves, {2});
    // A fixed moment, so that the outcome does not depend on the day the test runs; a time cut
    // to its low bits would order several of these pairs the wrong way round.
    using namespace std::chrono;
    const LastWriteStamp base = LastWriteStampAt(sys_days{year{2025} / January / 1});
    WriteLastWriteTime(beside, base);
    const struct {
        nanoseconds savesLater;
        const std::filesystem::path* expected;
    } cases[] = {
        {0ms, &beside},      {1ms, &saves},       {-1ms, &beside},       {1s, &saves},
        {-1s, &beside},      {10min, &saves},     {-10min, &beside},     {days(1), &saves},
        {-days(1), &beside}, {days(365), &saves}, {-days(365), &beside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << duration_cast<milliseconds>(c.savesLater).count() << " ms");
        WriteLastWriteTime(saves, base, c.savesLater);
        EXPECT_EQ(ChooseSaveCopy(beside, saves), *c.expected);
    }
}

}  // namespace
