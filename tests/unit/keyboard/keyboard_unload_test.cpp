// A process whose keyboard hook thread still runs when its module is unloaded and when it exits
// ends normally, whether its instance still exists or was destroyed while the system refused to
// tell the thread to quit.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace {

TEST(KeyboardUnload, AHostThatNeverDestroysItsInstanceUnloadsTheModuleAndExitsWithStatusZero) {
    EXPECT_TRUE(EndsWithStatusZero({KEYBOARD_UNLOAD_CHILD, KEYBOARD_UNLOAD_MODULE}));
}

TEST(KeyboardUnload, AThreadLeftRunningByTheLastReleaseOutlivesTheUnloadAndTheExit) {
    EXPECT_TRUE(EndsWithStatusZero({KEYBOARD_UNLOAD_CHILD, KEYBOARD_UNLOAD_MODULE, "refused"}));
}

}  // namespace
