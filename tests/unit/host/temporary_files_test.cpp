/*
 * Tests the platform's temporary folder and new-file helpers with TMPDIR pointed at a scratch
 * folder. The fixture saves TMPDIR, replaces it for each test and restores or unsets it
 * afterwards, and Expected builds the per-user folder name from the effective user id. The tests
 * check the folder's mode and ownership, exclusive file creation that refuses existing files and
 * links, that a copy is a file of its own, and the process id.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/test_files.h"
#include "tests/unit/host/test_zip.h"

namespace {

class TemporaryFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = getenv("TMPDIR");
        if (old != nullptr) savedTmpdir = old;
        setenv("TMPDIR", root.c_str(), 1);
    }
    void TearDown() override {
        if (savedTmpdir.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", savedTmpdir.c_str(), 1);
    }
    std::filesystem::path Expected() const {
        return root / ("tessaramund-" + std::to_string(geteuid()));
    }
    TempFolder scratchFolder;
    // Declared after scratchFolder so the reference binds only once that folder exists, because
    // members initialise in declaration order.
    const std::filesystem::path& root = scratchFolder.Path();
    std::string savedTmpdir;
};

TEST_F(TemporaryFiles, TheFolderIsPrivateToTheUser) {
    const std::filesystem::path folder = platform::TemporaryFolder();
    ASSERT_EQ(folder, Expected());
    struct stat info {};
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Widening the mode to 0777 shows that the next call narrows it back to 0700 and does not only
    // check at creation.
    chmod(folder.c_str(), 0777);
    EXPECT_EQ(platform::TemporaryFolder(), folder);
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "a widened folder is narrowed again";
}

TEST_F(TemporaryFiles, AFolderPlantedByAnotherUserOrALinkIsRefused) {
    std::filesystem::create_directories(root / "elsewhere");
    // A link at the expected name must be refused even though it leads to a real folder.
    std::filesystem::create_directory_symlink(root / "elsewhere", Expected());
    EXPECT_TRUE(platform::TemporaryFolder().empty());
    std::filesystem::remove(Expected());

    std::filesystem::create_directory(Expected());
    // The chown to the next user id must succeed for the check to run; a folder owned by that user
    // must then be refused.
    ASSERT_EQ(chown(Expected().c_str(), geteuid() + 1, static_cast<gid_t>(-1)), 0);
    EXPECT_TRUE(platform::TemporaryFolder().empty());
}

TEST_F(TemporaryFiles, NewFilesAreCreatedExclusively) {
    const std::filesystem::path folder = platform::TemporaryFolder();
    const std::uint8_t data[] = {1, 2, 3};
    ASSERT_TRUE(platform::WriteNewFile(folder / "a", data, sizeof data));
    EXPECT_EQ(ReadBytes(folder / "a"), (std::vector<std::uint8_t>{1, 2, 3}));
    // A second write to the same name fails instead of overwriting the file.
    EXPECT_FALSE(platform::WriteNewFile(folder / "a", data, 1));
    EXPECT_EQ(ReadBytes(folder / "a").size(), 3u) << "an existing file stays as it was";

    WriteBytes(root / "target", {9});
    std::filesystem::create_symlink(root / "target", folder / "link");
    // Neither a write nor a copy may follow a link to an existing file, whose single byte 9 must
    // survive.
    EXPECT_FALSE(platform::WriteNewFile(folder / "link", data, sizeof data));
    EXPECT_FALSE(platform::CopyToNewFile(folder / "a", folder / "link"));
    EXPECT_EQ(ReadBytes(root / "target"), std::vector<std::uint8_t>{9});
    std::filesystem::create_symlink(root / "dangling", folder / "dangling");
    // A dangling link must not create its target either.
    EXPECT_FALSE(platform::WriteNewFile(folder / "dangling", data, sizeof data));
    EXPECT_FALSE(std::filesystem::exists(root / "dangling"));
    EXPECT_FALSE(platform::WriteNewFile(root / "no" / "folder", data, sizeof data));
}

TEST_F(TemporaryFiles, ACopyIsAFileOfItsOwn) {
    const std::filesystem::path folder = platform::TemporaryFolder();
    std::vector<std::uint8_t> content(300000);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
    WriteBytes(root / "source", content);
    ASSERT_TRUE(platform::CopyToNewFile(root / "source", folder / "copy"));
    EXPECT_EQ(ReadBytes(folder / "copy"), content);
    // A copy is a distinct file, while a hard link counts as the same file and a missing path
    // matches nothing.
    EXPECT_FALSE(platform::SameFile(root / "source", folder / "copy"));
    EXPECT_TRUE(platform::SameFile(root / "source", root / "source"));
    std::filesystem::create_hard_link(root / "source", root / "hard");
    EXPECT_TRUE(platform::SameFile(root / "source", root / "hard"));
    EXPECT_FALSE(platform::SameFile(root / "source", root / "missing"));

    // A failed copy leaves no destination behind.
    EXPECT_FALSE(platform::CopyToNewFile(root / "missing", folder / "copy2"));
    EXPECT_FALSE(std::filesystem::exists(folder / "copy2"));
    EXPECT_FALSE(platform::CopyToNewFile(root, folder / "copy3")) << "a folder reads as an error";
    EXPECT_FALSE(std::filesystem::exists(folder / "copy3"));
}

TEST(ProcessId, IsThisProcess) {
    EXPECT_EQ(platform::ProcessId(), static_cast<std::uint64_t>(getpid()));
}

}  // namespace
