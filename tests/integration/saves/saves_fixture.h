// The real cores playing the battery ROMs in a folder of the test's own, with the saves folder
// under it; shared by the save tests of both systems and the Linux file-fault tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/atomic_file.h"
#include "host/embedded_core_store.h"
#include "host/libretro_host.h"
#include "platform/clock.h"
#include "platform/module.h"
#include "tests/fixtures/test_roms.h"
#include "tests/support/libretro_host_test_access.h"
#include "tests/support/test_files.h"

struct Game {
    const char* name;
    const char* core;
    const char* rom;
    unsigned ramSize;
};
inline void PrintTo(const Game& game, std::ostream* out) { *out << game.name; }

inline const Game kNes{"nes", kNesCorePath, kBatteryNesFile, kNesSaveRamSize};
inline const Game kSnes{"snes", kSnesCorePath, kBatterySfcFile, kSnesSaveRamSize};

// A path as the host passes it: UTF-8 on both systems.
inline std::string Text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline std::span<std::uint8_t> SaveRam(host::LibretroHost& host) {
    auto* data =
        static_cast<std::uint8_t*>(LibretroHostTestAccess::MemoryData(host, RETRO_MEMORY_SAVE_RAM));
    return {data, LibretroHostTestAccess::MemorySize(host, RETRO_MEMORY_SAVE_RAM)};
}

inline std::vector<std::uint8_t> Copy(std::span<const std::uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

inline void RunFrames(host::LibretroHost& host, int frames) {
    for (int i = 0; i < frames; ++i) host.RunFrame();
}

inline std::uint32_t FirstPixel(const host::LibretroHost& host) {
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, host.frameBuffer.data(), sizeof pixel);
    return pixel & 0xFFFFFF;
}

// Keeps a module mapped, so that Linux's leak reports can still name a core after the host
// released it. Not on Windows: a mapped private copy could not be deleted at unload.
inline void PinForLeakReports(const std::filesystem::path& module) {
#ifndef _WIN32
    platform::OpenModule(module);
#else
    (void)module;
#endif
}

class SavesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static const bool pinned = [] {
            PinForLeakReports(kNesCorePath);
            PinForLeakReports(kSnesCorePath);
            return true;
        }();
        (void)pinned;
        host::SetEmbeddedCoresFolder({});
        dataHome.emplace("XDG_DATA_HOME", (root / "data").string().c_str());
        appData.emplace("APPDATA", (root / "data").string().c_str());
        platform::SetClockForTesting(&clock);
        std::filesystem::create_directories(games);
        saves = root / "data" / "Corvinthal" / "Saves";
    }
    void TearDown() override {
        host::SetAtomicWriteFaultHookForTesting({});
        platform::SetClockForTesting(nullptr);
    }

    std::filesystem::path AddGame(const char* file, const char* folder = TEST_ROM_DIR) {
        auto path = games / file;
        std::filesystem::copy_file(std::filesystem::path(folder) / file, path,
                                   std::filesystem::copy_options::overwrite_existing);
        return path;
    }

    void Load(host::LibretroHost& host, const char* core, const std::filesystem::path& rom) {
        LoadText(host, core, Text(rom));
    }
    void LoadText(host::LibretroHost& host, const char* core, const std::string& rom) {
        std::string message;
        ASSERT_TRUE(host.LoadGame(core, rom, message)) << message;
        PinForLeakReports(LibretroHostTestAccess::LoadedCorePath(host));
    }

    TempFolder root;
    std::filesystem::path games = root / "games";
    std::filesystem::path saves;
    platform::ManualClock clock;

  private:
    std::optional<ScopedEnvironment> dataHome;
    std::optional<ScopedEnvironment> appData;
};
