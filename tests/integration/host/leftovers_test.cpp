// Temporary copies left by processes that ended without unloading are removed at the first load
// in a process; a program of its own, so that this load is the first.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/libretro_host.h"
#include "platform/files.h"
#include "tests/fixtures/fake_cores.h"
#include "tests/integration/host/host_test_support.h"
#include "tests/support/libretro_host_test_access.h"
#include "tests/support/process_ids.h"
#include "tests/support/test_files.h"

using host::kTempCorePrefix;
using host::kTempRomPrefix;
using host::LibretroHost;

namespace {

// Copies are named kTempCorePrefix or kTempRomPrefix, then a process id, "_", a decimal number and
// "_", then the rest. The test expects a load to remove only such names whose process id belongs
// to a process that has ended.
TEST(Leftovers, TheFirstLoadRemovesCopiesOfEndedProcessesOnly) {
    ScratchFolders scratch;
    std::filesystem::create_directories(scratch.Temporary());
    // One child process has already ended and one is still running, so the test has one process id
    // of each kind to put into names.
    const ChildProcess endedChild(ChildProcess::State::Ended);
    const ChildProcess runningChild(ChildProcess::State::Running);
    const std::string ended = endedChild.Id();
    const std::string running = runningChild.Id();
    const std::string self = std::to_string(platform::ProcessId());
    const std::string prefix = kTempCorePrefix;
    const std::string romPrefix = kTempRomPrefix;
    // Names that fit the pattern and carry the ended process's id: two core copies and one ROM
    // copy, each with a plain number field.
    const std::string gone[] = {
        prefix + ended + "_0_fake_good_libretro" CORE_SUFFIX,
        prefix + ended + "_12_nestopia_libretro" CORE_SUFFIX,
        romPrefix + ended + "_1.sfc",
    };
    // Each name breaks a different part of the pattern, so each one shows a condition that blocks
    // removal: the owner is this process or a running one, the number is not digits, nothing
    // follows the number, there is no id, or the prefix is a different one.
    const std::string kept[] = {
        prefix + self + "_99_fake_good_libretro" CORE_SUFFIX,   // this process's own
        prefix + running + "_3_nestopia_libretro" CORE_SUFFIX,  // a process that runs
        prefix + ended + "_x_nestopia_libretro" CORE_SUFFIX,    // not a name of ours
        prefix + ended + "_4",
        prefix + "cores",
        "other_" + ended + "_0_core_libretro" CORE_SUFFIX,
    };
    for (const std::string& name : gone) WriteBytes(scratch.Temporary() / name, {1});
    for (const std::string& name : kept) WriteBytes(scratch.Temporary() / name, {1});
    // This folder's name fits the pattern of a removed copy, so it shows that removal leaves
    // folders alone.
    std::filesystem::create_directories(scratch.Temporary() / (prefix + ended + "_5_folder.so"));

    // This program has no other test, so this load is the first in the process and runs the
    // cleanup.
    LibretroHost host;
    std::string message;
    ASSERT_TRUE(host.LoadGame(std::string(TEST_CORE_DIR) + "/fake_good_libretro" CORE_SUFFIX,
                              std::string(TEST_CORE_DIR) + "/" + kFakeGameFile, message))
        << message;
    for (const std::string& name : gone)
        EXPECT_FALSE(std::filesystem::exists(scratch.Temporary() / name)) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(std::filesystem::exists(scratch.Temporary() / name)) << name;
    EXPECT_TRUE(
        std::filesystem::is_directory(scratch.Temporary() / (prefix + ended + "_5_folder.so")));
    // The host's own new copy still exists, so the cleanup did not remove the copy made by this
    // same load.
    EXPECT_TRUE(std::filesystem::exists(LibretroHostTestAccess::LoadedCorePath(host)));
}

}  // namespace
