// What the benchmark programs share: the real cores on their colour test ROMs, and figures taken
// in a child process of their own.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fixtures/test_roms.h"

struct Case {
    const char* label;
    const char* rom;
    const char* corePath;
};

inline constexpr Case kCases[] = {
    {"NES", kColorNesFile, kNesCorePath},
    {"SNES", kColorSfcFile, kSnesCorePath},
};

inline std::string RomPath(const char* file) { return std::string(TEST_ROM_DIR) + "/" + file; }

// A bench's whole run: an exception is printed and ends it with status 1.
template <typename Body>
int RunPrintingFailures(Body body) {
    try {
        return body();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "unknown exception\n");
    }
    return 1;
}

#ifdef _WIN32
inline int NextChildCall() {
    static int calls = 0;
    return ++calls;
}

// Runs `work` in a child process, so that no run inherits another's heap or loaded cores, and
// returns the figures it gave; empty when it gave none or the child failed. Windows has no fork:
// the child is this program run again, told the number of the call whose work it does; the calls
// before that one return nothing at once, and it ends right after its work.
template <typename Work>
std::vector<double> InChild(Work&& work) {
    const int call = NextChildCall();
    if (const char* chosen = std::getenv("TESSARAMUND_BENCH_CALL")) {
        if (std::atoi(chosen) != call) return {};
        const std::vector<double> figures = work();
        bool written = false;
        if (const char* file = std::getenv("TESSARAMUND_BENCH_FIGURES")) {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(figures.data()),
                      static_cast<std::streamsize>(figures.size() * sizeof(double)));
            written = !figures.empty() && static_cast<bool>(out);
        }
        std::fflush(stdout);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), written ? 0 : 1);  // no teardown, as _exit
    }
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    const std::filesystem::path figuresFile =
        std::filesystem::temp_directory_path() /
        ("bench-figures-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(call));
    SetEnvironmentVariableW(L"TESSARAMUND_BENCH_CALL", std::to_wstring(call).c_str());
    SetEnvironmentVariableW(L"TESSARAMUND_BENCH_FIGURES", figuresFile.c_str());
    std::wstring commandLine = GetCommandLineW();
    // What the child prints on its way to its call is not for the reader.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE nowhere = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherited, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = nowhere;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    std::fflush(stdout);
    std::fflush(stderr);
    const BOOL started = CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &child);
    SetEnvironmentVariableW(L"TESSARAMUND_BENCH_CALL", nullptr);
    SetEnvironmentVariableW(L"TESSARAMUND_BENCH_FIGURES", nullptr);
    if (nowhere != INVALID_HANDLE_VALUE) CloseHandle(nowhere);
    if (!started) return {};
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    std::ifstream in(figuresFile, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    in.close();
    std::error_code ignored;
    std::filesystem::remove(figuresFile, ignored);
    if (status != 0 || bytes.size() % sizeof(double) != 0) return {};
    std::vector<double> figures(bytes.size() / sizeof(double));
    std::memcpy(figures.data(), bytes.data(), bytes.size());
    return figures;
}
#else
// Runs `work` in a child process, so that no run inherits another's heap or loaded cores, and
// returns the figures it gave; empty when it gave none or the child failed.
template <typename Work>
std::vector<double> InChild(Work&& work) {
    int ends[2];
    if (pipe(ends) != 0) return {};
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        close(ends[0]);
        close(ends[1]);
        return {};
    }
    if (child == 0) {
        close(ends[0]);
        const std::vector<double> figures = work();
        const auto size = static_cast<ssize_t>(figures.size() * sizeof(double));
        const bool written =
            !figures.empty() && write(ends[1], figures.data(), static_cast<size_t>(size)) == size;
        _exit(written ? 0 : 1);
    }
    close(ends[1]);
    std::vector<char> bytes;
    char buffer[4096];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes.size() % sizeof(double) != 0)
        return {};
    std::vector<double> figures(bytes.size() / sizeof(double));
    std::memcpy(figures.data(), bytes.data(), bytes.size());
    return figures;
}
#endif

// The same for work that fills `N` figures and answers whether it could.
template <std::size_t N, typename Work>
std::vector<double> InChild(Work&& work) {
    return InChild([&]() -> std::vector<double> {
        std::array<double, N> figures{};
        if (!work(figures)) return {};
        return {figures.begin(), figures.end()};
    });
}
