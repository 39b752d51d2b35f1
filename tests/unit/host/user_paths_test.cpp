#include "host/user_paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

class Scratch : public ::testing::Test {
  protected:
    TempFolder scratchFolder;
    const std::filesystem::path& root = scratchFolder.Path();
};

TEST(LowerExtension, TakesTheLastExtensionOfTheFileName) {
    const std::pair<const char*, const char*> cases[] = {
        {"GAME.SFC", "sfc"},
        {"a.b.NES", "nes"},
        {".nes", ""},
        {"README", ""},
        {"dir.zip/game", ""},
        {"/x/y/Game.Nes", "nes"},
        {".", ""},
        {"..", ""},
        {"name.", ""},
        {"\xC3\x89T\xC3\x89.SMC", "smc"},
        {"x.\xC3\x89Z", "\xC3\x89z"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(LowerExtension(path), expected) << path;
}

TEST(IsValidUtf8, RejectsMalformedSequences) {
    const std::pair<std::string, bool> cases[] = {
        {"plain", true},
        {"\xC3\xA9", true},
        {"\xF0\x9F\x8E\xAE", true},
        {"\xE9", false},
        {"\xC0\xAF", false},
        {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"\xE2\x82", false},
        {"", true},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(IsValidUtf8(text), expected) << text;
}

TEST_F(Scratch, ResolveUserPathFindsUtf8AndRawByteNames) {
    const std::string utf8 = (root / "Ma\xC3\xA7\xC3\xA3.nes").string();
    const std::string latin1 = (root / "Ma\xE7\xE3.nes").string();
    std::ofstream(utf8) << "u";
    std::ofstream(latin1) << "l";
    EXPECT_EQ(ResolveUserPath(utf8).string(), utf8);
    EXPECT_EQ(ResolveUserPath(latin1).string(), latin1);
    const std::string missing = (root / "none.nes").string();
    EXPECT_EQ(ResolveUserPath(missing).string(), missing);
    EXPECT_TRUE(ResolveUserPath("").empty());
}

TEST_F(Scratch, ReadWholeFileReadsEveryByteOrNothing) {
    std::vector<std::uint8_t> content(200000);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 31);
    content[5] = '\r';
    content[6] = '\n';
    std::ofstream(root / "game.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));
    std::ofstream(root / "empty.bin", std::ios::binary);

    std::vector<std::uint8_t> bytes{9};
    ASSERT_TRUE(ReadWholeFile(root / "game.bin", bytes));
    EXPECT_EQ(bytes, content);
    ASSERT_TRUE(ReadWholeFile(root / "empty.bin", bytes));
    EXPECT_TRUE(bytes.empty());

    const std::vector<std::uint8_t> untouched{1, 2, 3};
    for (const std::filesystem::path& bad :
         {root / "missing.bin", root, std::filesystem::path("/proc/self/mem")}) {
        bytes = untouched;
        EXPECT_FALSE(ReadWholeFile(bad, bytes)) << bad;
        EXPECT_EQ(bytes, untouched);
    }
}

TEST(LoadCoreModule, LoadsARealCoreAndRefusesOtherFiles) {
    platform::ModuleHandle core =
        LoadCoreModule("/usr/lib/x86_64-linux-gnu/libretro/nestopia_libretro.so");
    ASSERT_NE(core, nullptr);
    EXPECT_NE(platform::FindSymbol(core, "retro_run"), nullptr);
    platform::CloseModule(core);
    EXPECT_EQ(LoadCoreModule("/etc/hostname"), nullptr);
    EXPECT_EQ(LoadCoreModule("/nonexistent_libretro.so"), nullptr);
}

}  // namespace
