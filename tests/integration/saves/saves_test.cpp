#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "host/atomic_file.h"
#include "host/embedded_core_store.h"
#include "host/libretro_host.h"
#include "host/save_paths.h"
#include "host/user_paths.h"
#include "platform/clock.h"
#include "platform/module.h"
#include "tests/fixtures/fake_cores.h"
#include "tests/fixtures/test_roms.h"
#include "tests/support/file_faults.h"
#include "tests/support/libretro_host_test_access.h"
#include "tests/support/test_files.h"

using host::AtomicWriteStep;
using host::kMaxGameDataSize;
using host::kSramAutosaveIntervalNs;
using host::LibretroHost;
using host::SetAtomicWriteFaultHookForTesting;
using host::SetEmbeddedCoresFolder;

namespace {

struct Game {
    const char* name;
    const char* core;
    const char* rom;
    unsigned ramSize;
};
void PrintTo(const Game& game, std::ostream* out) { *out << game.name; }

const Game kNes{"nes", kNesCorePath, kBatteryNesFile, kNesSaveRamSize};
const Game kSnes{"snes", kSnesCorePath, kBatterySfcFile, kSnesSaveRamSize};

std::string Text(const std::filesystem::path& path) { return path.string(); }

std::span<std::uint8_t> SaveRam(LibretroHost& host) {
    auto* data =
        static_cast<std::uint8_t*>(LibretroHostTestAccess::MemoryData(host, RETRO_MEMORY_SAVE_RAM));
    return {data, LibretroHostTestAccess::MemorySize(host, RETRO_MEMORY_SAVE_RAM)};
}

std::vector<std::uint8_t> Copy(std::span<const std::uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

void RunFrames(LibretroHost& host, int frames) {
    for (int i = 0; i < frames; ++i) host.RunFrame();
}

std::uint32_t FirstPixel(const LibretroHost& host) {
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, host.frameBuffer.data(), sizeof pixel);
    return pixel & 0xFFFFFF;
}

class SavesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Kept mapped so that leak reports can still name the cores after a probe released them.
        static const platform::ModuleHandle pinned[] = {platform::OpenModule(kNesCorePath),
                                                        platform::OpenModule(kSnesCorePath)};
        (void)pinned;
        SetEmbeddedCoresFolder({});
        if (const char* old = getenv("XDG_DATA_HOME")) previousDataHome = old;
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        platform::SetClockForTesting(&clock);
        std::filesystem::create_directories(games);
        saves = root / "data" / "Corvinthal" / "Saves";
    }
    void TearDown() override {
        SetAtomicWriteFaultHookForTesting({});
        platform::SetClockForTesting(nullptr);
        if (previousDataHome) {
            setenv("XDG_DATA_HOME", previousDataHome->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }

    std::filesystem::path AddGame(const char* file, const char* folder = TEST_ROM_DIR) {
        auto path = games / file;
        std::filesystem::copy_file(std::filesystem::path(folder) / file, path,
                                   std::filesystem::copy_options::overwrite_existing);
        return path;
    }

    void Load(LibretroHost& host, const char* core, const std::filesystem::path& rom) {
        std::string message;
        ASSERT_TRUE(host.LoadGame(core, Text(rom), message)) << message;
        // Kept mapped so that leak reports can still name the core after the unload.
        platform::OpenModule(LibretroHostTestAccess::LoadedCorePath(host));
    }

    TempFolder root;
    std::filesystem::path games = root / "games";
    std::filesystem::path saves;
    platform::ManualClock clock;
    std::optional<std::string> previousDataHome;
};

class BatterySaveTest : public SavesTest, public ::testing::WithParamInterface<Game> {};

TEST_P(BatterySaveTest, SessionWritesBesideTheGameAndTheNextSessionReadsIt) {
    const Game& game = GetParam();
    const auto rom = AddGame(game.rom);
    const auto srm = games / (std::filesystem::path(game.rom).stem().string() + ".srm");
    LibretroHost host;

    Load(host, game.core, rom);
    ASSERT_EQ(SaveRam(host).size(), game.ramSize);
    RunFrames(host, 10);
    host.Unload();
    EXPECT_FALSE(std::filesystem::exists(srm)) << "an unchanged save RAM writes nothing";
    EXPECT_FALSE(std::filesystem::exists(saves / srm.filename()));

    Load(host, game.core, rom);
    RunFrames(host, 2);
    if (game.core == kSnesCorePath) {
        host.SetPortButtons(0, kJoypadA);  // the game counts while A is held
        RunFrames(host, 5);
        host.SetPortButtons(0, 0);
    } else {
        SaveRam(host)[0] = 3;
    }
    SaveRam(host)[game.ramSize - 1] = 0x5A;
    const auto written = Copy(SaveRam(host));
    host.Unload();
    EXPECT_EQ(ReadBytes(srm), written);
    EXPECT_FALSE(std::filesystem::exists(saves / srm.filename()));
    EXPECT_TRUE(TemporaryFilesIn(root.Path()).empty());

    Load(host, game.core, rom);
    EXPECT_EQ(Copy(SaveRam(host)), written);
    RunFrames(host, kFramesUntilStable + 1);
    const std::uint32_t* colours =
        game.core == kSnesCorePath ? kSnesBatteryColours : kNesBatteryColours;
    EXPECT_TRUE(ColourNear(FirstPixel(host), colours[written[0] & 3], 8))
        << std::hex << FirstPixel(host);
}

TEST_P(BatterySaveTest, StateRestoresRamAndPicture) {
    const Game& game = GetParam();
    const auto rom = AddGame(game.rom);
    LibretroHost host;
    Load(host, game.core, rom);
    const std::uint32_t* colours =
        game.core == kSnesCorePath ? kSnesBatteryColours : kNesBatteryColours;

    SaveRam(host)[0] = 1;
    host.Reset();
    RunFrames(host, kFramesUntilStable + 1);
    ASSERT_TRUE(ColourNear(FirstPixel(host), colours[1], 8));
    std::string message;
    ASSERT_TRUE(host.SaveState(message));
    EXPECT_EQ(message, "State salvo em " + Text(LibretroHostTestAccess::StateBesideRom(host)));
    EXPECT_GT(std::filesystem::file_size(LibretroHostTestAccess::StateBesideRom(host)), 0u);
    EXPECT_TRUE(std::filesystem::exists(LibretroHostTestAccess::SramBesideRom(host)))
        << "a saved state checks the save RAM";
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

INSTANTIATE_TEST_SUITE_P(RealCores, BatterySaveTest, ::testing::Values(kNes, kSnes),
                         [](const auto& info) { return std::string(info.param.name); });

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
    const auto written = Copy(SaveRam(host));
    host.Unload();
    EXPECT_EQ(ReadBytes(saves / "battery.srm"), written);

    Load(host, kNesCorePath, rom);
    EXPECT_EQ(Copy(SaveRam(host)), written);
    ASSERT_TRUE(host.LoadState(message));
    EXPECT_EQ(message, "State carregado de " + Text(saves / "battery.state"));

    std::filesystem::remove_all(games / "battery.srm");
    SaveRam(host)[2] = 4;
    const auto rewritten = Copy(SaveRam(host));
    host.Unload();
    EXPECT_EQ(ReadBytes(games / "battery.srm"), rewritten);
    EXPECT_EQ(ReadBytes(saves / "battery.srm"), written);
    EXPECT_TRUE(TemporaryFilesIn(root.Path()).empty());
}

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
        std::filesystem::remove(beside);
        std::filesystem::remove(inSaves);
        std::filesystem::create_directories(saves);
        if (c.besideSize) {
            WriteBytes(beside, std::vector<std::uint8_t>(c.besideSize, 0xB1));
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

    std::filesystem::remove(srm);
    clock.Advance(kSramAutosaveIntervalNs);
    host.SramAutosaveTick();
    EXPECT_FALSE(std::filesystem::exists(srm)) << "unchanged save RAM was written again";

    SaveRam(host)[0] = 2;
    clock.Advance(kSramAutosaveIntervalNs - 1);
    host.SramAutosaveTick();
    EXPECT_FALSE(std::filesystem::exists(srm));
    clock.Advance(1);
    host.SramAutosaveTick();
    EXPECT_EQ(ReadBytes(srm), Copy(SaveRam(host)));
}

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

TEST_F(SavesTest, UnreadableBatterySaveIsNeverOverwritten) {
    const auto rom = AddGame(kBatteryNesFile);
    const auto srm = games / "battery.srm";
    // Opens, but every read fails (nothing is mapped at offset 0).
    std::filesystem::create_symlink("/proc/self/mem", srm);
    LibretroHost host;
    Load(host, kNesCorePath, rom);
    SaveRam(host)[0] = 5;
    clock.Advance(kSramAutosaveIntervalNs);
    host.SramAutosaveTick();
    std::string message;
    EXPECT_TRUE(host.SaveState(message)) << message;
    host.Unload();
    EXPECT_TRUE(std::filesystem::is_symlink(srm));
    EXPECT_EQ(std::filesystem::read_symlink(srm), "/proc/self/mem");
    EXPECT_FALSE(std::filesystem::exists(saves / "battery.srm"));

    // Once it reads again, the next session saves as usual.
    std::filesystem::remove(srm);
    WriteBytes(srm, std::vector<std::uint8_t>(kNesSaveRamSize, 0x33));
    Load(host, kNesCorePath, rom);
    EXPECT_EQ(SaveRam(host)[0], 0x33);
    SaveRam(host)[0] = 6;
    host.Unload();
    EXPECT_EQ(ReadBytes(srm)[0], 6);
}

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

    WriteBytes(LibretroHostTestAccess::StateBesideRom(host), {});
    EXPECT_FALSE(host.LoadState(message));
    EXPECT_EQ(message, "Nao consegui ler o save state");
    std::filesystem::remove(LibretroHostTestAccess::StateBesideRom(host));
    std::filesystem::create_symlink("/proc/self/mem", LibretroHostTestAccess::StateBesideRom(host));
    EXPECT_FALSE(host.LoadState(message));
    EXPECT_EQ(message, "Nao consegui ler o save state");
    std::filesystem::remove(LibretroHostTestAccess::StateBesideRom(host));

    std::filesystem::create_directories(LibretroHostTestAccess::StateBesideRom(host) / "x");
    std::filesystem::create_directories(LibretroHostTestAccess::StateInSaves(host) / "x");
    EXPECT_FALSE(host.SaveState(message));
    EXPECT_EQ(message, "Nao consegui gravar o save state");
    host.Unload();

    LibretroHost badState;
    Load(badState, TEST_CORE_DIR "/fake_badstate_libretro" CORE_SUFFIX, fake);
    ASSERT_TRUE(badState.SaveState(message)) << message;
    EXPECT_FALSE(badState.LoadState(message));
    EXPECT_EQ(message, "Save state invalido para este jogo/nucleo");
}

TEST_F(SavesTest, AStateThatIsNotARegularFileTooLargeOrShortReadIsNotLoaded) {
    const auto rom = AddGame(kBatteryNesFile);
    LibretroHost host;
    Load(host, kNesCorePath, rom);
    std::string message;
    ASSERT_TRUE(host.SaveState(message)) << message;
    const std::vector<std::uint8_t> state = ReadBytes(LibretroHostTestAccess::StateBesideRom(host));
    const std::filesystem::path path = LibretroHostTestAccess::StateBesideRom(host);

    struct Case {
        const char* what;
        void (*make)(const std::filesystem::path& path, const std::vector<std::uint8_t>& state);
        long long shortReadKeep;  // with a short read when 0 or more
    };
    const Case cases[] = {
        {"fifo", [](const auto& p, const auto&) { MakeFifo(p); }, -2},
        {"link to /dev/zero",
         [](const auto& p, const auto&) { std::filesystem::create_symlink("/dev/zero", p); }, -2},
        {"socket", [](const auto& p, const auto&) { MakeSocketFile(p); }, -2},
        {"larger than the bound",
         [](const auto& p, const auto&) { MakeSparseFile(p, kMaxGameDataSize + 1); }, -2},
        {"shrinks to half", [](const auto& p, const auto& s) { WriteBytes(p, s); },
         static_cast<long long>(state.size() / 2)},
        {"read error", [](const auto& p, const auto& s) { WriteBytes(p, s); }, -1},
    };
    HangGuard guard;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path);
        c.make(path, state);
        std::optional<ScopedShortRead> shortRead;
        if (c.shortReadKeep >= -1) shortRead.emplace(".state", c.shortReadKeep);
        EXPECT_FALSE(host.LoadState(message));
        EXPECT_EQ(message, "Nao consegui ler o save state");
        if (shortRead) {
            EXPECT_EQ(ScopedShortRead::Hits(), 1);
        }
    }
    std::filesystem::remove(path);
    WriteBytes(path, state);
    EXPECT_TRUE(host.LoadState(message)) << message;
}

TEST_F(SavesTest, ABatterySaveThatCannotBeReadWhollyBlocksBatteryWrites) {
    const auto rom = AddGame(kBatteryNesFile);
    const auto srm = games / "battery.srm";
    const std::vector<std::uint8_t> saved(kNesSaveRamSize, 0x44);
    struct Case {
        const char* what;
        void (*make)(const std::filesystem::path& path, const std::vector<std::uint8_t>& saved);
        long long shortReadKeep;  // with a short read when 0 or more
        bool noFreeDescriptor;
    };
    const Case cases[] = {
        {"fifo", [](const auto& p, const auto&) { MakeFifo(p); }, -2, false},
        {"link to /dev/zero",
         [](const auto& p, const auto&) { std::filesystem::create_symlink("/dev/zero", p); }, -2,
         false},
        {"socket", [](const auto& p, const auto&) { MakeSocketFile(p); }, -2, false},
        {"shrinks to half", [](const auto& p, const auto& s) { WriteBytes(p, s); },
         kNesSaveRamSize / 2, false},
        {"no descriptor to open it with", [](const auto& p, const auto& s) { WriteBytes(p, s); },
         -2, true},
    };
    HangGuard guard;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(srm);
        c.make(srm, saved);
        const auto before = std::filesystem::symlink_status(srm).type();
        const auto bytesBefore =
            std::filesystem::is_regular_file(std::filesystem::symlink_status(srm))
                ? ReadBytes(srm)
                : std::vector<std::uint8_t>{};
        LibretroHost host;
        {
            std::optional<ScopedShortRead> shortRead;
            if (c.shortReadKeep >= 0) shortRead.emplace(".srm", c.shortReadKeep);
            Load(host, kNesCorePath, rom);
            if (c.noFreeDescriptor) {
                ScopedNoFreeDescriptor noDescriptor;
                LibretroHostTestAccess::LoadSram(host);
            }
        }
        EXPECT_TRUE(LibretroHostTestAccess::SramBlocked(host));
        SaveRam(host)[0] = 9;
        clock.Advance(kSramAutosaveIntervalNs);
        host.SramAutosaveTick();
        host.Unload();
        EXPECT_EQ(std::filesystem::symlink_status(srm).type(), before);
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(srm))) {
            EXPECT_EQ(ReadBytes(srm),
                      c.shortReadKeep >= 0
                          ? std::vector<std::uint8_t>(bytesBefore.begin(),
                                                      bytesBefore.begin() + c.shortReadKeep)
                          : bytesBefore);
        }
        EXPECT_FALSE(std::filesystem::exists(saves / "battery.srm"));
    }
}

}  // namespace
