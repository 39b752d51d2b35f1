/*
 * Tests loading shared libraries through platform::OpenModule, FindSymbol, CloseModule and
 * LastModuleError, using fake libretro cores built into TEST_CORE_DIR. Each test closes the
 * handles it opens, and FindSymbol and CloseModule must accept a null handle. ScopedCurrentFolder
 * changes the process's current folder for one scope; the relative-path test and the Windows
 * dependency-search test rely on it.
 */
#include "platform/module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr char kSuffix[] = ".dll";
#else
constexpr char kSuffix[] = ".so";
#endif

// Path of a fake core named fake_<variant>_libretro, with the platform's library suffix.
fs::path FakeCore(const std::string& variant) {
    return fs::path(TEST_CORE_DIR) / ("fake_" + variant + "_libretro" + kSuffix);
}

// Changes the current folder for one scope.
class ScopedCurrentFolder {
  public:
    // Saves the current folder before changing it; std::filesystem::current_path throws if the new
    // folder cannot be entered.
    explicit ScopedCurrentFolder(const fs::path& folder) : previous(fs::current_path()) {
        fs::current_path(folder);
    }
    // Restores the saved folder when the scope ends, including when an assertion returns early.
    ~ScopedCurrentFolder() { fs::current_path(previous); }

  private:
    fs::path previous;
};

TEST(Module, LoadsACoreAndFindsItsEntryPoints) {
    platform::ModuleHandle core = platform::OpenModule(FakeCore("good"));
    ASSERT_NE(core, nullptr) << platform::LastModuleError();
    EXPECT_NE(platform::FindSymbol(core, "retro_run"), nullptr);
    EXPECT_EQ(platform::FindSymbol(core, "no_such_entry_point"), nullptr);
    // A null handle yields no symbol, and CloseModule accepts null as well.
    EXPECT_EQ(platform::FindSymbol(nullptr, "retro_run"), nullptr);
    platform::CloseModule(core);
    platform::CloseModule(nullptr);
}

// The "Core" text of a host may be relative and written with forward slashes.
TEST(Module, LoadsByARelativePathWithForwardSlashes) {
    const fs::path cores(TEST_CORE_DIR);
    // From the parent of the core folder, "./<folder>/fake_good_libretro..." names the same file
    // as the absolute path.
    ScopedCurrentFolder here(cores.parent_path());
    const std::string relative =
        "./" + cores.filename().string() + "/fake_good_libretro" + std::string(kSuffix);
    platform::ModuleHandle core = platform::OpenModule(relative);
    ASSERT_NE(core, nullptr) << relative << ": " << platform::LastModuleError();
    EXPECT_NE(platform::FindSymbol(core, "retro_init"), nullptr);
    platform::CloseModule(core);
}

TEST(Module, AFileThatIsNoLibraryFailsWithTheSystemsReason) {
    TempFolder folder;
    // A two-byte text file with a library's name, tested alongside a name that does not exist;
    // both must fail and leave a non-empty reason.
    WriteBytes(folder / (std::string("text_libretro") + kSuffix), {'h', 'i'});
    for (const fs::path& bad : {folder / (std::string("text_libretro") + kSuffix),
                                folder / (std::string("missing_libretro") + kSuffix)}) {
        EXPECT_EQ(platform::OpenModule(bad), nullptr) << bad;
        EXPECT_FALSE(platform::LastModuleError().empty()) << bad;
    }
}

#ifdef _WIN32
// A core's dependencies come from the core's own folder, never from the current folder.
TEST(Module, DependenciesAreSearchedInTheModulesFolderOnly) {
    // With the helper copied beside the user library, loading succeeds, and calling the found
    // entry point must return 42.
    const fs::path built(DEPENDENCY_DIR);
    TempFolder beside;
    fs::copy_file(built / "search_path_user.dll", beside / "search_path_user.dll");
    fs::copy_file(built / "search_path_helper.dll", beside / "search_path_helper.dll");
    platform::ModuleHandle user = platform::OpenModule(beside / "search_path_user.dll");
    ASSERT_NE(user, nullptr) << platform::LastModuleError();
    using Answer = int (*)();
    auto answer = reinterpret_cast<Answer>(platform::FindSymbol(user, "search_path_user_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    platform::CloseModule(user);

    // Now the helper sits only in the current folder, so loading the lone user library must fail.
    TempFolder alone;
    TempFolder current;
    fs::copy_file(built / "search_path_user.dll", alone / "search_path_user.dll");
    fs::copy_file(built / "search_path_helper.dll", current / "search_path_helper.dll");
    ScopedCurrentFolder here(current.Path());
    EXPECT_EQ(platform::OpenModule(alone / "search_path_user.dll"), nullptr)
        << "the dependency was taken from the current folder";
}
#endif

}  // namespace
