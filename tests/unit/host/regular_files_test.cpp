// Reading game files, states and saves: only regular files, within a size bound, every byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/user_paths.h"
#include "platform/files.h"
#include "tests/support/file_faults.h"
#include "tests/support/test_files.h"

using host::kMaxGameDataSize;
using host::LoadCoreModule;
using host::ReadWholeFile;

namespace {

using platform::FileRead;

class RegularFiles : public ::testing::Test {
  protected:
    // Builds one entry of each kind beside a real 300000-byte file: a FIFO, links to two device
    // files, a socket, a folder, and a link to the real file.
    void SetUp() override {
        MakeFifo(folder / "fifo.nes");
        std::filesystem::create_symlink("/dev/zero", folder / "zero.nes");
        std::filesystem::create_symlink("/dev/null", folder / "null.nes");
        MakeSocketFile(folder / "socket.nes");
        std::filesystem::create_directories(folder / "folder.nes");
        WriteBytes(folder / "real.nes", content);
        std::filesystem::create_symlink(folder / "real.nes", folder / "link.nes");
    }
    TempFolder folder;
    // Longer than the 100-byte prefix and the 200000-byte short-read prefix below, but shorter
    // than 1 MiB.
    const std::vector<std::uint8_t> content = std::vector<std::uint8_t>(300000, 0x5A);
};

TEST_F(RegularFiles, OnlyRegularFilesAreReadCopiedOrLoadedAndNothingBlocks) {
    HangGuard guard;
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(platform::ReadRegularFile(folder / "link.nes", 1u << 20, bytes), FileRead::Done);
    EXPECT_EQ(bytes, content) << "a link to a regular file is read through";
    EXPECT_EQ(platform::ReadRegularFile(folder / "none.nes", 1u << 20, bytes), FileRead::Missing);

    // The FIFO is here because opening it for reading with no writer would block; device links,
    // sockets and folders are not regular files either.
    for (const char* name : {"fifo.nes", "zero.nes", "null.nes", "socket.nes", "folder.nes"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path path = folder / name;
        const std::vector<std::uint8_t> untouched{1, 2, 3};
        // Presets bytes so the check below can show that a refused read leaves the output as it
        // was.
        bytes = untouched;
        const FileRead read = platform::ReadRegularFile(path, 1u << 20, bytes);
        // Either refusal or failure is allowed, but never Done.
        EXPECT_TRUE(read == FileRead::Refused || read == FileRead::Failed);
        EXPECT_NE(platform::ReadRegularFile(path, 16, bytes, true), FileRead::Done);
        EXPECT_FALSE(ReadWholeFile(path, bytes));
        EXPECT_EQ(bytes, untouched);
        EXPECT_FALSE(platform::RegularFileSize(path).has_value());
        EXPECT_FALSE(platform::CopyToNewFile(path, folder / "copy.so"));
        EXPECT_FALSE(std::filesystem::exists(folder / "copy.so"));
        EXPECT_EQ(LoadCoreModule(path), nullptr);
    }
    EXPECT_EQ(platform::RegularFileSize(folder / "link.nes"), content.size());
}

TEST_F(RegularFiles, AFileLargerThanTheBoundIsRefusedAndAPrefixReadTakesOnlyItsStart) {
    // Sparse files give sizes exactly at the bound and one byte past it without writing their
    // bytes.
    MakeSparseFile(folder / "huge.nes", kMaxGameDataSize + 1);
    MakeSparseFile(folder / "largest.nes", kMaxGameDataSize);
    std::vector<std::uint8_t> bytes{7};
    {
        ScopedShortRead anyRead("huge.nes", -1);
        EXPECT_EQ(platform::ReadRegularFile(folder / "huge.nes", kMaxGameDataSize, bytes),
                  FileRead::Refused);
        // Hits counts the reads the fault hook saw, so 0 shows that the size alone decided.
        EXPECT_EQ(ScopedShortRead::Hits(), 0) << "refused before any byte is read";
    }
    EXPECT_FALSE(ReadWholeFile(folder / "huge.nes", bytes, kMaxGameDataSize));
    EXPECT_EQ(bytes, std::vector<std::uint8_t>{7});
    ASSERT_TRUE(ReadWholeFile(folder / "largest.nes", bytes, kMaxGameDataSize));
    EXPECT_EQ(bytes.size(), kMaxGameDataSize);
    // Releases the bound-sized buffer before the next reads.
    bytes.clear();
    bytes.shrink_to_fit();

    // The trailing true asks for a prefix: 100 of the 300000 bytes.
    ASSERT_EQ(platform::ReadRegularFile(folder / "real.nes", 100, bytes, true), FileRead::Done);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(100, 0x5A));
    ASSERT_EQ(platform::ReadRegularFile(folder / "real.nes", 1u << 20, bytes, true),
              FileRead::Done);
    EXPECT_EQ(bytes, content) << "a prefix longer than the file is the whole file";
}

TEST_F(RegularFiles, AReadThatFallsShortOrFailsReadsNothing) {
    struct Case {
        const char* what;
        long long keep;
    };
    for (const Case c :
         {Case{"shrinks to half", 150000}, Case{"shrinks to nothing", 0}, Case{"read error", -1}}) {
        SCOPED_TRACE(c.what);
        // Rewrites the file before each read so every read starts from the full 300000 bytes.
        WriteBytes(folder / "real.nes", content);
        const std::vector<std::uint8_t> untouched{1, 2, 3};
        std::vector<std::uint8_t> bytes = untouched;
        {
            ScopedShortRead shortRead("real.nes", c.keep);
            EXPECT_FALSE(ReadWholeFile(folder / "real.nes", bytes));
            EXPECT_EQ(ScopedShortRead::Hits(), 1);
        }
        EXPECT_EQ(bytes, untouched);
        WriteBytes(folder / "real.nes", content);
        {
            ScopedShortRead shortRead("real.nes", c.keep);
            // A 200000-byte prefix of a file that reads short or fails is Failed, not a shorter
            // Done.
            EXPECT_EQ(platform::ReadRegularFile(folder / "real.nes", 200000, bytes, true),
                      FileRead::Failed);
        }
    }

    // Growing past the bound between its size and its read is no way past the bound.
    WriteBytes(folder / "real.nes", content);
    std::vector<std::uint8_t> bytes;
    ScopedShortRead grows("real.nes", 400000);
    EXPECT_EQ(platform::ReadRegularFile(folder / "real.nes", content.size(), bytes),
              FileRead::Refused);
    // A refused read leaves an empty output empty.
    EXPECT_TRUE(bytes.empty());
}

}  // namespace
