// The plugin module in a host that ends without destroying its instance.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

TEST(PluginExit, AHostThatNeverDestroysItsKeyboardInstanceExitsWithStatusZero) {
    const char* child = PLUGIN_EXIT_CHILD;
    char* const argv[] = {const_cast<char*>(child), const_cast<char*>(TESSARAMUND_MODULE_PATH),
                          nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, child, nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
