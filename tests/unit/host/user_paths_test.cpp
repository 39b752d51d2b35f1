/*
 * Tests the host helpers that turn texts from the user into file paths, file bytes and loaded core
 * modules. The covered helpers are extension lowering, UTF-8 checking, path resolution, whole-file
 * reading and core loading. The filesystem tests use the Scratch fixture, whose TempFolder
 * supplies the directory root that each test writes into. Path resolution is checked per platform.
 * On Windows, one file must be found from its UTF-8 spelling and from its ANSI code page spelling.
 * Elsewhere, two files whose names differ only in their bytes must each resolve to themselves.
 */
#include "host/user_paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fixtures/core_suffix.h"
#include "tests/support/test_files.h"

using host::IsValidUtf8;
using host::LoadCoreModule;
using host::LowerExtension;
using host::ReadWholeFile;
using host::ResolveUserPath;

namespace {

class Scratch : public ::testing::Test {
  protected:
    TempFolder folder;
    // root binds to the path held by folder, so it must be declared after folder; members are
    // initialised in declaration order.
    const std::filesystem::path& root = folder.Path();
};

TEST(LowerExtension, TakesTheLastExtensionOfTheFileName) {
    // Only the text after the last dot of the final path component counts. A leading dot as in
    // ".nes", the special names "." and "..", and a trailing dot all give the empty extension. A
    // dot inside a directory name such as "dir.zip" is ignored. In the last case only the ASCII Z
    // is lowered and the non-ASCII bytes before it are kept unchanged.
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
    // Host texts become paths as UTF-8 (ResolveUserPath).
    for (const auto& [path, expected] : cases) {
        const std::string_view text(path);
        // The narrow literal is copied byte for byte into a u8string, because LowerExtension takes
        // UTF-8 text. Streaming path labels the failing case.
        EXPECT_EQ(LowerExtension(std::u8string(text.begin(), text.end())), expected) << path;
    }
}

TEST(IsValidUtf8, RejectsMalformedSequences) {
    // Each false case breaks the UTF-8 rules in a different way. The empty text counts as valid.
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

#ifdef _WIN32
// A host text names a file in UTF-8 or in the ANSI code page of the narrow file functions.
TEST_F(Scratch, ResolveUserPathFindsUtf8AndCodePageNames) {
    const std::filesystem::path file = root / L"Ma\u00E7\u00E3.nes";
    std::ofstream(file) << "x";
    const std::u8string utf8 = file.u8string();
    EXPECT_EQ(ResolveUserPath(std::string(utf8.begin(), utf8.end())), file);

    // WC_NO_BEST_FIT_CHARS forbids look-alike substitutions, so lossy reports any character the
    // code page cannot spell exactly. The wide length is passed explicitly, so no terminator is
    // written and only length bytes of narrow are used.
    const std::wstring wide = file.wstring();
    char narrow[1024];
    BOOL lossy = FALSE;
    const int length =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(),
                            static_cast<int>(wide.size()), narrow, sizeof narrow, nullptr, &lossy);
    ASSERT_GT(length, 0);
    if (lossy) GTEST_SKIP() << "the ANSI code page cannot spell the name";
    EXPECT_EQ(ResolveUserPath(std::string(narrow, static_cast<std::size_t>(length))), file);
    EXPECT_TRUE(ResolveUserPath("").empty());
}
#else
TEST_F(Scratch, ResolveUserPathFindsUtf8AndRawByteNames) {
    // Both names look alike but differ in their bytes, and POSIX names are byte strings, so the
    // two files can exist side by side.
    const std::string utf8 = (root / "Ma\xC3\xA7\xC3\xA3.nes").string();
    const std::string latin1 = (root / "Ma\xE7\xE3.nes").string();
    std::ofstream(utf8) << "u";
    std::ofstream(latin1) << "l";
    EXPECT_EQ(ResolveUserPath(utf8).string(), utf8);
    EXPECT_EQ(ResolveUserPath(latin1).string(), latin1);
    const std::string missing = (root / "none.nes").string();
    // A name that matches no file comes back unchanged rather than empty.
    EXPECT_EQ(ResolveUserPath(missing).string(), missing);
    EXPECT_TRUE(ResolveUserPath("").empty());
}
#endif

TEST_F(Scratch, ReadWholeFileReadsEveryByteOrNothing) {
    std::vector<std::uint8_t> content(200000);
    // 31 is odd, so i * 31 taken modulo 256 runs through every byte value in each block of 256;
    // for example i = 9 gives 279, which wraps to 23. Bytes 5 and 6 are then set to CR LF, so any
    // text-mode newline translation would make the comparison fail.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 31);
    content[5] = '\r';
    content[6] = '\n';
    std::ofstream(root / "game.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));
    std::ofstream(root / "empty.bin", std::ios::binary).close();

    // The output starts non-empty so that the empty-file read proves bytes is replaced rather than
    // appended to or left alone.
    std::vector<std::uint8_t> bytes{9};
    ASSERT_TRUE(ReadWholeFile(root / "game.bin", bytes));
    EXPECT_EQ(bytes, content);
    ASSERT_TRUE(ReadWholeFile(root / "empty.bin", bytes));
    EXPECT_TRUE(bytes.empty());

    const std::vector<std::uint8_t> untouched{1, 2, 3};
    // The three failing inputs are a missing file, a directory and a special file. Each one must
    // return false and leave bytes exactly as it was before the call.
    for (const std::filesystem::path& bad :
         {root / "missing.bin", root, std::filesystem::path("/proc/self/mem")}) {
        bytes = untouched;
        EXPECT_FALSE(ReadWholeFile(bad, bytes)) << bad;
        EXPECT_EQ(bytes, untouched);
    }
}

TEST(LoadCoreModule, LoadsARealCoreAndRefusesOtherFiles) {
#ifdef _WIN32
    GTEST_SKIP() << "Linux only: loads a real core; platform_tests loads the fake cores on Windows";
#endif
    platform::ModuleHandle core =
        LoadCoreModule("/usr/lib/x86_64-linux-gnu/libretro/nestopia_libretro" CORE_SUFFIX);
    ASSERT_NE(core, nullptr);
    EXPECT_NE(platform::FindSymbol(core, "retro_run"), nullptr);
    platform::CloseModule(core);
    // A file that exists but is not a loadable library must be refused, just as a missing one is.
    EXPECT_EQ(LoadCoreModule("/etc/hostname"), nullptr);
    EXPECT_EQ(LoadCoreModule("/nonexistent_libretro" CORE_SUFFIX), nullptr);
}

}  // namespace
