// A process that ends without destroying a MIDI client whose module it unloaded exits normally.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Runs a program and returns its wait status; fails the test when it runs longer than 60 s.
int RunChild(const char* program, const char* argument) {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    EXPECT_EQ(spawned, 0);
    if (spawned != 0) return -1;
    // The write end closes when the child ends, however it ends.
    pollfd end{pipeFds[0], POLLIN, 0};
    const int ready = poll(&end, 1, 60'000);
    close(pipeFds[0]);
    if (ready == 0) {
        ADD_FAILURE() << "the child did not end";
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(MidiUnloadTest, AProcessEndingWithMidiOnInAnUnloadedModuleExitsWithStatusZero) {
    const int status = RunChild(MIDI_UNLOAD_CHILD_PATH, MIDI_USER_MODULE_PATH);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
