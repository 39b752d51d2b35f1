#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

// Runs a program with its arguments and returns its wait status; fails the test and kills it
// when it runs longer than `timeoutMs`.
inline int RunChildProcess(const std::vector<std::string>& command, int timeoutMs = 60'000) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        ADD_FAILURE() << "no pipe";
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        ADD_FAILURE() << "cannot start " << command[0];
        return -1;
    }
    // The write end closes when the child ends, however it ends.
    pollfd end{pipeFds[0], POLLIN, 0};
    const int ready = poll(&end, 1, timeoutMs);
    close(pipeFds[0]);
    if (ready == 0) {
        ADD_FAILURE() << command[0] << " did not end";
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Runs a program as RunChildProcess does; succeeds when it ended by itself with status 0.
inline testing::AssertionResult EndsWithStatusZero(const std::vector<std::string>& command) {
    const int status = RunChildProcess(command);
    if (status == -1) return testing::AssertionFailure() << command[0] << " did not run";
    if (!WIFEXITED(status))
        return testing::AssertionFailure() << command[0] << " ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) != 0)
        return testing::AssertionFailure()
               << command[0] << " ended with status " << WEXITSTATUS(status);
    return testing::AssertionSuccess();
}
