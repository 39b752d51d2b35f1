// Load failures only POSIX can stage: files that are no plain files, file-size limits, links and
// a temporary folder mounted without execution.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/embedded_core_store.h"
#include "host/libretro_host.h"
#include "host/user_paths.h"
#include "tests/integration/host/load_failures_fixture.h"
#include "tests/support/file_faults.h"
#include "tests/support/libretro_host_test_access.h"
#include "tests/support/test_files.h"

using host::ExtractEmbeddedCores;
using host::kMaxGameDataSize;
using host::kTempCorePrefix;
using host::LibretroHost;

namespace {

// The link target opens without error, but no read at offset 0 succeeds, so the failure comes from
// reading and not from opening. The temporary core copy made for the load must be gone after the
// failure.
TEST_F(LoadFailures, AGameThatOpensButDoesNotReadFailsWithItsReadMessage) {
    // Opens, but every read fails (nothing is mapped at offset 0).
    std::filesystem::create_symlink("/proc/self/mem", games / "unreadable.fake");
    LibretroHost host;
    std::string message;
    EXPECT_FALSE(host.LoadGame(FakeCore("good"), Game("unreadable.fake"), message));
    EXPECT_EQ(message, "Nao consegui ler a ROM");
    EXPECT_FALSE(host.gameLoaded);
    EXPECT_TRUE(scratch.TemporaryFiles(kTempCorePrefix).empty()) << "the private copy is gone";
}

// Writing the ROM out of the zip as a file for the full-path core cannot succeed while files are
// limited to 4 bytes.
TEST_F(LoadFailures, FailedTemporaryRomWriteFailsTheLoadAndLeavesNoFile) {
    ASSERT_TRUE(WriteTestZip(games / "game.zip", {{"game.fake", kFakeGameText}}));
    LibretroHost host;
    std::string message;
    bool loaded = true;
    {
        // The limit ends with this block, before the checks, so the checks and the test's cleanup
        // can still write files.
        ScopedFileSizeLimit limit(4);
        loaded = host.LoadGame(FakeCore("fullpath"), Game("game.zip"), message);
    }
    EXPECT_FALSE(loaded);
    EXPECT_EQ(message, "Nao consegui ler a ROM");
    EXPECT_TRUE(scratch.TemporaryFiles(kTempCorePrefix).empty());
    // The original core file must survive the failed load.
    EXPECT_TRUE(std::filesystem::exists(FakeCore("fullpath")));
}

// Under the 4-byte limit no private copy of the core can be written, so the host loads the core
// file itself. That file's name starts with kTempCorePrefix, but it lies outside the temporary
// folder, and Unload must not delete it.
TEST_F(LoadFailures, WhenNoPrivateCopyCanBeMadeTheCoreFileItselfIsLoadedAndKept) {
    const std::filesystem::path folder = scratch.root / "cores";
    std::filesystem::create_directories(folder);
    const std::filesystem::path core =
        folder / (std::string(kTempCorePrefix) + "x_libretro" CORE_SUFFIX);
    std::filesystem::copy_file(FakeCore("good"), core);
    LibretroHost host;
    std::string message;
    bool loaded = false;
    {
        ScopedFileSizeLimit limit(4);
        loaded = host.LoadGame(core.string(), FakeGame(), message);
    }
    ASSERT_TRUE(loaded) << message;
    EXPECT_EQ(LibretroHostTestAccess::LoadedCorePath(host), core);
    EXPECT_TRUE(scratch.TemporaryFiles(kTempCorePrefix).empty()) << "no partial copy stays";
    host.Unload();
    EXPECT_TRUE(std::filesystem::exists(core));
}

// Non-regular or endless game files: FIFOs, links to /dev/zero and a socket. Sparse files one byte
// over kMaxGameDataSize, a zip whose entry unpacks to one byte over that limit, and the "lying"
// zip built from 4u << 20 = 4194304 zero bytes together with kFakeGameSize.
TEST_F(LoadFailures, GameFilesThatAreNotRegularOrTooLargeFailWithTheirReadMessage) {
    for (const char* name : {"fifo.nes", "fifo.fake", "fifo.zip"}) MakeFifo(games / name);
    for (const char* name : {"zero.nes", "zero.fake", "zero.zip"})
        std::filesystem::create_symlink("/dev/zero", games / name);
    MakeSocketFile(games / "socket.nes");
    MakeSparseFile(games / "huge.nes", kMaxGameDataSize + 1);
    MakeSparseFile(games / "huge.fake", kMaxGameDataSize + 1);
    WriteBytes(games / "large.zip",
               ZipOfZeros(scratch.root / "l.zip", "game.fake", kMaxGameDataSize + 1));
    WriteBytes(games / "lying.zip",
               ZipOfZeros(scratch.root / "y.zip", "game.fake", 4u << 20, kFakeGameSize));

    struct Case {
        std::string core;
        const char* rom;
        const char* message;
    };
    const std::string nes = kNesCorePath;
    const std::string good = FakeCore("good");
    const std::string fullPath = FakeCore("fullpath");
    // Plain files give the ROM read message. A zip that cannot be read as a file gives the .zip
    // read message, and a zip whose entry is too large to unpack gives the unpack message.
    const Case cases[] = {
        {nes, "fifo.nes", "Nao consegui ler a ROM"},
        {nes, "zero.nes", "Nao consegui ler a ROM"},
        {nes, "socket.nes", "Nao consegui ler a ROM"},
        {nes, "huge.nes", "Nao consegui ler a ROM"},
        {good, "fifo.fake", "Nao consegui ler a ROM"},
        {fullPath, "fifo.fake", "Nao consegui ler a ROM"},
        {fullPath, "zero.fake", "Nao consegui ler a ROM"},
        {fullPath, "huge.fake", "Nao consegui ler a ROM"},
        {good, "fifo.zip", "Nao consegui ler o .zip"},
        {good, "zero.zip", "Nao consegui ler o .zip"},
        {good, "large.zip", "Falha ao descompactar o .zip"},
        {good, "lying.zip", "Falha ao descompactar o .zip"},
    };
    // Directory order is not specified, so the names are sorted before two listings are compared.
    auto temporaryFiles = [&] {
        std::vector<std::string> names = scratch.TemporaryFiles(kTempCorePrefix);
        std::sort(names.begin(), names.end());
        return names;
    };
    // The snapshot comes before the loop, so each case is checked for files it left, not for files
    // left by earlier tests.
    const std::vector<std::string> temporaryBefore = temporaryFiles();
    // Held across every case, because the FIFO and /dev/zero inputs are the ones that could block
    // or never end.
    HangGuard guard;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.core + " / " + c.rom);
        LibretroHost host;
        std::string message;
        EXPECT_FALSE(host.LoadGame(c.core, Game(c.rom), message));
        EXPECT_EQ(message, c.message);
        EXPECT_FALSE(host.gameLoaded);
        // No partial game bytes may remain in the host after a failed read.
        EXPECT_TRUE(LibretroHostTestAccess::RomData(host).empty());
        EXPECT_EQ(temporaryFiles(), temporaryBefore);
    }
}

// Cores named after a FIFO and after a /dev/zero link must not stop the load. The only regular
// core in the folder is c_good, so that is the core each load must end up choosing.
TEST_F(LoadFailures, ACoreThatIsNotARegularFileIsPassedOver) {
    const std::filesystem::path folder = scratch.root / "cores";
    std::filesystem::create_directories(folder);
    MakeFifo(folder / "a_fifo_libretro" CORE_SUFFIX);
    std::filesystem::create_symlink("/dev/zero", folder / "b_zero_libretro" CORE_SUFFIX);
    std::filesystem::copy_file(FakeCore("good"), folder / "c_good_libretro" CORE_SUFFIX);
    HangGuard guard;
    for (const char* named : {"a_fifo_libretro" CORE_SUFFIX, "b_zero_libretro" CORE_SUFFIX}) {
        SCOPED_TRACE(named);
        LibretroHost host;
        std::string message;
        ASSERT_TRUE(host.LoadGame((folder / named).string(), FakeGame(), message)) << message;
        EXPECT_EQ(LibretroHostTestAccess::ChosenCorePath(host),
                  (folder / "c_good_libretro" CORE_SUFFIX).string());
    }
}

TEST_F(LoadFailures, WithoutExecutionInTheTemporaryFolderTheCoreFileItselfIsLoaded) {
    const std::filesystem::path mounted = scratch.root / "noexec";
    std::filesystem::create_directories(mounted);
    // Mounting needs privileges the runner may lack. In that case the test is skipped instead of
    // failing.
    if (mount("tmpfs", mounted.c_str(), "tmpfs", MS_NOEXEC, "size=16m") != 0)
        GTEST_SKIP() << "cannot mount a folder without execution here: " << std::strerror(errno);
    // Unmount detaches the mount on every way out of the test, including a failed ASSERT.
    // MNT_DETACH lets the unmount go through even if the folder is still in use.
    struct Unmount {
        std::filesystem::path path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{mounted};
    // The embedded cores are extracted before TMPDIR moves, so they land in the process's usual
    // temporary folder and not on the mount.
    ExtractEmbeddedCores();  // where the other tests of this process find them
    const char* oldTmpdir = getenv("TMPDIR");
    const std::string savedTmpdir = oldTmpdir != nullptr ? oldTmpdir : "";
    setenv("TMPDIR", mounted.c_str(), 1);

    LibretroHost host;
    std::string message;
    const bool loaded = host.LoadGame(FakeCore("good"), FakeGame(), message);
    // Listed while the core is still loaded and before Unload can remove anything, so an empty
    // list shows that no copy was placed in the folder that does not allow execution.
    std::vector<std::string> left =
        FileNames(mounted / ("tessaramund-" + std::to_string(geteuid())));
    host.Unload();
    // TMPDIR is restored before the ASSERT, because a failing ASSERT returns at once and would
    // leave TMPDIR pointing at a folder that is about to be detached.
    setenv("TMPDIR", savedTmpdir.c_str(), 1);
    ASSERT_TRUE(loaded) << message;
    EXPECT_TRUE(left.empty()) << "no copy that could not run: " << testing::PrintToString(left);
    EXPECT_TRUE(std::filesystem::exists(FakeCore("good")));
}

}  // namespace
