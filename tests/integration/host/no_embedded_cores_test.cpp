/*
 * With no embedded-cores folder, every load whose core is empty or missing fails with the message
 * that no cores are embedded. That message comes before any complaint about the ROM, even an empty
 * ROM path. A load that names an existing NES core still succeeds.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/embedded_core_store.h"
#include "host/libretro_host.h"
#include "tests/fixtures/core_suffix.h"
#include "tests/integration/host/host_test_support.h"

using host::LibretroHost;
using host::SetEmbeddedCoresFolder;

namespace {

TEST(NoEmbeddedCores, WithoutAUsableCoreTextTheCoreMessageComesFirst) {
    ScratchFolders scratch;
    // The folder is cleared before the host is created. The final load then shows that a named
    // core does not need embedded ones.
    SetEmbeddedCoresFolder({});
    const std::string expected = "Escolha um nucleo (Core): este plugin nao tem nucleos embutidos";
    const std::pair<std::string, std::string> cases[] = {
        {"", RomFile(kColorNesFile)},
        {"", ""},
        {(scratch.root / "missing_libretro" CORE_SUFFIX).string(), RomFile(kColorSfcFile)},
    };
    for (const auto& [core, rom] : cases) {
        SCOPED_TRACE(testing::Message() << core << " / " << rom);
        LibretroHost host;
        std::string message;
        EXPECT_FALSE(host.LoadGame(core, rom, message));
        EXPECT_EQ(message, expected);
        EXPECT_FALSE(host.gameLoaded);
    }
    LibretroHost host;
    std::string message;
    EXPECT_TRUE(host.LoadGame(kNesCorePath, RomFile(kColorNesFile), message)) << message;
}

}  // namespace
