// A host process that ends without destroying its instance exits normally.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace {

// The module is unloaded with the keyboard on and its instance alive; a key typed afterwards.
TEST(ExitWithInstanceTest, AHostThatNeverDestroysItsKeyboardInstanceExitsWithStatusZero) {
    EXPECT_TRUE(EndsWithStatusZero({UNLOAD_WITH_KEYBOARD_CHILD_PATH, TESSARAMUND_MODULE_PATH}));
}

// The module stays loaded with "MIDI" on while the process ends.
TEST(ExitWithInstanceTest, AHostEndingWithMidiOnAndAnInstanceAliveExitsWithStatusZero) {
    EXPECT_TRUE(EndsWithStatusZero({EXIT_WITH_INSTANCE_CHILD_PATH, TESSARAMUND_MODULE_PATH}));
}

}  // namespace
