// Ids of processes in a known state, for code that tells running processes from ended ones.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <stdexcept>
#include <string>

// A child process of this one, held in a known state for the object's life: Running, or Ended (it
// ended and was waited for). On Windows it is this program, started suspended and never let run;
// the handle held keeps its id from being reused.
class ChildProcess {
  public:
    enum class State { Running, Ended };

    explicit ChildProcess(State state) {
#ifdef _WIN32
        wchar_t self[MAX_PATH];
        const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) throw std::runtime_error("no program path");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(self, nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                            nullptr, &startup, &started))
            throw std::runtime_error("CreateProcessW failed");
        CloseHandle(started.hThread);
        process = started.hProcess;
        id = started.dwProcessId;
        if (state == State::Ended) End();
#else
        const pid_t child = fork();
        if (child < 0) throw std::runtime_error("fork failed");
        if (child == 0) {
            if (state == State::Running) pause();
            _exit(0);
        }
        id = static_cast<std::uint64_t>(child);
        if (state == State::Ended) End();
#endif
    }
    ~ChildProcess() {
        if (!ended) End();
#ifdef _WIN32
        CloseHandle(process);
#endif
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    std::string Id() const { return std::to_string(id); }

  private:
    void End() {
#ifdef _WIN32
        TerminateProcess(process, 0);
        WaitForSingleObject(process, INFINITE);
#else
        kill(static_cast<pid_t>(id), SIGKILL);
        int status = 0;
        waitpid(static_cast<pid_t>(id), &status, 0);
#endif
        ended = true;
    }

    std::uint64_t id = 0;
    bool ended = false;
#ifdef _WIN32
    HANDLE process = nullptr;
#endif
};
