/*
 * Tests NewFile, which creates only a file that does not yet exist and then writes, flushes and
 * closes it. It also tests MoveIntoPlace, which replaces or creates a target with the whole of
 * another file. Results are checked by reading the files back with the test helpers, including
 * that failures leave existing files as they were.
 */
#include "platform/durable_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// Deterministic content: byte i is seed + 7i modulo 256, so each size and seed gives a
// distinguishable file.
std::vector<std::uint8_t> Bytes(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

TEST(NewFile, WritesEveryByteAndNeverOpensAFileAlreadyThere) {
    TempFolder folder;
    const auto data = Bytes(100'000, 3);
    {
        platform::NewFile file;
        ASSERT_EQ(file.Create(folder / "new"), platform::NewFile::Opened::Yes);
        // A NewFile holds one file, so a second Create fails while the first file is open.
        EXPECT_EQ(file.Create(folder / "other"), platform::NewFile::Opened::Failed)
            << "one file per object";
        ASSERT_TRUE(file.Write(data.data(), data.size()));
        EXPECT_TRUE(file.FlushToDisk());
        EXPECT_TRUE(file.Close());
        // After Close, closing again and writing both fail.
        EXPECT_FALSE(file.Close());
        EXPECT_FALSE(file.Write(data.data(), 1));
    }
    EXPECT_EQ(ReadBytes(folder / "new"), data);
    platform::NewFile again;
    // Create refuses an existing file and leaves its content untouched.
    EXPECT_EQ(again.Create(folder / "new"), platform::NewFile::Opened::AlreadyExists);
    EXPECT_EQ(ReadBytes(folder / "new"), data);
    platform::NewFile nowhere;
    // A missing parent folder is a plain failure, not AlreadyExists.
    EXPECT_EQ(nowhere.Create(folder / "no" / "folder"), platform::NewFile::Opened::Failed);
}

TEST(MoveIntoPlace, ReplacesTheTargetWithTheWholeNewFile) {
    TempFolder folder;
    WriteBytes(folder / "target", Bytes(10, 1));
    WriteBytes(folder / "new", Bytes(5000, 2));
    ASSERT_TRUE(platform::MoveIntoPlace(folder / "new", folder / "target"));
    EXPECT_EQ(ReadBytes(folder / "target"), Bytes(5000, 2));
    // The source name is gone afterwards; only the target remains.
    EXPECT_EQ(FileNames(folder.Path()), std::vector<std::string>{"target"});

    WriteBytes(folder / "first", Bytes(3, 4));
    ASSERT_TRUE(platform::MoveIntoPlace(folder / "first", folder / "fresh"));
    EXPECT_EQ(ReadBytes(folder / "fresh"), Bytes(3, 4));
    // A missing source fails and leaves the target's content as it was.
    EXPECT_FALSE(platform::MoveIntoPlace(folder / "missing", folder / "fresh"));
    EXPECT_EQ(ReadBytes(folder / "fresh"), Bytes(3, 4));
}

#ifdef _WIN32
TEST(MoveIntoPlace, ATargetHeldOpenWithoutShareDeleteStaysAsItWas) {
    TempFolder folder;
    WriteBytes(folder / "target", Bytes(700, 5));
    WriteBytes(folder / "new", Bytes(900, 6));
    // Opened without FILE_SHARE_DELETE, this handle blocks replacing the target; both files must
    // come through unchanged.
    HANDLE held =
        CreateFileW((folder / "target").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(platform::MoveIntoPlace(folder / "new", folder / "target"));
    CloseHandle(held);
    EXPECT_EQ(ReadBytes(folder / "target"), Bytes(700, 5));
    EXPECT_EQ(ReadBytes(folder / "new"), Bytes(900, 6));
}
#endif

}  // namespace
