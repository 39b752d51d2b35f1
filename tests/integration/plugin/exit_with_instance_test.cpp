// A host process that ends without destroying its instance exits normally.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace {

TEST(ExitWithInstanceTest, AHostEndingWithMidiOnAndAnInstanceAliveExitsWithStatusZero) {
    const int status = RunChildProcess({EXIT_WITH_INSTANCE_CHILD_PATH, TESSARAMUND_MODULE_PATH});
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
