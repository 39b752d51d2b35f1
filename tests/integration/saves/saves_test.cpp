/*
 * Integration tests of how LibretroHost keeps a game's battery save RAM (.srm) and save states: it
 * writes them beside the game file, falls back to the saves folder when that write fails, and
 * reads them back on the next load. They also cover the timed autosave check, driven by the
 * fixture's clock, and show an old save surviving a failed atomic write. The SavesTest fixture
 * supplies the games, saves and root folders, the clock and helpers such as Load, SaveRam, Copy
 * and RunFrames. Parameterised suites repeat the checks for the NES and SNES cores, and for two
 * spellings of a non-ASCII path. Most tests end by checking that no temporary files remain under
 * the root.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "host/atomic_file.h"
#include "host/libretro_host.h"
#include "host/save_paths.h"
#include "tests/fixtures/fake_cores.h"
#include "tests/fixtures/test_roms.h"
#include "tests/integration/saves/saves_fixture.h"
#include "tests/support/libretro_host_test_access.h"
#include "tests/support/test_files.h"
#include "tests/unit/host/test_zip.h"

using host::AtomicWriteStep;
using host::kSramAutosaveIntervalNs;
using host::LibretroHost;
using host::SetAtomicWriteFaultHookForTesting;

namespace {

// Runs each test once per real core; the Game parameter supplies the core path, the ROM file name,
// a display name and the size of that core's save RAM.
class BatterySaveTest : public SavesTest, public ::testing::WithParamInterface<Game> {};

TEST_P(BatterySaveTest, SessionWritesBesideTheGameAndTheNextSessionReadsIt) {
    const Game& game = GetParam();
    const auto rom = AddGame(game.rom);
    // The save is expected beside the ROM under the ROM's stem, so a ROM whose stem is battery
    // gives games/battery.srm, the name the NES-only tests below use directly.
    const auto srm = games / (std::filesystem::path(game.rom).stem().string() + ".srm");
    LibretroHost host;

    // The first session leaves save RAM as the core made it, so unloading must create no file in
    // either place.
    Load(host, game.core, rom);
    ASSERT_EQ(SaveRam(host).size(), game.ramSize);
    RunFrames(host, 10);
    host.Unload();
    EXPECT_FALSE(std::filesystem::exists(srm)) << "an unchanged save RAM writes nothing";
    EXPECT_FALSE(std::filesystem::exists(saves / srm.filename()));

    Load(host, game.core, rom);
    RunFrames(host, 2);
    // On SNES the game changes its own RAM from held input, so the core itself writes save RAM; on
    // NES byte 0 is poked directly.
    if (game.core == kSnesCorePath) {
        host.SetPortButtons(0, kJoypadA);  // the game counts while A is held
        RunFrames(host, 5);
        host.SetPortButtons(0, 0);
    } else {
        SaveRam(host)[0] = 3;
    }
    // Setting the last byte means a save cut short of ramSize bytes would not equal `written`.
    SaveRam(host)[game.ramSize - 1] = 0x5A;
    const auto written = Copy(SaveRam(host));
    host.Unload();
    EXPECT_EQ(ReadBytes(srm), written);
    EXPECT_FALSE(std::filesystem::exists(saves / srm.filename()));
    // The atomic write must leave no temporary file anywhere under the root.
    EXPECT_TRUE(TemporaryFilesIn(root.Path()).empty());

    // In the third session the RAM must come back byte for byte, and after settling the picture
    // shows the colour the game picks from the low two bits of byte 0; written[0] == 3 selects
    // colours[3], within a tolerance of 8.
    Load(host, game.core, rom);
    EXPECT_EQ(Copy(SaveRam(host)), written);
    RunFrames(host, kFramesUntilStable + 1);
    const std::uint32_t* colours =
        game.core == kSnesCorePath ? kSnesBatteryColours : kNesBatteryColours;
    EXPECT_TRUE(ColourNear(FirstPixel(host), colours[written[0] & 3], 8))
        << std::hex << FirstPixel(host);
}

// Saves a state while byte 0 is 1, switches to 2, then loads; RAM and the next frame must match
// what was captured one frame after saving.
TEST_P(BatterySaveTest, StateRestoresRamAndPicture) {
    const Game& game = GetParam();
    const auto rom = AddGame(game.rom);
    LibretroHost host;
    Load(host, game.core, rom);
    const std::uint32_t* colours =
        game.core == kSnesCorePath ? kSnesBatteryColours : kNesBatteryColours;

    SaveRam(host)[0] = 1;
    // The reset and settling frames let the picture reflect the poked byte, which the colours[1]
    // assert checks before any state is saved.
    host.Reset();
    RunFrames(host, kFramesUntilStable + 1);
    ASSERT_TRUE(ColourNear(FirstPixel(host), colours[1], 8));
    std::string message;
    ASSERT_TRUE(host.SaveState(message));
    EXPECT_EQ(message, "State salvo em " + Text(LibretroHostTestAccess::StateBesideRom(host)));
    EXPECT_GT(std::filesystem::file_size(LibretroHostTestAccess::StateBesideRom(host)), 0u);
    // Saving a state also brings the .srm beside the ROM up to date.
    EXPECT_TRUE(std::filesystem::exists(LibretroHostTestAccess::SramBesideRom(host)))
        << "a saved state checks the save RAM";
    // One frame after the save is the reference: loading and running one frame must reproduce this
    // frame buffer and RAM exactly.
    host.RunFrame();
    const auto frameAfterSave = host.frameBuffer;
    const auto ramAfterSave = Copy(SaveRam(host));

    SaveRam(host)[0] = 2;
    host.Reset();
    RunFrames(host, kFramesUntilStable + 1);
    ASSERT_TRUE(ColourNear(FirstPixel(host), colours[2], 8));

    ASSERT_TRUE(host.LoadState(message));
    EXPECT_EQ(message, "State carregado de " + Text(LibretroHostTestAccess::StateBesideRom(host)));
    host.RunFrame();
    EXPECT_EQ(Copy(SaveRam(host)), ramAfterSave);
    EXPECT_TRUE(host.frameBuffer == frameAfterSave);
    EXPECT_TRUE(TemporaryFilesIn(root.Path()).empty());
}

// The generator names each instance after its Game, giving
// RealCores/BatterySaveTest.<test>/<name>.
INSTANTIATE_TEST_SUITE_P(RealCores, BatterySaveTest, ::testing::Values(kNes, kSnes),
                         [](const auto& info) { return std::string(info.param.name); });

// How the host names a game in a folder beyond ASCII: in UTF-8, or in the code page of the
// narrow file functions (Windows' ANSI code page; on Linux, Latin-1 bytes as they are).
enum class Spelling { Utf8, CodePage };
// gtest uses this overload to print the parameter in failure messages.
void PrintTo(Spelling spelling, std::ostream* out) {
    *out << (spelling == Spelling::Utf8 ? "UTF-8" : "code page");
}

struct NonAsciiGame {
    std::filesystem::path folder;
    std::filesystem::path stem;
};

// The UTF-8 pair carries characters no single-byte page holds; the code-page pair is built from
// wide text on Windows and from raw single bytes elsewhere, so on Linux that path is not valid
// UTF-8.
NonAsciiGame NamesFor(Spelling spelling) {
    if (spelling == Spelling::Utf8)
        return {u8"Jogos a\u00E7\u00E3o \u2603", u8"Aventura \u00E7\u00E3o"};
#ifdef _WIN32
    return {L"Jogos a\u00E7\u00E3o", L"Cora\u00E7\u00E3o"};
#else
    return {std::string("Jogos a\xE7\xE3o"), std::string("Cora\xE7\xE3o")};
#endif
}

// The text a host passes for `path`; none when the code page cannot spell it.
std::optional<std::string> HostText(const std::filesystem::path& path, Spelling spelling) {
    // On Windows the first conversion only measures the length and sets `lossy` when a character
    // has no exact form in the ANSI page, since WC_NO_BEST_FIT_CHARS forbids substitutes; the
    // second call then fills the buffer.
    if (spelling == Spelling::Utf8) return Text(path);
#ifdef _WIN32
    const std::wstring wide = path.wstring();
    BOOL lossy = FALSE;
    const int length =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(),
                            static_cast<int>(wide.size()), nullptr, 0, nullptr, &lossy);
    // A zero length or any lost character yields nullopt, which makes the test skip instead of
    // loading a wrong name.
    if (length <= 0 || lossy) return std::nullopt;
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), static_cast<int>(wide.size()),
                        narrow.data(), length, nullptr, nullptr);
    return narrow;
#else
    return path.native();
#endif
}

// The path is taken by value, so replace_extension changes only the copy; battery.zip with ".srm"
// gives battery.srm.
std::filesystem::path WithExtension(std::filesystem::path path, const char* extension) {
    return path.replace_extension(extension);
}

class NonAsciiFolderTest : public SavesTest,
                           public ::testing::WithParamInterface<std::tuple<Game, Spelling>> {};

// The ROM is stored in a zip beside a readme, inside a non-ASCII folder. The host is loaded with
// the spelled text, and the save and state are expected beside the archive, named after it rather
// than after the ROM inside.
TEST_P(NonAsciiFolderTest, ZipGameBatterySaveAndStateLiveBesideTheArchive) {
    const auto& [game, spelling] = GetParam();
    const NonAsciiGame names = NamesFor(spelling);
    const std::filesystem::path folder = games / names.folder;
    std::filesystem::create_directories(folder);
    std::filesystem::path zip = folder / names.stem;
    zip += ".zip";
    const std::vector<std::uint8_t> rom = ReadBytes(std::filesystem::path(TEST_ROM_DIR) / game.rom);
    ASSERT_TRUE(
        WriteTestZip(zip, {{"readme.txt", "x"}, {game.rom, std::string(rom.begin(), rom.end())}}));
    const std::optional<std::string> text = HostText(zip, spelling);
    // Skips before anything is loaded when the code page cannot express the path.
    if (!text) GTEST_SKIP() << "the ANSI code page cannot spell the folder's name";
    const std::filesystem::path srm = WithExtension(zip, ".srm");
    const std::filesystem::path state = WithExtension(zip, ".state");

    LibretroHost host;
    ASSERT_NO_FATAL_FAILURE(LoadText(host, game.core, *text));
    // The host reports the game as the ROM's name inside the archive's folder.
    EXPECT_EQ(LibretroHostTestAccess::GamePath(host), Text(folder / game.rom));
    RunFrames(host, 2);
    SaveRam(host)[0] = 1;
    SaveRam(host)[game.ramSize - 1] = 0x5A;
    std::string message;
    ASSERT_TRUE(host.SaveState(message));
    EXPECT_EQ(message, "State salvo em " + Text(state));
    const auto written = Copy(SaveRam(host));
    host.Unload();
    EXPECT_EQ(ReadBytes(srm), written);
    // The folder must hold exactly the archive, its .srm and its .state, so nothing is extracted
    // or written there; the names are sorted before comparing.
    std::vector<std::string> expected = {zip.filename().string(), srm.filename().string(),
                                         state.filename().string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FileNames(folder), expected);
    EXPECT_FALSE(std::filesystem::exists(saves / srm.filename()));

    ASSERT_NO_FATAL_FAILURE(LoadText(host, game.core, *text));
    EXPECT_EQ(Copy(SaveRam(host)), written);
    SaveRam(host)[0] = 2;
    ASSERT_TRUE(host.LoadState(message));
    EXPECT_EQ(message, "State carregado de " + Text(state));
    // Loading the state undoes the 2 written just before it, restoring the 1 saved with the state.
    EXPECT_EQ(SaveRam(host)[0], 1) << "the state brings back the save RAM it was saved with";
    host.Unload();
    EXPECT_TRUE(TemporaryFilesIn(root.Path()).empty());
}

// Combine gives four instances, one per core and spelling, named such as <name>_Utf8 or
// <name>_CodePage.
INSTANTIATE_TEST_SUITE_P(RealCores, NonAsciiFolderTest,
                         ::testing::Combine(::testing::Values(kNes, kSnes),
                                            ::testing::Values(Spelling::Utf8, Spelling::CodePage)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Spelling::Utf8 ? "_Utf8"
                                                                               : "_CodePage");
                         });

// Folders named battery.srm and battery.state, each holding a child so it is not empty, block both
// files beside the game, so both must land in the saves folder. Once the blocking folder is
// removed, the next unload writes beside the game again and leaves the saves copy untouched.
TEST_F(SavesTest, UnwritableGameFolderFallsBackToTheSavesFolderAndBesideIsTriedAgain) {
    const auto rom = AddGame(kBatteryNesFile);
    // Folders where the files beside the game would go: nothing can be written there.
    std::filesystem::create_directories(games / "battery.srm" / "x");
    std::filesystem::create_directories(games / "battery.state" / "x");
    LibretroHost host;
    Load(host, kNesCorePath, rom);
    SaveRam(host)[0] = 7;
    std::string message;
    ASSERT_TRUE(host.SaveState(message));
    EXPECT_EQ(message, "State salvo em " + Text(saves / "battery.state"));
    SaveRam(host)[1] = 9;
    // The copy is taken after the state save, so `written` includes the byte set after it;
    // unloading must still write it.
    const auto written = Copy(SaveRam(host));
    host.Unload();
    EXPECT_EQ(ReadBytes(saves / "battery.srm"), written);

    Load(host, kNesCorePath, rom);
    EXPECT_EQ(Copy(SaveRam(host)), written);
    ASSERT_TRUE(host.LoadState(message));
    EXPECT_EQ(message, "State carregado de " + Text(saves / "battery.state"));

    // Only the .srm blocker is removed; the state path beside the game stays blocked.
    std::filesystem::remove_all(games / "battery.srm");
    SaveRam(host)[2] = 4;
    const auto rewritten = Copy(SaveRam(host));
    host.Unload();
    EXPECT_EQ(ReadBytes(games / "battery.srm"), rewritten);
    EXPECT_EQ(ReadBytes(saves / "battery.srm"), written);
    EXPECT_TRUE(TemporaryFilesIn(root.Path()).empty());
}

// Each case places copies with set sizes and ages and checks which one fills save RAM. For
// example, "short file" puts 100 bytes of 0xB1 beside the game, so the first 100 bytes are 0xB1
// and the rest keep kNesFreshSaveByte. With equal times the copy beside the game wins; the saves
// copy wins only when it is newer.
TEST_F(SavesTest, ReadsTheChosenCopyUpToTheSaveRamSize) {
    const auto rom = AddGame(kBatteryNesFile);
    const auto beside = games / "battery.srm";
    const auto inSaves = saves / "battery.srm";
    const auto now = std::filesystem::file_time_type::clock::now();
    struct Case {
        const char* name;
        std::size_t besideSize;  // 0: absent
        std::size_t savesSize;
        bool savesNewer;
        std::uint8_t expectedFirst;
        std::size_t expectedFilled;  // bytes taken from the file; the rest stays fresh
    };
    for (const Case& c :
         {Case{"short file", 100, 0, false, 0xB1, 100},
          Case{"long file", std::size_t{2} * kNesSaveRamSize, 0, false, 0xB1, kNesSaveRamSize},
          Case{"equal times", kNesSaveRamSize, kNesSaveRamSize, false, 0xB1, kNesSaveRamSize},
          Case{"saves newer", kNesSaveRamSize, kNesSaveRamSize, true, 0x5A, kNesSaveRamSize},
          Case{"only saves", 0, 300, true, 0x5A, 300}}) {
        SCOPED_TRACE(c.name);
        // Each case starts with neither copy present.
        std::filesystem::remove(beside);
        std::filesystem::remove(inSaves);
        std::filesystem::create_directories(saves);
        if (c.besideSize) {
            WriteBytes(beside, std::vector<std::uint8_t>(c.besideSize, 0xB1));
            // Both copies are aged by 10 s, and savesNewer ages the saves copy by only 5 s, making
            // it the newer one.
            std::filesystem::last_write_time(beside, now - std::chrono::seconds(10));
        }
        if (c.savesSize) {
            WriteBytes(inSaves, std::vector<std::uint8_t>(c.savesSize, 0x5A));
            std::filesystem::last_write_time(inSaves,
                                             now - std::chrono::seconds(c.savesNewer ? 5 : 10));
        }
        LibretroHost host;
        Load(host, kNesCorePath, rom);
        std::vector<std::uint8_t> expected(kNesSaveRamSize, kNesFreshSaveByte);
        std::fill_n(expected.begin(), c.expectedFilled, c.expectedFirst);
        EXPECT_EQ(Copy(SaveRam(host)), expected);

        // The next write goes beside the game, whichever copy was read.
        SaveRam(host)[0] = 0x77;
        const auto written = Copy(SaveRam(host));
        host.Unload();
        EXPECT_EQ(ReadBytes(beside), written);
    }
}

// The fixture's clock moves without frames being run. A tick one nanosecond short of the interval
// writes nothing, and the tick at the full interval writes.
TEST_F(SavesTest, AutosaveChecksEveryThirtySecondsAndWritesOnlyChanges) {
    const auto rom = AddGame(kBatteryNesFile);
    const auto srm = games / "battery.srm";
    LibretroHost host;
    Load(host, kNesCorePath, rom);
    RunFrames(host, 2);

    // No frames run between the ticks below, as while paused.
    SaveRam(host)[0] = 1;
    clock.Advance(kSramAutosaveIntervalNs - 1);
    host.SramAutosaveTick();
    EXPECT_FALSE(std::filesystem::exists(srm));
    clock.Advance(1);
    host.SramAutosaveTick();
    EXPECT_EQ(ReadBytes(srm), Copy(SaveRam(host)));

    // The file is deleted so that a write by the next check would be visible.
    std::filesystem::remove(srm);
    clock.Advance(kSramAutosaveIntervalNs);
    host.SramAutosaveTick();
    EXPECT_FALSE(std::filesystem::exists(srm)) << "unchanged save RAM was written again";

    SaveRam(host)[0] = 2;
    // The interval counts from the previous check, not from the last write: at interval minus 1
    // after the tick above nothing is written, and one more nanosecond writes.
    clock.Advance(kSramAutosaveIntervalNs - 1);
    host.SramAutosaveTick();
    EXPECT_FALSE(std::filesystem::exists(srm));
    clock.Advance(1);
    host.SramAutosaveTick();
    EXPECT_EQ(ReadBytes(srm), Copy(SaveRam(host)));
}

// For each failing step, the old file of 0x11 bytes must survive, no copy may appear in the saves
// folder and no temporary file may be left. After the hook is cleared, the next check writes,
// because the change still counts as unsaved.
TEST_F(SavesTest, FailedWriteKeepsTheOldSaveAndIsRetriedAtTheNextCheck) {
    const auto rom = AddGame(kBatteryNesFile);
    const auto srm = games / "battery.srm";
    for (AtomicWriteStep failing : {AtomicWriteStep::Write, AtomicWriteStep::Rename}) {
        SCOPED_TRACE(static_cast<int>(failing));
        std::vector<std::uint8_t> old(kNesSaveRamSize, 0x11);
        WriteBytes(srm, old);
        LibretroHost host;
        Load(host, kNesCorePath, rom);
        SaveRam(host)[0] = 0x22;
        SetAtomicWriteFaultHookForTesting(
            [failing](AtomicWriteStep step, const std::filesystem::path&) {
                return step != failing;
            });
        clock.Advance(kSramAutosaveIntervalNs);
        host.SramAutosaveTick();
        EXPECT_EQ(ReadBytes(srm), old);
        EXPECT_FALSE(std::filesystem::exists(saves / "battery.srm"));
        EXPECT_TRUE(TemporaryFilesIn(root.Path()).empty());

        SetAtomicWriteFaultHookForTesting({});
        clock.Advance(kSramAutosaveIntervalNs);
        host.SramAutosaveTick();
        EXPECT_EQ(ReadBytes(srm), Copy(SaveRam(host)));
        host.Unload();
    }
}

// Two hosts load one ROM. `second` ticks before `first`, so the file ends with firstRam, and the
// write does not change second's RAM. Unloading `first` and then `second` leaves second's final
// RAM as the last write.
TEST_F(SavesTest, TwoInstancesOfOneGameKeepTheirOwnRamAndTheLastWriteWins) {
    const auto rom = AddGame(kBatteryNesFile);
    const auto srm = games / "battery.srm";
    LibretroHost first;
    LibretroHost second;
    Load(first, kNesCorePath, rom);
    Load(second, kNesCorePath, rom);
    SaveRam(first)[0] = 1;
    SaveRam(second)[0] = 2;
    RunFrames(first, 2);
    RunFrames(second, 2);
    const auto firstRam = Copy(SaveRam(first));
    const auto secondRam = Copy(SaveRam(second));
    ASSERT_NE(firstRam, secondRam);

    clock.Advance(kSramAutosaveIntervalNs);
    second.SramAutosaveTick();
    first.SramAutosaveTick();
    EXPECT_EQ(ReadBytes(srm), firstRam);
    EXPECT_EQ(Copy(SaveRam(second)), secondRam);
    SaveRam(second)[3] = 8;
    const auto secondFinal = Copy(SaveRam(second));
    first.Unload();
    second.Unload();
    EXPECT_EQ(ReadBytes(srm), secondFinal);
    EXPECT_TRUE(TemporaryFilesIn(root.Path()).empty());
}

// Walks each failure path: a host with no core, a fake core without state support, no state yet,
// an empty state file, both state destinations blocked by folders, and a core that rejects its own
// states.
TEST_F(SavesTest, EveryStateFailureHasItsMessage) {
    const auto rom = AddGame(kBatteryNesFile);
    const auto fake = AddGame(kFakeGameFile, TEST_CORE_DIR);
    const std::string noSupport = "Este nucleo nao suporta save state";
    std::string message;

    LibretroHost empty;
    EXPECT_FALSE(empty.SaveState(message));
    EXPECT_EQ(message, noSupport);
    EXPECT_FALSE(empty.LoadState(message));
    EXPECT_EQ(message, noSupport);

    LibretroHost noSerial;
    Load(noSerial, TEST_CORE_DIR "/fake_noserial_libretro" CORE_SUFFIX, fake);
    EXPECT_FALSE(noSerial.SaveState(message));
    EXPECT_EQ(message, noSupport);
    EXPECT_FALSE(noSerial.LoadState(message));
    EXPECT_EQ(message, noSupport);
    noSerial.Unload();

    LibretroHost host;
    Load(host, kNesCorePath, rom);
    EXPECT_FALSE(host.LoadState(message));
    EXPECT_EQ(message, "Nenhum save state para este jogo ainda");

    // A zero-length state file exists, but it cannot be read as a state.
    WriteBytes(LibretroHostTestAccess::StateBesideRom(host), {});
    EXPECT_FALSE(host.LoadState(message));
    EXPECT_EQ(message, "Nao consegui ler o save state");
    std::filesystem::remove(LibretroHostTestAccess::StateBesideRom(host));

    // Folders with a child at both state paths block the file beside the ROM and the fallback in
    // saves, so the save fails outright.
    std::filesystem::create_directories(LibretroHostTestAccess::StateBesideRom(host) / "x");
    std::filesystem::create_directories(LibretroHostTestAccess::StateInSaves(host) / "x");
    EXPECT_FALSE(host.SaveState(message));
    EXPECT_EQ(message, "Nao consegui gravar o save state");
    host.Unload();

    LibretroHost badState;
    // This fake core saves a state successfully, but loading that state fails.
    Load(badState, TEST_CORE_DIR "/fake_badstate_libretro" CORE_SUFFIX, fake);
    ASSERT_TRUE(badState.SaveState(message)) << message;
    EXPECT_FALSE(badState.LoadState(message));
    EXPECT_EQ(message, "Save state invalido para este jogo/nucleo");
}

}  // namespace
