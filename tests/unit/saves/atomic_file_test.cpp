/*
 * Tests WriteFileAtomically, which writes the data to a temporary file and then renames it over
 * the target. A hook set with SetAtomicWriteFaultHookForTesting is called at each step (Create,
 * Write, Flush, Close, Rename) with a path, and returning false makes that step fail. The fixture
 * clears the hook in TearDown so it cannot leak into the next test. The tests check the step
 * order, that a failure of any kind keeps the old target byte for byte, that no .tmp file is left
 * behind, and that concurrent writers end with one whole version.
 */
#include "host/atomic_file.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>

#include "tests/support/test_files.h"
#include "tests/support/test_latch.h"

using host::AtomicWriteStep;
using host::SetAtomicWriteFaultHookForTesting;
using host::WriteFileAtomically;

namespace {

// Bytes run seed, seed+1, … and wrap at 256, so Pattern(3, 254) is {254, 255, 0}. Different seeds
// give content that is easy to tell apart.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), seed);
    return bytes;
}

// target is declared after folder, so it is built from an already created folder.
class AtomicFileTest : public ::testing::Test {
  protected:
    void TearDown() override { SetAtomicWriteFaultHookForTesting({}); }

    TempFolder folder;
    std::filesystem::path target = folder / "Quest.srm";
};

// With 200,000 bytes the data may take several Write steps, so only the ends of the sequence are
// pinned: Create comes first, then Flush, Close and Rename come last. At Rename the hook reads the
// default temporary name (target plus ".tmp") to prove it already holds all the data.
TEST_F(AtomicFileTest, ReplacesTargetAfterFlushingAndLeavesNoTemporary) {
    WriteBytes(target, Pattern(100, 7));
    std::vector<AtomicWriteStep> steps;
    bool temporaryCompleteBeforeRename = false;
    const auto data = Pattern(200'000, 1);
    SetAtomicWriteFaultHookForTesting([&](AtomicWriteStep step, const std::filesystem::path&) {
        steps.push_back(step);
        if (step == AtomicWriteStep::Rename) {
            temporaryCompleteBeforeRename = ReadBytes(folder / "Quest.srm.tmp") == data;
        }
        return true;
    });
    ASSERT_TRUE(WriteFileAtomically(target, data));
    EXPECT_EQ(ReadBytes(target), data);
    EXPECT_TRUE(temporaryCompleteBeforeRename);
    ASSERT_GE(steps.size(), 4u);
    EXPECT_EQ(steps.front(), AtomicWriteStep::Create);
    EXPECT_EQ(steps[steps.size() - 3], AtomicWriteStep::Flush);
    EXPECT_EQ(steps[steps.size() - 2], AtomicWriteStep::Close);
    EXPECT_EQ(steps.back(), AtomicWriteStep::Rename);
    EXPECT_TRUE(TemporaryFilesIn(folder.Path()).empty());
}

// Missing parent folders are created, and empty data still produces a zero-byte file.
TEST_F(AtomicFileTest, CreatesMissingFoldersAndWritesEmptyContent) {
    const auto nested = folder / "a" / "b" / "Quest.state";
    ASSERT_TRUE(WriteFileAtomically(nested, {}));
    EXPECT_TRUE(std::filesystem::is_regular_file(nested));
    EXPECT_EQ(std::filesystem::file_size(nested), 0u);
}

// The third argument replaces the default temporary name. That file exists at Rename time and is
// gone afterwards.
TEST_F(AtomicFileTest, UsesTheGivenTemporaryName) {
    const auto tempPath = folder / "core.so.tmp1234";
    bool seen = false;
    SetAtomicWriteFaultHookForTesting([&](AtomicWriteStep step, const std::filesystem::path&) {
        if (step == AtomicWriteStep::Rename) seen = std::filesystem::exists(tempPath);
        return true;
    });
    ASSERT_TRUE(WriteFileAtomically(target, Pattern(10, 3), tempPath));
    EXPECT_TRUE(seen);
    EXPECT_FALSE(std::filesystem::exists(tempPath));
}

// A leftover Quest.srm.tmp, larger than the new data, is overwritten rather than blocking the
// write or leaking into the result.
TEST_F(AtomicFileTest, StaleTemporaryFromAnInterruptedWriteIsReplaced) {
    WriteBytes(folder / "Quest.srm.tmp", Pattern(5000, 9));
    const auto data = Pattern(64, 2);
    ASSERT_TRUE(WriteFileAtomically(target, data));
    EXPECT_EQ(ReadBytes(target), data);
    EXPECT_TRUE(TemporaryFilesIn(folder.Path()).empty());
}

TEST_F(AtomicFileTest, AnyFailingStepKeepsTheOldTargetAndRemovesTheTemporary) {
    const auto old = Pattern(300, 11);
    for (AtomicWriteStep failing :
         {AtomicWriteStep::Create, AtomicWriteStep::Write, AtomicWriteStep::Flush,
          AtomicWriteStep::Close, AtomicWriteStep::Rename}) {
        SCOPED_TRACE(static_cast<int>(failing));
        // The old content is rewritten every round, so each failing step is checked against the
        // same starting target.
        WriteBytes(target, old);
        int writes = 0;
        // For a failing Write, the first call passes (writes becomes 1, and 1 < 2) and the second
        // fails (2 < 2 is false). Any other step fails only when it is the chosen one.
        SetAtomicWriteFaultHookForTesting([&](AtomicWriteStep step, const std::filesystem::path&) {
            // A failing write lands on the second chunk, after real bytes reached the file.
            if (step == AtomicWriteStep::Write) return failing != step || ++writes < 2;
            return step != failing;
        });
        EXPECT_FALSE(WriteFileAtomically(target, Pattern(150'000, 4)));
        EXPECT_EQ(ReadBytes(target), old);
        EXPECT_TRUE(TemporaryFilesIn(folder.Path()).empty());
    }
}

// A 4096-byte file-size limit cuts a 20,000-byte write short. The limit is lifted at the end of
// its block, before the target is read back.
TEST_F(AtomicFileTest, RealShortWriteKeepsTheOldTarget) {
#ifdef _WIN32
    GTEST_SKIP() << "Linux only: the short write comes from a file-size limit (rlimit)";
#else
    const auto old = Pattern(100, 5);
    WriteBytes(target, old);
    bool written = true;
    {
        ScopedFileSizeLimit limit(4096);
        written = WriteFileAtomically(target, Pattern(20'000, 6));
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadBytes(target), old);
    EXPECT_TRUE(TemporaryFilesIn(folder.Path()).empty());
#endif
}

#ifdef _WIN32
// Windows refuses to replace a file someone holds open without FILE_SHARE_DELETE.
TEST_F(AtomicFileTest, AReplaceRefusedByAnOpenTargetKeepsItByteForByte) {
    const auto old = Pattern(5000, 8);
    WriteBytes(target, old);
    // The handle shares read and write but not delete, so replacing the target fails. It is closed
    // before the checks, and the folder must then hold only Quest.srm.
    HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const bool written = WriteFileAtomically(target, Pattern(70'000, 1));
    CloseHandle(held);
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadBytes(target), old);
    EXPECT_EQ(FileNames(folder.Path()), std::vector<std::string>{"Quest.srm"});
}
#endif

// The target is a non-empty folder, so the rename fails and the folder and its content stay
// untouched.
TEST_F(AtomicFileTest, RenameOntoAFolderFailsAndRemovesTheTemporary) {
    std::filesystem::create_directories(target / "inside");
    EXPECT_FALSE(WriteFileAtomically(target, Pattern(10, 1)));
    EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
    EXPECT_TRUE(TemporaryFilesIn(folder.Path()).empty());
}

// Four threads are released together by the latch, and each writes its own 300,000-byte version 20
// times. The jthreads join when their block ends, so results is read only after every writer is
// done. Every write must succeed, and the final file must equal one version whole, never a mix.
TEST_F(AtomicFileTest, ConcurrentWritersLeaveOneWholeVersion) {
    constexpr int kWriters = 4;
    std::vector<std::vector<std::uint8_t>> versions;
    versions.reserve(kWriters);
    for (int i = 0; i < kWriters; ++i)
        versions.push_back(Pattern(300'000, static_cast<std::uint8_t>(i * 40)));
    TestLatch start(kWriters);
    std::vector<int> results(kWriters, 0);
    {
        std::vector<std::jthread> writers;
        writers.reserve(kWriters);
        for (int i = 0; i < kWriters; ++i) {
            writers.emplace_back([&, i] {
                if (!start.ArriveAndWait()) return;
                for (int round = 0; round < 20; ++round)
                    results[i] += WriteFileAtomically(target, versions[i]);
            });
        }
    }
    for (int result : results) EXPECT_EQ(result, 20);
    const auto final = ReadBytes(target);
    EXPECT_NE(std::find(versions.begin(), versions.end(), final), versions.end());
    EXPECT_TRUE(TemporaryFilesIn(folder.Path()).empty());
}

}  // namespace
