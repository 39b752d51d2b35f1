/*
 * Tests core discovery: matching an extension against a core's '|'-separated list, scanning a
 * folder for core libraries, choosing between the user's core, its folder and the embedded cores,
 * and caching probe results by last-write time. Probe libraries of several flavours are copied
 * from PROBE_CORE_DIR into temporary folders. DiscoveryFixture fills a user folder with good and
 * broken candidates and sets the embedded folder before each of its tests. The last test loads the
 * real cores beside kNesCorePath.
 */
#include "host/core_discovery.h"

#include <gtest/gtest.h>

#include <chrono>

#include "host/embedded_core_store.h"
#include "platform/module.h"
#include "tests/fixtures/core_suffix.h"
#include "tests/fixtures/test_roms.h"
#include "tests/support/file_times.h"
#include "tests/support/test_files.h"

using host::ExtensionInList;
using host::FindCoreForExtension;
using host::ScanCoreFolder;
using host::SetEmbeddedCoresFolder;

namespace fs = std::filesystem;

namespace {

// Copies the probe built for `flavour` to `to`, creating missing folders and overwriting any file
// already there.
void CopyProbe(const char* flavour, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(fs::path(PROBE_CORE_DIR) / (std::string("probe_") + flavour + CORE_SUFFIX), to,
                  fs::copy_options::overwrite_existing);
}

// Replaces `file` by a new file (a new inode, as an installer would), keeping nothing of the old.
void ReplaceWithProbe(const char* flavour, const fs::path& file) {
    // Written beside the target and renamed over it, so the target becomes a different file rather
    // than the old one rewritten.
    const fs::path fresh = file.parent_path() / "fresh.tmp";
    CopyProbe(flavour, fresh);
    fs::rename(fresh, file);
}

// Replaces `file` the same way, but with bytes that are no library, so loading this candidate
// fails.
void ReplaceWithText(const fs::path& file) {
    const fs::path fresh = file.parent_path() / "fresh.tmp";
    WriteBytes(fresh, {'n', 'o', 't', ' ', 'a', ' ', 'c', 'o', 'r', 'e'});
    fs::rename(fresh, file);
}

// Filenames only, in the given order, so expectations do not depend on the temporary folder's
// path.
std::vector<std::string> Names(const std::vector<fs::path>& paths) {
    std::vector<std::string> names;
    names.reserve(paths.size());
    for (const fs::path& path : paths) names.push_back(path.filename().string());
    return names;
}

TEST(ExtensionInList, MatchesWholeItemsWithoutRegardToTheListsCase) {
    struct Case {
        const char* extension;
        const char* list;
        bool expected;
    };
    // Items are whole and split at '|'. The list's case is ignored but not the extension's: "nes"
    // matches "NES|FDS", while "NES" does not match "nes". Spaces stay part of an item, so " nes"
    // never matches. Empty items match nothing, not even "".
    const Case cases[] = {
        {"nes", "NES|FDS", true},    {"fds", "nes|fds", true},     {"fds", "nes||fds", true},
        {"nes", "sfc | nes", false}, {"ne", "nes", false},         {"nes", "nes2", false},
        {"NES", "nes", false},       {"", "nes|", false},          {"", "", false},
        {"nes", "", false},          {"zip", "sfc|smc|zip", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtensionInList(c.extension, c.list), c.expected)
            << "'" << c.extension << "' in '" << c.list << "'";
}

#ifdef _WIN32
// Names that differ only in letter case are one file here.
constexpr const char* kLowerA = "a0_libretro" CORE_SUFFIX;
#else
// Here a lowercase name is a file of its own and sorts after every capital.
constexpr const char* kLowerA = "a_libretro" CORE_SUFFIX;
#endif

TEST(ScanCoreFolder, KeepsCoreLibrariesInPathOrder) {
    TempFolder dir;
    const fs::path folder = dir / "cores";
    // Kept are "_libretro" names ending in CORE_SUFFIX, ".DLL" or ".dylib" in any case.
    // nes_core.so, the .txt, the ".so.1" and a bare libretro.so are dropped.
    for (const char* name :
         {"b_libretro" CORE_SUFFIX, "A_libretro" CORE_SUFFIX, "Z_libretro" CORE_SUFFIX, kLowerA,
          "NES_LIBRETRO.DLL", "x_LibRetro.dylib", "nes_core.so", "readme_libretro.txt",
          "core_libretro.so.1", "libretro.so"})
        CopyProbe("nes", folder / name);
    // A folder named like a core is not listed.
    fs::create_directories(folder / "dir_libretro" CORE_SUFFIX);
    auto core = [](const char* stem) { return std::string(stem) + CORE_SUFFIX; };
    std::vector<std::string> expected = {core("A_libretro"), "NES_LIBRETRO.DLL",
                                         core("Z_libretro"), kLowerA,
                                         core("b_libretro"), "x_LibRetro.dylib"};
#ifndef _WIN32
    CopyProbe("nes", dir / "outside.so");
    fs::create_symlink(dir / "outside.so", folder / "link_libretro" CORE_SUFFIX);
    fs::create_symlink(dir / "missing.so", folder / "dangling_libretro" CORE_SUFFIX);
    // A link to a library outside the folder is kept under its own name, sorting between b_ and
    // x_. The dangling link is dropped.
    expected.insert(expected.end() - 1, core("link_libretro"));
#endif

    std::vector<fs::path> candidates;
    ScanCoreFolder(folder, candidates);
    EXPECT_EQ(Names(candidates), expected);

    std::vector<fs::path> none;
    // An empty path, a missing folder and a plain file each leave the list as it was.
    for (const fs::path& notAFolder : {fs::path(), dir / "missing", dir / "outside.so"})
        ScanCoreFolder(notAFolder, none);
    EXPECT_TRUE(none.empty());
}

TEST(ScanCoreFolder, SkipsFilesAlreadyListedWhateverTheirPath) {
    TempFolder dir;
    CopyProbe("nes", dir / "mine_libretro" CORE_SUFFIX);
    fs::create_hard_link(dir / "mine_libretro" CORE_SUFFIX, dir / "hard_libretro" CORE_SUFFIX);
    CopyProbe("nes", dir / "other_libretro" CORE_SUFFIX);
#ifndef _WIN32
    fs::create_symlink(dir / "other_libretro" CORE_SUFFIX, dir / "soft_libretro" CORE_SUFFIX);
#endif

    // This entry is spelled with "." yet still counts as mine_libretro. hard_libretro, the same
    // file, is skipped too, and soft_libretro is skipped once other_libretro is listed.
    std::vector<fs::path> candidates = {dir / "." / "mine_libretro" CORE_SUFFIX};
    ScanCoreFolder(dir.Path(), candidates);
    EXPECT_EQ(Names(candidates), (std::vector<std::string>{"mine_libretro" CORE_SUFFIX,
                                                           "other_libretro" CORE_SUFFIX}));
    // The added entry keeps the path it was found under.
    EXPECT_EQ(candidates[1], dir / "other_libretro" CORE_SUFFIX);
}

// my_snes.so has no "_libretro" name, so only naming it as the user core brings it in. The broken
// candidates are a list with spaces, no list, no symbol and a text file. In the embedded folder,
// a_ sorts before b_.
struct DiscoveryFixture : ::testing::Test {
    TempFolder dir;
    fs::path user = dir / "user";
    fs::path embedded = dir / "embedded";

    void SetUp() override {
        CopyProbe("snes", user / "my_snes.so");
        CopyProbe("nes", user / "nes_libretro" CORE_SUFFIX);
        CopyProbe("spaced", user / "spaced_libretro" CORE_SUFFIX);
        CopyProbe("nolist", user / "nolist_libretro" CORE_SUFFIX);
        CopyProbe("nosymbol", user / "nosym_libretro" CORE_SUFFIX);
        WriteBytes(user / "text_libretro" CORE_SUFFIX, {'h', 'i'});
        CopyProbe("nes", embedded / "a_nes_libretro" CORE_SUFFIX);
        CopyProbe("snes", embedded / "b_snes_libretro" CORE_SUFFIX);
        SetEmbeddedCoresFolder(embedded);
    }
};

TEST_F(DiscoveryFixture, TheUserCoreIsAPreferenceAndTheEmbeddedCoresTheFallback) {
    struct Case {
        fs::path userCore;
        const char* extension;
        fs::path expected;
    };
    // The user core wins when it lists the extension, and otherwise its folder is searched. A user
    // core whose folder has no match falls back to the embedded cores. An unlisted or empty
    // extension finds nothing.
    const Case cases[] = {
        {user / "my_snes.so", "sfc", user / "my_snes.so"},
        {user / "my_snes.so", "nes", user / "nes_libretro" CORE_SUFFIX},
        {user / "nes_libretro" CORE_SUFFIX, "sfc", embedded / "b_snes_libretro" CORE_SUFFIX},
        {{}, "fds", embedded / "a_nes_libretro" CORE_SUFFIX},
        {{}, "gb", {}},
        {user / "my_snes.so", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindCoreForExtension(c.userCore, c.extension, nullptr), c.expected)
            << c.userCore << " for '" << c.extension << "'";
}

TEST_F(DiscoveryFixture, TheJoinedListHoldsEveryCandidateInOrder) {
    std::string joined = "x";
    EXPECT_EQ(FindCoreForExtension(user / "my_snes.so", "nes", &joined),
              user / "nes_libretro" CORE_SUFFIX);
    // Each candidate in order appends '|' and its list, with nothing after the '|' when it has no
    // list or fails. The search goes on past the match: the user core, then nes, nolist, nosym,
    // spaced, text, then both embedded cores.
    EXPECT_EQ(joined, "x|smc|sfc|NES|FDS|||sfc | nes||NES|FDS|smc|sfc");

    SetEmbeddedCoresFolder({});
    joined = "x";
    // With no user core and no embedded folder nothing is searched, and the string stays as it
    // was.
    EXPECT_EQ(FindCoreForExtension({}, "", &joined), fs::path());
    EXPECT_EQ(joined, "x");
}

// A candidate is probed again only when its last-write time differs, in either direction. A file
// that failed to load is replaced by a core; the time decides whether that is seen.
TEST_F(DiscoveryFixture, TheCacheFollowsTheLastWriteTime) {
    struct Case {
        const char* name;
        std::chrono::nanoseconds shift;
        const char* expectedList;
    };
    // A zero shift keeps the cached failure, so the list stays empty. One second later, an hour
    // earlier and one millisecond later each make the core be probed again.
    const Case cases[] = {
        {"same_libretro" CORE_SUFFIX, std::chrono::seconds(0), ""},
        {"newer_libretro" CORE_SUFFIX, std::chrono::seconds(1), "NES|FDS"},
        {"older_libretro" CORE_SUFFIX, std::chrono::seconds(-3600), "NES|FDS"},
        {"subsecond_libretro" CORE_SUFFIX, std::chrono::milliseconds(1), "NES|FDS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case gives each core a path that no earlier case has probed.
        SetEmbeddedCoresFolder(dir / c.name);
        const fs::path core = dir / c.name / c.name;
        fs::create_directories(core.parent_path());
        ReplaceWithText(core);
        const LastWriteStamp first = ReadLastWriteTime(core);
        std::string joined;
        EXPECT_EQ(FindCoreForExtension({}, "nes", &joined), fs::path());
        // The single candidate fails to load and adds only its '|'.
        EXPECT_EQ(joined, "|");

        ReplaceWithProbe("nes", core);
        // The new file gets the first file's stamp plus the shift, so a zero shift looks
        // unchanged.
        WriteLastWriteTime(core, first, c.shift);
        joined.clear();
        const fs::path chosen = FindCoreForExtension({}, "nes", &joined);
        EXPECT_EQ(joined, std::string("|") + c.expectedList);
        // The core is chosen only when the new probe read its list.
        EXPECT_EQ(chosen, *c.expectedList != '\0' ? core : fs::path());
    }
}

TEST(RealCores, AnNesGameSkipsTheChosenSnesCoreForItsNeighbour) {
    // With no embedded cores, the NES core can only come from the SNES core's folder.
    SetEmbeddedCoresFolder({});
    const fs::path bsnes =
        fs::path(kNesCorePath).parent_path() / "bsnes_mercury_performance_libretro" CORE_SUFFIX;
    // Kept mapped so that leak reports can still name the cores after their probes release them.
    static const platform::ModuleHandle pinned[] = {platform::OpenModule(kNesCorePath),
                                                    platform::OpenModule(bsnes)};
    (void)pinned;
    EXPECT_EQ(FindCoreForExtension(bsnes, "sfc", nullptr), bsnes);
    EXPECT_EQ(FindCoreForExtension(bsnes, "nes", nullptr), fs::path(kNesCorePath));
}

}  // namespace
