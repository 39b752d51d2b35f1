// A process whose keyboard hook thread still runs when its module is unloaded and when it exits
// ends normally.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

TEST(KeyboardUnload, AHostThatNeverDestroysItsInstanceUnloadsTheModuleAndExitsWithStatusZero) {
    const char* child = KEYBOARD_UNLOAD_CHILD;
    const char* module = KEYBOARD_UNLOAD_MODULE;
    char* const argv[] = {const_cast<char*>(child), const_cast<char*>(module), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, child, nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
