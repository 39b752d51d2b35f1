// The embedded-core store of a Windows module: fake cores carried as RCDATA resources are written
// to the temporary folder, then loaded and run like any other core.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "host/embedded_core_store.h"
#include "host/libretro_host.h"
#include "platform/module.h"
#include "tests/fixtures/fake_cores.h"
#include "tests/support/test_files.h"

using host::kEmbeddedCoresFolderName;
using host::LibretroHost;

namespace fs = std::filesystem;

namespace {

// Reads the pixel at (x, y) as four bytes at y * framePitch + x * 4 and keeps the low 24 bits. For
// example, x = 2, y = 1 with a pitch of 64 reads offset 72. Outside the buffer it returns
// 0xFFFFFFFF, which no masked pixel can equal, so a short frame fails the comparison.
std::uint32_t PixelAt(const LibretroHost& host, unsigned x, unsigned y) {
    std::uint32_t pixel = 0;
    const std::size_t offset = static_cast<std::size_t>(y) * host.framePitch + x * 4u;
    if (offset + 4 > host.frameBuffer.size()) return 0xFFFFFFFFu;
    std::memcpy(&pixel, host.frameBuffer.data() + offset, 4);
    return pixel & 0xFFFFFFu;
}

TEST(EmbeddedCoresModule, WritesItsCoresAsDllsThatLoadAndRun) {
    TempFolder temporary;
    TempFolder data;
    ScopedEnvironment tmp("TMP", temporary.Path().string().c_str());
    ScopedEnvironment temp("TEMP", temporary.Path().string().c_str());
    // TMP and TEMP point at temporary and APPDATA at data, so the module writes only into these
    // two folders.
    ScopedEnvironment appData("APPDATA", data.Path().string().c_str());

    platform::ModuleHandle module = platform::OpenModule(EMBEDDED_FAKE_CORES_MODULE);
    ASSERT_NE(module, nullptr) << platform::LastModuleError();
    using FolderFunction = const wchar_t* (*)();
    auto extract =
        reinterpret_cast<FolderFunction>(platform::FindSymbol(module, "embedded_cores_folder"));
    ASSERT_NE(extract, nullptr);
    // The returned pointer refers to the module's static string, so it is copied into a path
    // before any further call.
    const fs::path folder = extract();
    // With TMP redirected, the cores folder lies directly under temporary.
    EXPECT_EQ(folder, temporary / kEmbeddedCoresFolderName);
    ASSERT_EQ(FileNames(folder),
              (std::vector<std::string>{"fake_good_libretro.dll", "fake_topstripe_libretro.dll"}));

    // Each core's expected top-left pixel: the stripe core differs there, while both share
    // FakeColourFor(0) at the bottom-left.
    const std::pair<const char*, std::uint32_t> cores[] = {
        {"fake_good_libretro.dll", FakeColourFor(0)},
        {"fake_topstripe_libretro.dll", kFakeStripeColour},
    };
    for (const auto& [name, topLeft] : cores) {
        SCOPED_TRACE(name);
        // The written DLL must match the built fake core byte for byte.
        EXPECT_EQ(ReadBytes(folder / name), ReadBytes(fs::path(TEST_CORE_DIR) / name));
        platform::ModuleHandle core = platform::OpenModule(folder / name);
        ASSERT_NE(core, nullptr) << platform::LastModuleError();
        EXPECT_NE(platform::FindSymbol(core, "retro_run"), nullptr);

        LibretroHost host;
        std::string message;
        ASSERT_TRUE(host.LoadGame((folder / name).string(),
                                  (fs::path(TEST_CORE_DIR) / kFakeGameFile).string(), message))
            << message;
        host.RunFrame();
        ASSERT_TRUE(host.frameReady);
        EXPECT_EQ(host.frameWidth, kFakeWidth);
        EXPECT_EQ(PixelAt(host, 0, 0), topLeft);
        EXPECT_EQ(PixelAt(host, 0, kFakeHeight - 1), FakeColourFor(0));
        // The game is unloaded before the extra handle on the core is closed.
        host.Unload();
        platform::CloseModule(core);
    }
    platform::CloseModule(module);
}

}  // namespace
