/*
 * Tests the platform's folder and file helpers against the real file system and environment. It
 * covers TemporaryFolder, ApplicationDataFolder following APPDATA or XDG_DATA_HOME, ProcessId
 * against the system call, exclusive WriteNewFile, CopyToNewFile and SameFile. Environment changes
 * go through ScopedEnvironment, so each variable is restored when its scope ends.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/app_data.h"
#include "platform/files.h"
#include "tests/support/test_files.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// The variable that ApplicationDataFolder is expected to follow on this platform.
constexpr const char* kDataVariable = "APPDATA";
#else
constexpr const char* kDataVariable = "XDG_DATA_HOME";
#endif

TEST(Folders, TheTemporaryFolderIsAnAbsoluteFolderThatExists) {
    const fs::path folder = platform::TemporaryFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(folder.is_absolute()) << folder;
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
    // A non-empty filename means the path does not end in a separator.
    EXPECT_NE(folder.filename(), fs::path()) << "no separator at the end: " << folder;
}

#ifdef _WIN32
TEST(Folders, TheTemporaryFolderFollowsTmp) {
    TempFolder tmp;
    // TMP is given with a trailing backslash, and the result must equal the folder without it.
    ScopedEnvironment variable("TMP", (tmp.Path().string() + "\\").c_str());
    EXPECT_EQ(platform::TemporaryFolder(), tmp.Path());
}
#endif

TEST(Folders, TheApplicationDataFolderFollowsTheEnvironment) {
    TempFolder data;
    {
        ScopedEnvironment variable(kDataVariable, data.Path().string().c_str());
        EXPECT_EQ(platform::ApplicationDataFolder(), data.Path());
    }
#ifdef _WIN32
    // With APPDATA unset, the result is an empty path.
    ScopedEnvironment variable(kDataVariable, nullptr);
    EXPECT_EQ(platform::ApplicationDataFolder(), fs::path());
#endif
}

TEST(ProcessId, IsThisProcess) {
#ifdef _WIN32
    EXPECT_EQ(platform::ProcessId(), static_cast<std::uint64_t>(GetCurrentProcessId()));
#else
    EXPECT_EQ(platform::ProcessId(), static_cast<std::uint64_t>(getpid()));
#endif
}

TEST(Files, NewFilesAreCreatedExclusivelyAndCopiesAreFilesOfTheirOwn) {
    TempFolder folder;
    const std::uint8_t data[] = {1, 2, 3};
    ASSERT_TRUE(platform::WriteNewFile(folder / "a", data, sizeof data));
    EXPECT_EQ(ReadBytes(folder / "a"), (std::vector<std::uint8_t>{1, 2, 3}));
    // Writing over an existing file fails and leaves its three bytes in place.
    EXPECT_FALSE(platform::WriteNewFile(folder / "a", data, 1));
    EXPECT_EQ(ReadBytes(folder / "a").size(), 3u) << "an existing file stays as it was";
    EXPECT_FALSE(platform::WriteNewFile(folder / "no" / "folder", data, sizeof data));

    std::vector<std::uint8_t> content(300000);
    // i ^ (i >> 8) also varies with the high bits, so a copy that repeated or shifted a block
    // would differ from the source.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
    WriteBytes(folder / "source", content);
    ASSERT_TRUE(platform::CopyToNewFile(folder / "source", folder / "copy"));
    EXPECT_EQ(ReadBytes(folder / "copy"), content);
    // Copying onto an existing copy fails.
    EXPECT_FALSE(platform::CopyToNewFile(folder / "source", folder / "copy"));
    EXPECT_FALSE(platform::SameFile(folder / "source", folder / "copy"));
    EXPECT_TRUE(platform::SameFile(folder / "source", folder / "source"));
    // A hard link is a second name for the same file, so SameFile must treat the two as one.
    fs::create_hard_link(folder / "source", folder / "hard");
    EXPECT_TRUE(platform::SameFile(folder / "source", folder / "hard"));
    EXPECT_FALSE(platform::SameFile(folder / "source", folder / "missing"));

    // A failed copy leaves no target behind.
    EXPECT_FALSE(platform::CopyToNewFile(folder / "missing", folder / "copy2"));
    EXPECT_FALSE(fs::exists(folder / "copy2"));
    EXPECT_FALSE(platform::CopyToNewFile(folder.Path(), folder / "copy3"))
        << "a folder reads as an error";
    EXPECT_FALSE(fs::exists(folder / "copy3"));
}

}  // namespace
