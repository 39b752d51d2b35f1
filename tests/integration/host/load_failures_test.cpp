#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/core_discovery.h"
#include "host/embedded_core_store.h"
#include "host/libretro_host.h"
#include "host/user_paths.h"
#include "tests/fixtures/fake_cores.h"
#include "tests/integration/host/host_test_support.h"
#include "tests/support/file_faults.h"
#include "tests/support/libretro_host_test_access.h"
#include "tests/support/test_files.h"
#include "tests/unit/host/test_zip.h"

using host::ExtractEmbeddedCores;
using host::FindCoreForExtension;
using host::kDefaultAspect;
using host::kMaxGameDataSize;
using host::kTempCorePrefix;
using host::kTempRomPrefix;
using host::LibretroHost;

namespace {

std::string FakeCore(const char* variant) {
    return std::string(TEST_CORE_DIR) + "/fake_" + variant + "_libretro" CORE_SUFFIX;
}

std::string FakeGame() { return std::string(TEST_CORE_DIR) + "/" + kFakeGameFile; }

class LoadFailures : public ::testing::Test {
  protected:
    void SetUp() override {
        games = scratch.root / "games";
        std::filesystem::create_directories(games / "folder");
        std::filesystem::create_directories(games / "folder.nes");
        std::filesystem::create_directories(games / "folder.zip");
        WriteBytes(games / "corrupt.zip", {'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'});
        WriteBytes(games / "empty.zip", {});
        ASSERT_TRUE(WriteTestZip(games / "folders.zip", {{"docs/", ""}, {"docs/more/", ""}}));
        ASSERT_TRUE(WriteTestZip(games / "unmatched.zip",
                                 {{"docs/", ""}, {"readme.txt", "hi"}, {"notes.doc", "x"}}));
        WriteBytes(games / "damaged.zip", ZipWithDamagedData(scratch.root / "d.zip", "game.fake"));
        WriteBytes(games / "huge.zip",
                   ZipDeclaringSize(scratch.root / "h.zip", "game.fake", 0xFFFFFF00u));
        ASSERT_TRUE(WriteTestZip(games / "blank.zip", {{"readme.txt", "x"}, {"blank.fake", ""}}));
        WriteBytes(games / "game.xyz", {1, 2, 3});
        WriteBytes(games / ".nes", {1, 2, 3});
        std::filesystem::create_symlink("/proc/self/mem", games / "unreadable.fake");
    }

    std::string Game(const char* name) const { return (games / name).string(); }

    ScratchFolders scratch;
    std::filesystem::path games;
};

TEST_F(LoadFailures, EachFailureGivesItsMessageAndLeavesNothingLoaded) {
    struct Case {
        std::string core;
        std::string rom;
        std::string message;
    };
    const std::string nes = kNesCorePath;
    const std::string good = FakeCore("good");
    const Case cases[] = {
        {nes, Game("missing.nes"), "ROM nao encontrada: " + Game("missing.nes")},
        {nes, "", "ROM nao encontrada: "},
        {nes, Game("folder"), "Nenhum nucleo disponivel roda arquivos ."},
        {nes, Game(".nes"), "Nenhum nucleo disponivel roda arquivos ."},
        {nes, Game("game.xyz"), "Nenhum nucleo disponivel roda arquivos .xyz"},
        {nes, Game("folder.nes"), "Nao consegui ler a ROM"},
        {good, Game("unreadable.fake"), "Nao consegui ler a ROM"},
        {good, Game("folder.zip"), "Nao consegui ler o .zip"},
        {good, Game("corrupt.zip"), "O arquivo .zip esta corrompido ou nao e um zip"},
        {good, Game("empty.zip"), "O arquivo .zip esta corrompido ou nao e um zip"},
        {good, Game("folders.zip"), "O .zip esta vazio"},
        {good, Game("unmatched.zip"), "Nenhuma ROM compativel dentro do .zip (achei: readme.txt)"},
        {good, Game("damaged.zip"), "Falha ao descompactar o .zip"},
        {good, Game("huge.zip"), "Falha ao descompactar o .zip"},
        {good, Game("blank.zip"), "O nucleo FakeGood nao conseguiu abrir a ROM"},
        {FakeCore("missing"), FakeGame(),
         "fake_missing_libretro.so nao e um nucleo libretro valido"},
        {FakeCore("api2"), FakeGame(), "Versao da API libretro nao suportada"},
        {FakeCore("refuse"), FakeGame(), "O nucleo FakeRefuse nao conseguiu abrir a ROM"},
        {FakeCore("noname"), FakeGame(), "O nucleo  nao conseguiu abrir a ROM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.core + " / " + c.rom);
        LibretroHost host;
        std::string message;
        EXPECT_FALSE(host.LoadGame(c.core, c.rom, message));
        EXPECT_EQ(message, c.message);
        EXPECT_FALSE(host.gameLoaded);
        EXPECT_FALSE(LibretroHostTestAccess::Initialised(host));
        EXPECT_EQ(LibretroHostTestAccess::Module(host), nullptr);
        EXPECT_TRUE(LibretroHostTestAccess::RomData(host).empty());
        EXPECT_TRUE(scratch.TemporaryFiles(kTempCorePrefix).empty()) << "the private copy is gone";
    }
}

TEST_F(LoadFailures, CoreThatNoLongerLoadsIsNamedInTheMessage) {
    const std::filesystem::path folder = scratch.root / "cores";
    std::filesystem::create_directories(folder);
    const std::filesystem::path core = folder / "broken_libretro" CORE_SUFFIX;
    std::filesystem::copy_file(FakeCore("good"), core);
    const auto written = std::filesystem::last_write_time(core);
    ASSERT_FALSE(FindCoreForExtension(core, "fake", nullptr).empty());
    // Damaged after discovery cached its extensions; the cache still vouches for the same time.
    WriteBytes(folder / "broken", {'b', 'r', 'o', 'k', 'e', 'n'});
    std::filesystem::rename(folder / "broken", core);
    std::filesystem::last_write_time(core, written);

    LibretroHost host;
    std::string message;
    EXPECT_FALSE(host.LoadGame(core.string(), FakeGame(), message));
    EXPECT_EQ(message, "Nao consegui abrir o nucleo broken_libretro" CORE_SUFFIX);
    EXPECT_TRUE(scratch.TemporaryFiles(kTempCorePrefix).empty());
    EXPECT_TRUE(std::filesystem::exists(core));
}

TEST_F(LoadFailures, FullPathCoreGetsTheZipEntryAsATemporaryFile) {
    ASSERT_TRUE(
        WriteTestZip(games / "game.zip", {{"readme.txt", "x"}, {"roms/Game.FAKE", kFakeGameText}}));
    LibretroHost host;
    std::string message;
    ASSERT_TRUE(host.LoadGame(FakeCore("fullpath"), Game("game.zip"), message)) << message;
    const std::filesystem::path tempRom = LibretroHostTestAccess::TempRomPath(host);
    EXPECT_EQ(tempRom.parent_path(), scratch.Temporary());
    EXPECT_TRUE(tempRom.filename().string().starts_with(kTempRomPrefix));
    EXPECT_EQ(tempRom.extension(), ".fake");
    EXPECT_EQ(LibretroHostTestAccess::GamePath(host), tempRom.string());
    EXPECT_EQ(std::string(LibretroHostTestAccess::RomData(host).begin(),
                          LibretroHostTestAccess::RomData(host).end()),
              kFakeGameText);
    host.Unload();
    EXPECT_FALSE(std::filesystem::exists(tempRom));
    EXPECT_TRUE(LibretroHostTestAccess::TempRomPath(host).empty());

    ASSERT_TRUE(host.LoadGame(FakeCore("fullpath"), Game("blank.zip"), message)) << message;
    EXPECT_EQ(std::filesystem::file_size(LibretroHostTestAccess::TempRomPath(host)), 0u);

    ASSERT_TRUE(host.LoadGame(FakeCore("fullpath"), FakeGame(), message));
    EXPECT_TRUE(LibretroHostTestAccess::RomData(host).empty())
        << "the core opens a plain game file itself";
    EXPECT_TRUE(LibretroHostTestAccess::TempRomPath(host).empty());
}

TEST_F(LoadFailures, FailedTemporaryRomWriteFailsTheLoadAndLeavesNoFile) {
    ASSERT_TRUE(WriteTestZip(games / "game.zip", {{"game.fake", kFakeGameText}}));
    LibretroHost host;
    std::string message;
    bool loaded = true;
    {
        ScopedFileSizeLimit limit(4);
        loaded = host.LoadGame(FakeCore("fullpath"), Game("game.zip"), message);
    }
    EXPECT_FALSE(loaded);
    EXPECT_EQ(message, "Nao consegui ler a ROM");
    EXPECT_TRUE(scratch.TemporaryFiles(kTempCorePrefix).empty());
    EXPECT_TRUE(std::filesystem::exists(FakeCore("fullpath")));
}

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

TEST_F(LoadFailures, TemporaryNamesAreNeverOpenedThroughAnExistingFileOrLink) {
    // Occupy every name this process could take next, one as a link to a file of the user's.
    const std::filesystem::path victim = scratch.root / "victim";
    WriteBytes(victim, {'k', 'e', 'e', 'p'});
    LibretroHost probe;
    std::string message;
    ASSERT_TRUE(probe.LoadGame(FakeCore("good"), FakeGame(), message));
    const std::string copyName = LibretroHostTestAccess::LoadedCorePath(probe).filename().string();
    probe.Unload();
    const std::string pid = std::to_string(getpid());
    const int next =
        std::stoi(copyName.substr(std::string(kTempCorePrefix).size() + pid.size() + 1));
    std::filesystem::create_symlink(
        victim,
        scratch.Temporary() / (std::string(kTempCorePrefix) + pid + "_" + std::to_string(next + 1) +
                               "_fake_good_libretro" CORE_SUFFIX));

    LibretroHost host;
    ASSERT_TRUE(host.LoadGame(FakeCore("good"), FakeGame(), message)) << message;
    EXPECT_EQ(ReadBytes(victim), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(std::filesystem::is_regular_file(
        std::filesystem::symlink_status(LibretroHostTestAccess::LoadedCorePath(host))));
    EXPECT_NE(LibretroHostTestAccess::LoadedCorePath(host).filename().string().find(pid + "_"),
              std::string::npos);
}

TEST_F(LoadFailures, ZeroGeometryDefaultsTheMaximumSize) {
    LibretroHost host;
    std::string message;
    ASSERT_TRUE(host.LoadGame(FakeCore("zeroav"), FakeGame(), message));
    EXPECT_EQ(host.avInfo.geometry.max_width, 512u);
    EXPECT_EQ(host.avInfo.geometry.max_height, 480u);
    EXPECT_FLOAT_EQ(host.GetDisplayAspect(), kDefaultAspect);
}

TEST_F(LoadFailures, NullDataEnvironmentCallsAreRefusedSafely) {
    LibretroHost host;
    std::string message;
    ASSERT_TRUE(host.LoadGame(FakeCore("nullenv"), FakeGame(), message));
    host.RunFrame();
    EXPECT_EQ(host.frameWidth, kFakeWidth);
}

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
    auto temporaryFiles = [&] {
        std::vector<std::string> names = scratch.TemporaryFiles(kTempCorePrefix);
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> temporaryBefore = temporaryFiles();
    HangGuard guard;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.core + " / " + c.rom);
        LibretroHost host;
        std::string message;
        EXPECT_FALSE(host.LoadGame(c.core, Game(c.rom), message));
        EXPECT_EQ(message, c.message);
        EXPECT_FALSE(host.gameLoaded);
        EXPECT_TRUE(LibretroHostTestAccess::RomData(host).empty());
        EXPECT_EQ(temporaryFiles(), temporaryBefore);
    }
}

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
    if (mount("tmpfs", mounted.c_str(), "tmpfs", MS_NOEXEC, "size=16m") != 0)
        GTEST_SKIP() << "cannot mount a folder without execution here: " << std::strerror(errno);
    struct Unmount {
        std::filesystem::path path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{mounted};
    ExtractEmbeddedCores();  // where the other tests of this process find them
    const char* oldTmpdir = getenv("TMPDIR");
    const std::string savedTmpdir = oldTmpdir != nullptr ? oldTmpdir : "";
    setenv("TMPDIR", mounted.c_str(), 1);

    LibretroHost host;
    std::string message;
    const bool loaded = host.LoadGame(FakeCore("good"), FakeGame(), message);
    std::vector<std::string> left =
        FileNames(mounted / ("tessaramund-" + std::to_string(geteuid())));
    host.Unload();
    setenv("TMPDIR", savedTmpdir.c_str(), 1);
    ASSERT_TRUE(loaded) << message;
    EXPECT_TRUE(left.empty()) << "no copy that could not run: " << testing::PrintToString(left);
    EXPECT_TRUE(std::filesystem::exists(FakeCore("good")));
}

}  // namespace
