// What the benchmark programs share: the real cores on their colour test ROMs, and figures taken
// in a child process of their own.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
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

// The same for work that fills `N` figures and answers whether it could.
template <std::size_t N, typename Work>
std::vector<double> InChild(Work&& work) {
    return InChild([&]() -> std::vector<double> {
        std::array<double, N> figures{};
        if (!work(figures)) return {};
        return {figures.begin(), figures.end()};
    });
}
