/*
 * Tests EmbeddedCoreStore through a fixture whose resource lister counts its calls and whose base
 * folder is a fresh temporary folder. Extract is expected to write each resource that has data,
 * once, into the cores folder under that base, and to leave an identical file alone. It should
 * replace a file that differs, remove core temporaries of ended processes, and survive a failed
 * write without retrying it. Concurrent callers share one extraction. The last test runs the
 * process-wide ExtractEmbeddedCores against redirected temporary and data folders, then loads
 * games through the cores it wrote.
 */
#include "host/embedded_core_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "host/atomic_file.h"
#include "host/core_discovery.h"
#include "host/libretro_host.h"
#include "platform/files.h"
#include "platform/module.h"
#include "tests/fixtures/core_suffix.h"
#include "tests/fixtures/test_roms.h"
#include "tests/support/libretro_host_test_access.h"
#include "tests/support/process_ids.h"
#include "tests/support/test_files.h"
#include "tests/support/test_latch.h"

using host::AtomicWriteStep;
using host::EmbeddedCoreFileName;
using host::EmbeddedCoreStore;
using host::ExtractEmbeddedCores;
using host::FindCoreForExtension;
using host::kCoreFileTail;
using host::kEmbeddedCoresFolderName;
using host::LibretroHost;
using host::SetAtomicWriteFaultHookForTesting;
using host::SetEmbeddedCoresFolder;

namespace fs = std::filesystem;

namespace {

// Nine bytes here and seven in kSnesBytes, so a size check alone tells the two cores apart.
const std::vector<std::uint8_t> kNesBytes = {0x7F, 'E', 'L', 'F', 1, 2, 3, 4, 5};
// Seven bytes, the same length as sameSizeOtherBytes below, so only a byte comparison can find
// that file stale.
const std::vector<std::uint8_t> kSnesBytes = {0x7F, 'E', 'L', 'F', 9, 8, 7};

// Resource names are upper case, while the expected file names are lower case, so every test also
// checks the lower-casing.
std::vector<platform::NamedResource> TwoCores() {
    return {{L"FCEUMM", kNesBytes}, {L"SNES9X", kSnesBytes}};
}

// Built as the lower-cased resource name, then kCoreFileTail, then the platform's module
// extension, matching what EmbeddedCoreFileName is expected to return for L"FCEUMM".
const std::string kNesFile =
    fs::path(std::wstring(L"fceumm") + kCoreFileTail + platform::kModuleExtension).string();
const std::string kSnesFile =
    fs::path(std::wstring(L"snes9x") + kCoreFileTail + platform::kModuleExtension).string();
// bsnes is not among TwoCores, so its temporaries show that cleanup goes by the shape of a file
// name rather than by the listed resources.
constexpr const char* kBsnes = "bsnes_mercury_performance_libretro" CORE_SUFFIX;

struct StoreFixture : ::testing::Test {
    TempFolder root;
    fs::path folder = root / kEmbeddedCoresFolderName;
    // Counts calls of the resource lister, so a test can check that a store lists its resources at
    // most once.
    int listings = 0;

    // The lister captures resources by value, so the store keeps its own list, and each listing
    // bumps the counter. The base-folder lambda makes the expected result root /
    // kEmbeddedCoresFolderName.
    EmbeddedCoreStore MakeStore(const std::vector<platform::NamedResource>& resources) {
        return EmbeddedCoreStore(
            [this, resources] {
                ++listings;
                return resources;
            },
            [this] { return root.Path(); });
    }

    // The fault hook is set through a free function rather than on a store, so it is cleared here
    // for tests that end early on a failed ASSERT.
    void TearDown() override { SetAtomicWriteFaultHookForTesting({}); }
};

TEST_F(StoreFixture, WritesEveryCoreOnceAndThenOnlyReturnsTheFolder) {
    EmbeddedCoreStore store = MakeStore(TwoCores());
    ASSERT_EQ(store.Extract(), folder);
    EXPECT_EQ(FileNames(folder), (std::vector<std::string>{kNesFile, kSnesFile}));
    EXPECT_EQ(ReadBytes(folder / kNesFile), kNesBytes);
    EXPECT_EQ(ReadBytes(folder / kSnesFile), kSnesBytes);

    // With the folder gone, a second Extract that returns the same path, creates nothing and
    // leaves listings at 1 proves the first result is reused without any disk work.
    fs::remove_all(folder);
    EXPECT_EQ(store.Extract(), folder);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(listings, 1);
}

// A process killed while it wrote a core leaves "<core>.tmp<id>" behind; the next extraction
// removes those of ended processes and leaves what may still be written or is not ours.
TEST_F(StoreFixture, ExtractionRemovesCoreTemporariesOfEndedProcessesOnly) {
    // One child whose id belongs to a finished process and one still alive, so both cases of "is
    // the writer gone" are covered.
    const ChildProcess ended(ChildProcess::State::Ended);
    const ChildProcess running(ChildProcess::State::Running);
    const std::string self = std::to_string(platform::ProcessId());
    // Both names are a core file name followed by ".tmp" and the id of an ended process, the only
    // shape expected to be removed.
    const std::string gone[] = {kNesFile + ".tmp" + ended.Id(), kBsnes + (".tmp" + ended.Id())};
    const std::string kept[] = {
        kSnesFile + ".tmp" + running.Id(),            // still being written
        kBsnes + (".tmp" + self),                     // this process's own
        kNesFile + ".tmp" + ended.Id() + "x",         // not a name of ours
        kNesFile + ".tmp",                            // no process
        "notes.txt.tmp" + ended.Id(),                 // not a core
        "_libretro" CORE_SUFFIX ".tmp" + ended.Id(),  // no core name
    };
    fs::create_directories(folder);
    for (const std::string& name : gone) WriteBytes(folder / name, {1});
    for (const std::string& name : kept) WriteBytes(folder / name, {1});

    // Cleanup runs as part of an ordinary extraction, with the real cores written alongside it.
    EmbeddedCoreStore store = MakeStore(TwoCores());
    ASSERT_EQ(store.Extract(), folder);
    for (const std::string& name : gone) EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
    // The leftover "<core>.tmp<id>" next to kNesFile must not stop or corrupt the write of the
    // core itself.
    EXPECT_EQ(ReadBytes(folder / kNesFile), kNesBytes);
}

// Mixed case and an underscore both survive as plain lower case: L"Bsnes_Mercury" becomes
// "bsnes_mercury" plus the tail and extension.
TEST_F(StoreFixture, FileNamesAreTheLowerCasedResourceNames) {
    EXPECT_EQ(EmbeddedCoreFileName(L"SNES9X"), fs::path(kSnesFile));
    EXPECT_EQ(
        EmbeddedCoreFileName(L"Bsnes_Mercury"),
        fs::path(std::wstring(L"bsnes_mercury") + kCoreFileTail + platform::kModuleExtension));
}

// With nothing to write, Extract returns an empty path, creates not even the cores folder, and
// keeps that answer for later calls without listing again.
TEST_F(StoreFixture, WithoutResourcesNothingIsCreatedAndEveryCallIsEmpty) {
    EmbeddedCoreStore store = MakeStore({});
    EXPECT_EQ(store.Extract(), fs::path());
    EXPECT_EQ(store.Extract(), fs::path());
    EXPECT_EQ(listings, 1);
    EXPECT_TRUE(FileNames(root.Path()).empty());
}

// An entry with no bytes counts as absent: alone it gives an empty path, and next to SNES9X only
// the SNES file is written.
TEST_F(StoreFixture, ResourcesWithoutDataAreSkipped) {
    EmbeddedCoreStore empty = MakeStore({{L"EMPTY", {}}});
    EXPECT_EQ(empty.Extract(), fs::path());
    EmbeddedCoreStore mixed = MakeStore({{L"EMPTY", {}}, {L"SNES9X", kSnesBytes}});
    EXPECT_EQ(mixed.Extract(), folder);
    EXPECT_EQ(FileNames(folder), std::vector<std::string>{kSnesFile});
}

// Both files are dated a day back. The NES file matches exactly, so its time must stay old. The
// SNES file has the same seven bytes of length but other content, so it must be rewritten with
// kSnesBytes.
TEST_F(StoreFixture, LeavesAnIdenticalFileAloneAndReplacesADifferentOne) {
    fs::create_directories(folder);
    // Whole seconds: Windows keeps file times in 100 ns steps.
    const auto old = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() -
                                                              std::chrono::hours(24));
    const std::vector<std::uint8_t> sameSizeOtherBytes = {0x7F, 'E', 'L', 'F', 9, 9, 9};
    WriteBytes(folder / kNesFile, kNesBytes);
    WriteBytes(folder / kSnesFile, sameSizeOtherBytes);
    fs::last_write_time(folder / kNesFile, old);
    fs::last_write_time(folder / kSnesFile, old);

    EmbeddedCoreStore store = MakeStore(TwoCores());
    ASSERT_EQ(store.Extract(), folder);
    EXPECT_EQ(fs::last_write_time(folder / kNesFile), old);
    EXPECT_EQ(ReadBytes(folder / kSnesFile), kSnesBytes);
    EXPECT_EQ(FileNames(folder), (std::vector<std::string>{kNesFile, kSnesFile}));
}

// A 100-byte file against the 9-byte core differs at once in size and must be replaced.
TEST_F(StoreFixture, ReplacesAFileOfAnotherSize) {
    fs::create_directories(folder);
    WriteBytes(folder / kNesFile, std::vector<std::uint8_t>(100, 0x55));
    EmbeddedCoreStore store = MakeStore(TwoCores());
    ASSERT_EQ(store.Extract(), folder);
    EXPECT_EQ(ReadBytes(folder / kNesFile), kNesBytes);
}

// A core of several megabytes is compared to its very last byte, whichever block a difference
// falls in.
TEST_F(StoreFixture, ComparesALargeCoreToItsLastByte) {
    // 3 MiB + 5 = 3145733 bytes, so the data spans several megabyte blocks plus a short tail. Each
    // byte is i*7 modulo 256, and flipping any byte with ^0xFF always changes it.
    std::vector<std::uint8_t> large(3 * 1024 * 1024 + 5);
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7);
    // Whole seconds: every file system keeps them exactly.
    const auto old = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() -
                                                              std::chrono::hours(24));
    struct Case {
        const char* what;
        std::size_t changedByte;  // large.size(): none
    };
    // Differences sit at offsets 0, 1048576 and 3145732, plus one case with no change at all.
    const Case cases[] = {
        {"identical", large.size()},
        {"first byte", 0},
        {"first byte of the second megabyte", std::size_t{1024} * 1024},
        {"last byte", large.size() - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::vector<std::uint8_t> onDisk = large;
        if (c.changedByte < onDisk.size()) onDisk[c.changedByte] ^= 0xFF;
        WriteBytes(folder / kNesFile, onDisk);
        fs::last_write_time(folder / kNesFile, old);
        EmbeddedCoreStore store = MakeStore({{L"FCEUMM", large}});
        ASSERT_EQ(store.Extract(), folder);
        EXPECT_EQ(ReadBytes(folder / kNesFile), large);
        // The file time stays at old only in the identical case; any flipped byte forces a
        // rewrite.
        EXPECT_EQ(fs::last_write_time(folder / kNesFile) == old, c.changedByte == large.size());
    }
}

// A failed write keeps the old target, leaves no temporary file, treats the other cores and is
// not retried by a later call.
TEST_F(StoreFixture, AFailedWriteKeepsTheOldTargetAndIsNotRetried) {
    // The NES target is made unwritable in two ways: a folder occupying its name, or a fault hook
    // that fails its write step.
    const fs::path nesTarget = folder / kNesFile;
    const std::vector<std::uint8_t> older = {1, 2, 3};
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<bool()> targetUnchanged;
    };
    const Case cases[] = {
        {"the target is a folder", [&] { fs::create_directories(nesTarget / "inside"); },
         [&] { return fs::is_directory(nesTarget / "inside"); }},
        {"the writer fails",
         [&] {
             fs::create_directories(folder);
             WriteBytes(nesTarget, older);
             // The hook returns false only for the Write step of the NES target, so every other
             // step and the SNES core proceed as usual.
             SetAtomicWriteFaultHookForTesting([&](AtomicWriteStep step, const fs::path& target) {
                 return !(step == AtomicWriteStep::Write && target == nesTarget);
             });
         },
         [&] { return ReadBytes(nesTarget) == older; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        c.arrange();
        EmbeddedCoreStore store = MakeStore(TwoCores());
        // A failed core still yields the folder, since the other core was written.
        EXPECT_EQ(store.Extract(), folder);
        // Exactly the two target names are listed, so no temporary file is left behind from the
        // failed write.
        EXPECT_EQ(FileNames(folder), (std::vector<std::string>{kNesFile, kSnesFile}));
        EXPECT_EQ(ReadBytes(folder / kSnesFile), kSnesBytes);
        EXPECT_TRUE(c.targetUnchanged());

        // The hook is cleared before the second call, so an unchanged target afterwards shows that
        // the store did not try that core again.
        SetAtomicWriteFaultHookForTesting({});
        EXPECT_EQ(store.Extract(), folder);
        EXPECT_TRUE(c.targetUnchanged());
    }
}

// A plain file holding the single byte 42 occupies the cores folder's path.
TEST_F(StoreFixture, AFolderPathThatIsAFileLeavesNothingBehind) {
    WriteBytes(folder, {42});
    EmbeddedCoreStore store = MakeStore(TwoCores());
    // The folder path is still returned, yet the file keeps its byte and nothing else appears
    // under root.
    EXPECT_EQ(store.Extract(), folder);
    EXPECT_EQ(FileNames(root.Path()), std::vector<std::string>{kEmbeddedCoresFolderName});
    EXPECT_EQ(ReadBytes(folder), std::vector<std::uint8_t>{42});
}

// A folder set before the first Extract is returned as is: no listing happens and no default
// folder is created.
TEST_F(StoreFixture, SetFolderStopsAnyExtraction) {
    EmbeddedCoreStore store = MakeStore(TwoCores());
    store.SetFolder(root / "elsewhere");
    EXPECT_EQ(store.Extract(), root / "elsewhere");
    EXPECT_EQ(listings, 0);
    EXPECT_FALSE(fs::exists(folder));
}

// A second caller waits for the first extraction and receives its folder.
TEST_F(StoreFixture, ConcurrentCallersShareOneExtraction) {
    // listing tells the main thread that the extractor is inside the lister. release keeps the
    // extractor there until the second caller has been started.
    TestLatch listing(1);
    TestLatch release(1);
    EmbeddedCoreStore store(
        [&] {
            ++listings;
            listing.CountDown();
            EXPECT_TRUE(release.Wait());
            return TwoCores();
        },
        [this] { return root.Path(); });
    fs::path first;
    std::thread extractor([&] { first = store.Extract(); });
    // The second Extract begins only after the first is already in progress.
    EXPECT_TRUE(listing.Wait());
    fs::path second;
    std::thread waiter([&] { second = store.Extract(); });
    release.CountDown();
    extractor.join();
    waiter.join();
    EXPECT_EQ(first, folder);
    EXPECT_EQ(second, folder);
    // A single listing shows that the waiter received the first extraction's folder instead of
    // listing again.
    EXPECT_EQ(listings, 1);
}

// The module's own cores, written under the process's temporary folder, found there and played.
TEST(ProcessStore, ExtractsTheModulesCoresIntoTheTemporaryFolder) {
    TempFolder tmp;
    // GetTempPathW reads TMP, then TEMP; POSIX reads TMPDIR.
    const ScopedEnvironment tmpdir("TMPDIR", tmp.Path().string().c_str());
    const ScopedEnvironment tmpVariable("TMP", tmp.Path().string().c_str());
    const ScopedEnvironment tempVariable("TEMP", tmp.Path().string().c_str());
    const ScopedEnvironment dataHome("XDG_DATA_HOME", (tmp / "data").string().c_str());
    const ScopedEnvironment appData("APPDATA", (tmp / "data").string().c_str());
    // No folder was set, so the cores come from the test module's own resources and go under the
    // redirected temporary folder.
    const fs::path folder = ExtractEmbeddedCores();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.filename(), kEmbeddedCoresFolderName);
#ifdef _WIN32
    EXPECT_EQ(folder.parent_path(), tmp.Path());
#else
    // On other systems the expectation is that the cores folder sits one level below the temporary
    // folder.
    EXPECT_EQ(folder.parent_path().parent_path(), tmp.Path());
#endif
    constexpr const char* kNestopia = "nestopia_libretro" CORE_SUFFIX;
    // FileNames sorts, so bsnes comes before nestopia.
    EXPECT_EQ(FileNames(folder), (std::vector<std::string>{kBsnes, kNestopia}));
    EXPECT_EQ(ReadBytes(folder / kNestopia), ReadBytes(kNesCorePath));
    EXPECT_EQ(ReadBytes(folder / kBsnes), ReadBytes(kSnesCorePath));

    // Kept mapped so that leak reports can still name the cores after their probes release them.
    const platform::ModuleHandle pinned[] = {platform::OpenModule(folder / kNestopia),
                                             platform::OpenModule(folder / kBsnes)};
    // The empty first argument and null third argument leave the search to find the extracted
    // cores by extension alone.
    EXPECT_EQ(FindCoreForExtension({}, "nes", nullptr), folder / kNestopia);
    EXPECT_EQ(FindCoreForExtension({}, "sfc", nullptr), folder / kBsnes);

    for (const auto& [rom, width] :
         {std::pair{kColorNesFile, kNesFrameWidth}, std::pair{kColorSfcFile, kSnesFrameWidth}}) {
        SCOPED_TRACE(rom);
        LibretroHost host;
        std::string message;
        // An empty core path leaves the choice of core to the host; the chosen path must lie in
        // the extracted folder.
        ASSERT_TRUE(host.LoadGame("", std::string(TEST_ROM_DIR) + "/" + rom, message)) << message;
        EXPECT_EQ(fs::path(LibretroHostTestAccess::ChosenCorePath(host)).parent_path(), folder);
        for (int frame = 0; frame < kFramesUntilStable; ++frame) host.RunFrame();
        EXPECT_EQ(host.frameWidth, width);
    }
#ifdef _WIN32
    // Mapped modules cannot be deleted with the folder.
    for (platform::ModuleHandle module : pinned) platform::CloseModule(module);
#else
    (void)pinned;
#endif

    // A folder set after extraction replaces the one already written for every later call.
    SetEmbeddedCoresFolder(tmp / "other");
    EXPECT_EQ(ExtractEmbeddedCores(), tmp / "other");
}

}  // namespace
