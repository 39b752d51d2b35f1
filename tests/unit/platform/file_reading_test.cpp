// Reading regular files through the platform, on whichever side this build compiles; the FIFOs,
// sockets and devices of the POSIX side are in host_unit_test.
#include <gtest/gtest.h>

#include <vector>

#include "platform/files.h"
#include "tests/support/test_files.h"

namespace {

using platform::FileRead;

// ReadRegularFile reads a whole file only if it fits the limit, and writes into bytes only on
// Done. With the last argument true, it reads just the first limit bytes instead of refusing.
TEST(FileReading, ReadsEveryByteWithinTheLimitAndRefusesTheRest) {
    TempFolder folder;
    std::vector<std::uint8_t> content(200'000);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 13);
    // A text-mode read would change a CR LF pair, so getting the exact content back proves a
    // binary read.
    content[10] = '\r';
    content[11] = '\n';
    WriteBytes(folder / "game.nes", content);

    // The buffer starts non-empty to show that a Done read replaces its content rather than
    // appending to it.
    std::vector<std::uint8_t> bytes{9};
    ASSERT_EQ(platform::ReadRegularFile(folder / "game.nes", content.size(), bytes),
              FileRead::Done);
    EXPECT_EQ(bytes, content);
    EXPECT_EQ(platform::RegularFileSize(folder / "game.nes"), content.size());

    const std::vector<std::uint8_t> untouched{1, 2, 3};
    bytes = untouched;
    // A file one byte over the limit is refused, and the buffer is not touched.
    EXPECT_EQ(platform::ReadRegularFile(folder / "game.nes", content.size() - 1, bytes),
              FileRead::Refused);
    EXPECT_EQ(bytes, untouched);
    ASSERT_EQ(platform::ReadRegularFile(folder / "game.nes", 100, bytes, true), FileRead::Done);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(content.begin(), content.begin() + 100));

    bytes = untouched;
    EXPECT_EQ(platform::ReadRegularFile(folder / "none.nes", 1u << 20, bytes), FileRead::Missing);
    // A folder may be refused or may fail, but it never reads as Done.
    const FileRead folderRead = platform::ReadRegularFile(folder.Path(), 1u << 20, bytes);
    EXPECT_TRUE(folderRead == FileRead::Refused || folderRead == FileRead::Failed)
        << "a folder is no file";
    EXPECT_EQ(bytes, untouched);
    EXPECT_FALSE(platform::RegularFileSize(folder.Path()).has_value());
    EXPECT_FALSE(platform::RegularFileSize(folder / "none.nes").has_value());
}

// ProcessMayRun holds for the calling process's own id.
TEST(FileReading, ThisProcessMayRun) {
    EXPECT_TRUE(platform::ProcessMayRun(platform::ProcessId()));
}

}  // namespace
