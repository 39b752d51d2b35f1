/*
 * Drives LibretroHost::LoadGame through failing and unusual inputs on every system and checks each
 * exact message. It also checks that a failed load leaves no module, no game data and no temporary
 * core copy behind. Further tests cover full-path cores that receive a zip entry as a temporary
 * file, temporary names that are already taken, zero geometry and environment calls with null
 * data. Every test runs in the LoadFailures fixture, whose scratch folders redirect the temporary
 * folder so that leftovers can be listed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/core_discovery.h"
#include "host/libretro_host.h"
#include "platform/files.h"
#include "tests/integration/host/load_failures_fixture.h"
#include "tests/support/file_times.h"
#include "tests/support/libretro_host_test_access.h"
#include "tests/support/test_files.h"

using host::FindCoreForExtension;
using host::kDefaultAspect;
using host::kTempCorePrefix;
using host::kTempRomPrefix;
using host::LibretroHost;

namespace {

// The table shows where each check stops a load. An empty or missing ROM path fails first. A
// folder and ".nes" have no extension, so the message ends in a bare dot. folder.nes has a known
// extension and fails only when it is read. A core without a name leaves two spaces in its
// message.
TEST_F(LoadFailures, EachFailureGivesItsMessageAndLeavesNothingLoaded) {
    struct Case {
        std::string core;
        std::string rom;
        std::string message;
    };
    const std::string nes = kNesCorePath;
    const std::string good = FakeCore("good");
#ifdef _WIN32
    // Held by another program that shares it with nobody.
    WriteBytes(games / "locked.fake", {1, 2, 3});
    // A share mode of 0 makes every other open of the file fail while this handle is held. Unlock
    // closes the handle when the test ends, after all cases have run.
    const HANDLE locked = CreateFileW((games / "locked.fake").c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    struct Unlock {
        HANDLE handle;
        ~Unlock() { CloseHandle(handle); }
    } unlock{locked};
#endif
    const Case cases[] = {
        {nes, Game("missing.nes"), "ROM nao encontrada: " + Game("missing.nes")},
        {nes, "", "ROM nao encontrada: "},
        {nes, Game("folder"), "Nenhum nucleo disponivel roda arquivos ."},
        {nes, Game(".nes"), "Nenhum nucleo disponivel roda arquivos ."},
        {nes, Game("game.xyz"), "Nenhum nucleo disponivel roda arquivos .xyz"},
        {nes, Game("folder.nes"), "Nao consegui ler a ROM"},
#ifdef _WIN32
        {good, Game("locked.fake"), "Nao consegui ler a ROM"},
#endif
        {good, Game("folder.zip"), "Nao consegui ler o .zip"},
        {good, Game("corrupt.zip"), "O arquivo .zip esta corrompido ou nao e um zip"},
        {good, Game("empty.zip"), "O arquivo .zip esta corrompido ou nao e um zip"},
        {good, Game("folders.zip"), "O .zip esta vazio"},
        {good, Game("unmatched.zip"), "Nenhuma ROM compativel dentro do .zip (achei: readme.txt)"},
        {good, Game("damaged.zip"), "Falha ao descompactar o .zip"},
        {good, Game("huge.zip"), "Falha ao descompactar o .zip"},
        {good, Game("blank.zip"), "O nucleo FakeGood nao conseguiu abrir a ROM"},
        {FakeCore("missing"), FakeGame(),
         "fake_missing_libretro" CORE_SUFFIX " nao e um nucleo libretro valido"},
        {FakeCore("api2"), FakeGame(), "Versao da API libretro nao suportada"},
        {FakeCore("refuse"), FakeGame(), "O nucleo FakeRefuse nao conseguiu abrir a ROM"},
        {FakeCore("noname"), FakeGame(), "O nucleo  nao conseguiu abrir a ROM"},
    };
    // Every case uses a fresh host, so no state from one case can hide a failure in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.core + " / " + c.rom);
        LibretroHost host;
        std::string message;
        EXPECT_FALSE(host.LoadGame(c.core, c.rom, message));
        EXPECT_EQ(message, c.message);
        EXPECT_FALSE(host.gameLoaded);
        // Beyond gameLoaded, the host must not stay initialised and must hold no module or ROM
        // bytes after any failure.
        EXPECT_FALSE(LibretroHostTestAccess::Initialised(host));
        EXPECT_EQ(LibretroHostTestAccess::Module(host), nullptr);
        EXPECT_TRUE(LibretroHostTestAccess::RomData(host).empty());
        EXPECT_TRUE(scratch.TemporaryFiles(kTempCorePrefix).empty()) << "the private copy is gone";
    }
}

// Discovery caches a core's extensions together with its write time. The file is then replaced
// with six bytes of junk and given back its old write time. The cache still picks the core, and
// the load fails only when it opens the library, so the message must name the file. The file
// itself must not be deleted.
TEST_F(LoadFailures, CoreThatNoLongerLoadsIsNamedInTheMessage) {
    const std::filesystem::path folder = scratch.root / "cores";
    std::filesystem::create_directories(folder);
    const std::filesystem::path core = folder / "broken_libretro" CORE_SUFFIX;
    std::filesystem::copy_file(FakeCore("good"), core);
    const LastWriteStamp written = ReadLastWriteTime(core);
    ASSERT_FALSE(FindCoreForExtension(core, "fake", nullptr).empty());
    // Damaged after discovery cached its extensions; the cache still vouches for the same time.
    WriteBytes(folder / "broken", {'b', 'r', 'o', 'k', 'e', 'n'});
    // The rename swaps the damaged bytes into place in one step.
    std::filesystem::rename(folder / "broken", core);
    WriteLastWriteTime(core, written);

    LibretroHost host;
    std::string message;
    EXPECT_FALSE(host.LoadGame(core.string(), FakeGame(), message));
    EXPECT_EQ(message, "Nao consegui abrir o nucleo broken_libretro" CORE_SUFFIX);
    EXPECT_TRUE(scratch.TemporaryFiles(kTempCorePrefix).empty());
    EXPECT_TRUE(std::filesystem::exists(core));
}

// The zip entry "roms/Game.FAKE" must match despite its folder and its uppercase extension. The
// temporary ROM must go into the redirected temporary folder with kTempRomPrefix and the extension
// ".fake". The core receives this file's path, while RomData still holds the entry's bytes.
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
    // Unload removes the temporary ROM and clears its path.
    host.Unload();
    EXPECT_FALSE(std::filesystem::exists(tempRom));
    EXPECT_TRUE(LibretroHostTestAccess::TempRomPath(host).empty());

    // blank.zip's entry is empty. A full-path core still gets a file for it, zero bytes long,
    // while the good core fails on the same zip in the table above.
    ASSERT_TRUE(host.LoadGame(FakeCore("fullpath"), Game("blank.zip"), message)) << message;
    EXPECT_EQ(std::filesystem::file_size(LibretroHostTestAccess::TempRomPath(host)), 0u);

    // Called while a game is still loaded, this load must succeed. A plain game file goes to a
    // full-path core as it is, with no bytes read and no temporary copy.
    ASSERT_TRUE(host.LoadGame(FakeCore("fullpath"), FakeGame(), message));
    EXPECT_TRUE(LibretroHostTestAccess::RomData(host).empty())
        << "the core opens a plain game file itself";
    EXPECT_TRUE(LibretroHostTestAccess::TempRomPath(host).empty());
}

// The probe load shows the number the next copy will take. If the probe's copy is
// <prefix>42_7_fake_good_libretro, substr skips the prefix, "42" and "_", and stoi stops at the
// next "_", giving 7.
TEST_F(LoadFailures, TemporaryNamesAreNeverOpenedThroughAnExistingFileOrLink) {
    // Occupy names this process could take next: a file of someone else's and, where links are
    // plain to make, a link to a file of the user's.
    const std::filesystem::path victim = scratch.root / "victim";
    const std::vector<std::uint8_t> keep = {'k', 'e', 'e', 'p'};
    const std::vector<std::uint8_t> other = {'o', 't', 'h', 'e', 'r'};
    WriteBytes(victim, keep);
    LibretroHost probe;
    std::string message;
    ASSERT_TRUE(probe.LoadGame(FakeCore("good"), FakeGame(), message));
    const std::string copyName = LibretroHostTestAccess::LoadedCorePath(probe).filename().string();
    probe.Unload();
    const std::string pid = std::to_string(platform::ProcessId());
    const int next =
        std::stoi(copyName.substr(std::string(kTempCorePrefix).size() + pid.size() + 1));
    auto copyNumbered = [&](int number) {
        return scratch.Temporary() / (std::string(kTempCorePrefix) + pid + "_" +
                                      std::to_string(number) + "_fake_good_libretro" CORE_SUFFIX);
    };
    // The next number is taken by someone else's file, and the one after it by a link to the
    // user's file. The host must write through neither of them.
    WriteBytes(copyNumbered(next + 1), other);
#ifndef _WIN32
    std::filesystem::create_symlink(victim, copyNumbered(next + 2));
#endif

    LibretroHost host;
    ASSERT_TRUE(host.LoadGame(FakeCore("good"), FakeGame(), message)) << message;
    EXPECT_EQ(ReadBytes(victim), keep);
    EXPECT_EQ(ReadBytes(copyNumbered(next + 1)), other);
    const std::filesystem::path copy = LibretroHostTestAccess::LoadedCorePath(host);
    // symlink_status does not follow links, so this shows that the copy is a plain file and not
    // the planted link.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(copy)));
    EXPECT_NE(copy, copyNumbered(next + 1));
    EXPECT_NE(copy.filename().string().find(pid + "_"), std::string::npos);
}

// The zeroav core reports zero geometry. The host must fill in a maximum size of 512 by 480 and
// fall back to kDefaultAspect.
TEST_F(LoadFailures, ZeroGeometryDefaultsTheMaximumSize) {
    LibretroHost host;
    std::string message;
    ASSERT_TRUE(host.LoadGame(FakeCore("zeroav"), FakeGame(), message));
    EXPECT_EQ(host.avInfo.geometry.max_width, 512u);
    EXPECT_EQ(host.avInfo.geometry.max_height, 480u);
    EXPECT_FLOAT_EQ(host.GetDisplayAspect(), kDefaultAspect);
}

// The nullenv core sends environment calls with null data. The host must refuse them and still run
// a frame at kFakeWidth.
TEST_F(LoadFailures, NullDataEnvironmentCallsAreRefusedSafely) {
    LibretroHost host;
    std::string message;
    ASSERT_TRUE(host.LoadGame(FakeCore("nullenv"), FakeGame(), message));
    host.RunFrame();
    EXPECT_EQ(host.frameWidth, kFakeWidth);
}

}  // namespace
