// The games, archives and cores that the load-failure tests of both systems share.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/fixtures/core_suffix.h"
#include "tests/fixtures/fake_cores.h"
#include "tests/integration/host/host_test_support.h"
#include "tests/support/test_files.h"
#include "tests/unit/host/test_zip.h"

// Builds the path of a fake core variant, e.g. "good" gives TEST_CORE_DIR/fake_good_libretro plus
// CORE_SUFFIX.
inline std::string FakeCore(const char* variant) {
    return std::string(TEST_CORE_DIR) + "/fake_" + variant + "_libretro" CORE_SUFFIX;
}

inline std::string FakeGame() { return std::string(TEST_CORE_DIR) + "/" + kFakeGameFile; }

// Each test gets its own ScratchFolders, which redirect the temporary and data folders while the
// fixture lives, and a games folder filled with broken inputs.
class LoadFailures : public ::testing::Test {
  protected:
    void SetUp() override {
        // games sits under scratch.root, so it is removed together with the scratch folders.
        games = scratch.root / "games";
        std::filesystem::create_directories(games / "folder");
        // Folders whose names carry a game or zip extension, so a load gets past the extension
        // check and has to fail when it reads.
        std::filesystem::create_directories(games / "folder.nes");
        std::filesystem::create_directories(games / "folder.zip");
        WriteBytes(games / "corrupt.zip", {'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'});
        WriteBytes(games / "empty.zip", {});
        // The zips cover the failure cases: no zip bytes at all, zero bytes, only folder entries,
        // no entry with a known extension, damaged data, a declared size of 0xFFFFFF00, and a
        // matching entry that is empty.
        ASSERT_TRUE(WriteTestZip(games / "folders.zip", {{"docs/", ""}, {"docs/more/", ""}}));
        ASSERT_TRUE(WriteTestZip(games / "unmatched.zip",
                                 {{"docs/", ""}, {"readme.txt", "hi"}, {"notes.doc", "x"}}));
        WriteBytes(games / "damaged.zip", ZipWithDamagedData(scratch.root / "d.zip", "game.fake"));
        WriteBytes(games / "huge.zip",
                   ZipDeclaringSize(scratch.root / "h.zip", "game.fake", 0xFFFFFF00u));
        ASSERT_TRUE(WriteTestZip(games / "blank.zip", {{"readme.txt", "x"}, {"blank.fake", ""}}));
        WriteBytes(games / "game.xyz", {1, 2, 3});
        // ".nes" has an empty stem, so the file has no extension of its own to go by.
        WriteBytes(games / ".nes", {1, 2, 3});
    }

    // Host texts are UTF-8, which path::string() gives on Windows too.
    std::string Game(const char* name) const { return (games / name).string(); }

    ScratchFolders scratch;
    std::filesystem::path games;
};
