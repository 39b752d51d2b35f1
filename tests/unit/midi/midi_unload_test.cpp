// A process that ends without destroying a MIDI client whose module it unloaded exits normally.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace {

TEST(MidiUnloadTest, AProcessEndingWithMidiOnInAnUnloadedModuleExitsWithStatusZero) {
    EXPECT_TRUE(EndsWithStatusZero({MIDI_UNLOAD_CHILD_PATH, MIDI_USER_MODULE_PATH}));
}

}  // namespace
