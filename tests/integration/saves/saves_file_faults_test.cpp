// Battery saves and states that open but do not read: FIFOs, sockets, /proc and device files,
// short reads (seen through /proc/self/fd) and a process without a free descriptor.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/libretro_host.h"
#include "host/save_paths.h"
#include "host/user_paths.h"
#include "tests/fixtures/test_roms.h"
#include "tests/integration/saves/saves_fixture.h"
#include "tests/support/file_faults.h"
#include "tests/support/libretro_host_test_access.h"
#include "tests/support/test_files.h"

using host::kMaxGameDataSize;
using host::kSramAutosaveIntervalNs;
using host::LibretroHost;

namespace {

TEST_F(SavesTest, AStateThatOpensButDoesNotReadIsNotLoaded) {
    const auto rom = AddGame(kBatteryNesFile);
    LibretroHost host;
    Load(host, kNesCorePath, rom);
    // Opens, but every read fails (nothing is mapped at offset 0).
    std::filesystem::create_symlink("/proc/self/mem", LibretroHostTestAccess::StateBesideRom(host));
    std::string message;
    // Opening succeeds, so only the failed read can make LoadState return false with this message.
    EXPECT_FALSE(host.LoadState(message));
    EXPECT_EQ(message, "Nao consegui ler o save state");
}

TEST_F(SavesTest, UnreadableBatterySaveIsNeverOverwritten) {
    const auto rom = AddGame(kBatteryNesFile);
    // The battery save beside the ROM is made unreadable before the game loads.
    const auto srm = games / "battery.srm";
    // Opens, but every read fails (nothing is mapped at offset 0).
    std::filesystem::create_symlink("/proc/self/mem", srm);
    LibretroHost host;
    Load(host, kNesCorePath, rom);
    SaveRam(host)[0] = 5;
    // Advancing the clock by one autosave interval makes the tick below due, with changed save RAM
    // to write.
    clock.Advance(kSramAutosaveIntervalNs);
    host.SramAutosaveTick();
    std::string message;
    // A save state still succeeds; only the battery save is held back.
    EXPECT_TRUE(host.SaveState(message)) << message;
    host.Unload();
    // After the autosave and the unload, the link and its target are unchanged.
    EXPECT_TRUE(std::filesystem::is_symlink(srm));
    EXPECT_EQ(std::filesystem::read_symlink(srm), "/proc/self/mem");
    // No battery save went to the saves folder instead.
    EXPECT_FALSE(std::filesystem::exists(saves / "battery.srm"));

    // Once it reads again, the next session saves as usual.
    std::filesystem::remove(srm);
    // A readable file of 0x33 bytes replaces the link. Loading reads it, and unloading writes the
    // changed byte back beside the ROM.
    WriteBytes(srm, std::vector<std::uint8_t>(kNesSaveRamSize, 0x33));
    Load(host, kNesCorePath, rom);
    EXPECT_EQ(SaveRam(host)[0], 0x33);
    SaveRam(host)[0] = 6;
    host.Unload();
    EXPECT_EQ(ReadBytes(srm)[0], 6);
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
    // A shortReadKeep of −2 sets no fault, −1 makes the read fail, and 0 or more shortens the read
    // to that many bytes. The last two cases write a good copy of the state and fault only the
    // read.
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
            // The fault must be hit exactly once, so the load failed in the faulted read and not
            // elsewhere.
            EXPECT_EQ(ScopedShortRead::Hits(), 1);
        }
    }
    std::filesystem::remove(path);
    // A good copy loads afterwards, so the failures left the host able to load states.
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
        // symlink_status does not follow links, so the kind of the entry itself is recorded for
        // the check after the session.
        const auto before = std::filesystem::symlink_status(srm).type();
        const auto bytesBefore =
            std::filesystem::is_regular_file(std::filesystem::symlink_status(srm))
                ? ReadBytes(srm)
                : std::vector<std::uint8_t>{};
        LibretroHost host;
        {
            // The faults last only through the load. The autosave and unload after the block run
            // without them, and the save must still stay blocked.
            std::optional<ScopedShortRead> shortRead;
            if (c.shortReadKeep >= 0) shortRead.emplace(".srm", c.shortReadKeep);
            Load(host, kNesCorePath, rom);
            if (c.noFreeDescriptor) {
                ScopedNoFreeDescriptor noDescriptor;
                // Reads the battery save again while no descriptor is free, so opening it fails.
                LibretroHostTestAccess::LoadSram(host);
            }
        }
        EXPECT_TRUE(LibretroHostTestAccess::SramBlocked(host));
        SaveRam(host)[0] = 9;
        clock.Advance(kSramAutosaveIntervalNs);
        host.SramAutosaveTick();
        host.Unload();
        EXPECT_EQ(std::filesystem::symlink_status(srm).type(), before);
        // A regular file must keep what it held when read. In the half case that is its first
        // kNesSaveRamSize / 2 bytes, never the changed save RAM.
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(srm))) {
            EXPECT_EQ(ReadBytes(srm),
                      c.shortReadKeep >= 0
                          ? std::vector<std::uint8_t>(bytesBefore.begin(),
                                                      bytesBefore.begin() + c.shortReadKeep)
                          : bytesBefore);
        }
        // No battery save is written to the saves folder either.
        EXPECT_FALSE(std::filesystem::exists(saves / "battery.srm"));
    }
}

}  // namespace
