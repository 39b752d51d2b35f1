// A process that ends without destroying a MIDI client whose module it unloaded exits normally.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace {

TEST(MidiUnloadTest, AProcessEndingWithMidiOnInAnUnloadedModuleExitsWithStatusZero) {
    const int status = RunChildProcess({MIDI_UNLOAD_CHILD_PATH, MIDI_USER_MODULE_PATH});
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
