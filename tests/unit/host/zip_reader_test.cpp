/*
 * Tests ZipReader, which reads an archive held in memory and then lists and extracts its entries
 * by index. Archives are written with the test_zip.h helpers into the fixture's temporary folder,
 * and the tests pass their bytes to Open. The checks show that a failed Open leaves EntryCount at
 * zero and that a failed Extract leaves the output vector as it was. The last two tests pass
 * kMaxGameDataSize as an extraction bound. On Linux they also measure peak memory to show that
 * inflating stops at the declared size.
 */
#include "host/zip_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/user_paths.h"
#include "tests/support/test_files.h"
#include "tests/unit/host/test_zip.h"

using host::kMaxGameDataSize;
using host::ZipReader;

namespace {

#ifndef _WIN32
// The most memory this process has held at once since the last call, in bytes; 0 when unknown.
std::uint64_t PeakResidentSinceLastCall() {
    // VmHWM is reported in kB. stoull skips the blanks after the label, and the value is scaled to
    // bytes.
    std::uint64_t peak = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) peak = std::stoull(line.substr(6)) * 1024;
    // Writing 5 to clear_refs resets the peak mark, so the next call reports only the peak reached
    // after this one.
    std::ofstream("/proc/self/clear_refs") << "5";
    return peak;
}
#endif

class ZipReaderTest : public ::testing::Test {
  protected:
    TempFolder scratchFolder;
    const std::filesystem::path& root = scratchFolder.Path();
};

TEST_F(ZipReaderTest, ListsEntriesInDirectoryOrderAndExtractsThem) {
    // The 100000-byte entry needs real inflating, unlike the short entries.
    const std::string big(100000, 'z');
    ASSERT_TRUE(WriteTestZip(root / "a.zip", {{"docs/", ""},
                                              {"readme.txt", "read me"},
                                              {"roms/Game.SFC", big},
                                              {"empty.nes", ""},
                                              {"caf\xE9.nes", "raw name"}}));
    const std::vector<std::uint8_t> archive = ReadBytes(root / "a.zip");
    ZipReader reader;
    ASSERT_TRUE(reader.Open(archive));
    ASSERT_EQ(reader.EntryCount(), 5);
    const std::pair<std::string, bool> expected[] = {{"docs/", true},
                                                     {"readme.txt", false},
                                                     {"roms/Game.SFC", false},
                                                     {"empty.nes", false},
                                                     {"caf\xE9.nes", false}};
    for (int i = 0; i < 5; ++i) {
        std::string name;
        // isDirectory starts as the opposite of the expected answer, which proves that EntryName
        // writes it. The directory entry is the one whose name ends in a slash.
        bool isDirectory = !expected[i].second;
        ASSERT_TRUE(reader.EntryName(i, name, isDirectory));
        EXPECT_EQ(name, expected[i].first);
        EXPECT_EQ(isDirectory, expected[i].second);
    }
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(reader.Extract(2, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), big);
    // The output is made non-empty first, so extracting the empty entry must clear it.
    bytes = {1};
    ASSERT_TRUE(reader.Extract(3, bytes));
    EXPECT_TRUE(bytes.empty());
    std::string name;
    bool isDirectory = false;
    // Index 5 is one past the last entry and -1 is negative; both must be refused.
    EXPECT_FALSE(reader.EntryName(5, name, isDirectory));
    EXPECT_FALSE(reader.EntryName(-1, name, isDirectory));
    EXPECT_FALSE(reader.Extract(5, bytes));
}

TEST_F(ZipReaderTest, RefusesWhatIsNoArchive) {
    const std::string text = "PK but not really an archive";
    const std::vector<std::vector<std::uint8_t>> inputs = {
        {}, std::vector<std::uint8_t>(text.begin(), text.end()), std::vector<std::uint8_t>(22, 0)};
    for (const auto& input : inputs) {
        ZipReader reader;
        EXPECT_FALSE(reader.Open(input)) << input.size();
        EXPECT_EQ(reader.EntryCount(), 0);
    }
    // An archive without entries is only its end record.
    const std::vector<std::uint8_t> endOnly = {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0,
                                               0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0};
    ZipReader reader;
    ASSERT_TRUE(reader.Open(endOnly));
    EXPECT_EQ(reader.EntryCount(), 0);
}

TEST_F(ZipReaderTest, EntriesThatDoNotInflateToTheirDeclaredContentFail) {
    const std::vector<std::vector<std::uint8_t>> archives = {
        ZipDeclaringSize(root / "h.zip", "big.nes", 0xFFFFFF00u),
        ZipDeclaringSize(root / "s.zip", "short.nes", 3),
        ZipWithDamagedData(root / "d.zip", "damaged.nes"),
    };
    for (const auto& archive : archives) {
        ASSERT_FALSE(archive.empty());
        ZipReader reader;
        // Open succeeds on each archive, so the failure must come from Extract. The {7} check
        // shows that a failed Extract leaves the output as it was.
        ASSERT_TRUE(reader.Open(archive));
        std::vector<std::uint8_t> bytes{7};
        EXPECT_FALSE(reader.Extract(0, bytes));
        EXPECT_EQ(bytes, std::vector<std::uint8_t>{7});
    }
}

TEST_F(ZipReaderTest, AnEntryLargerThanTheBoundIsRefusedAndOneAtTheBoundInflates) {
    const auto tooLarge = ZipOfZeros(root / "large.zip", "large.sfc", kMaxGameDataSize + 1);
    const auto largest = ZipOfZeros(root / "largest.zip", "largest.sfc", kMaxGameDataSize);
    ASSERT_FALSE(tooLarge.empty());
    ASSERT_FALSE(largest.empty());
    ZipReader reader;
    std::vector<std::uint8_t> bytes{7};
    ASSERT_TRUE(reader.Open(tooLarge));
    // The third argument bounds the inflated size. An entry one byte over kMaxGameDataSize is
    // refused, while the one exactly at the bound is extracted, so the bound is inclusive.
    EXPECT_FALSE(reader.Extract(0, bytes, kMaxGameDataSize));
    EXPECT_EQ(bytes, std::vector<std::uint8_t>{7});
    // The same reader is reopened on another archive, so Open must replace what the previous Open
    // held.
    ASSERT_TRUE(reader.Open(largest));
    ASSERT_TRUE(reader.Extract(0, bytes, kMaxGameDataSize));
    EXPECT_EQ(bytes.size(), kMaxGameDataSize);
}

TEST_F(ZipReaderTest, InflatingStopsAtTheDeclaredSizeWhateverTheDataHolds) {
    // 96 MiB of data behind headers that declare 1000 bytes and the data's own checksum: libzip
    // inflates it all without complaint.
    const auto lying = ZipOfZeros(root / "lying.zip", "lying.sfc", 96u << 20, 1000u);
    ASSERT_FALSE(lying.empty());
    ZipReader reader;
    ASSERT_TRUE(reader.Open(lying));
#ifndef _WIN32
    // The first call resets the peak mark. The second gives a baseline near current use and resets
    // the mark again, so the call at the end measures only Extract.
    PeakResidentSinceLastCall();
    const std::uint64_t before = PeakResidentSinceLastCall();
#endif
    std::vector<std::uint8_t> bytes{7};
    EXPECT_FALSE(reader.Extract(0, bytes, kMaxGameDataSize));
    EXPECT_EQ(bytes, std::vector<std::uint8_t>{7});
#ifndef _WIN32
    const std::uint64_t peak = PeakResidentSinceLastCall();
    ASSERT_NE(before, 0u) << "no peak memory figure in /proc/self/status";
    // 32u << 20 is 33554432 bytes, a third of the 96 MiB of data. Staying under it shows that the
    // reader did not inflate the whole entry before refusing.
    EXPECT_LT(peak, before + (32u << 20)) << "the entry was inflated past its declared size";
#endif
}

}  // namespace
