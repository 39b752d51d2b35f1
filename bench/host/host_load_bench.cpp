// Prints, for each test ROM: the time from LoadGame to the first delivered frame, cold (first load
// of a fresh process, embedded cores extracted into an empty temporary folder) and warm (median of
// later loads), and the cost of LibretroHost::RunFrame against calling the core's retro_run.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/libretro_host.h"
#include "tests/fixtures/test_roms.h"
#include "tests/support/libretro_host_test_access.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Rom {
    const char* file;
    const char* label;
};

constexpr Rom kRoms[] = {
    {kColorNesFile, "color.nes"},
    {kColorNesZipFile, "color_nes.zip"},
    {kColorSfcFile, "color.sfc"},
    {kColorSfcZipFile, "color_sfc.zip"},
};

std::string RomPath(const char* file) { return std::string(TEST_ROM_DIR) + "/" + file; }

// Milliseconds from LoadGame to the first frame, or a negative value when the load failed.
double LoadToFirstFrame(LibretroHost& host, const std::string& rom) {
    const auto start = Clock::now();
    std::string message;
    if (!host.LoadGame("", rom, message)) {
        std::fprintf(stderr, "load of %s failed: %s\n", rom.c_str(), message.c_str());
        return -1.0;
    }
    for (int i = 0; i < 60 && !host.frameReady; ++i) host.RunFrame();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs in a child process so that the embedded-core extraction is really the first of its process.
double ColdLoad(const std::string& rom) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1.0;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        char pattern[] = "/tmp/host_load_bench_XXXXXX";
        const std::filesystem::path folder = mkdtemp(pattern);
        setenv("TMPDIR", folder.c_str(), 1);
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        double ms = -1.0;
        {
            LibretroHost host;
            ms = LoadToFirstFrame(host, rom);
        }
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        const ssize_t written = write(pipeEnds[1], &ms, sizeof ms);
        _exit(written == sizeof ms ? 0 : 1);
    }
    close(pipeEnds[1]);
    double ms = -1.0;
    if (read(pipeEnds[0], &ms, sizeof ms) != sizeof ms) ms = -1.0;
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return ms;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double MicrosecondsPerFrame(int frames, auto&& step) {
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) step();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / frames;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/host_load_bench_XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    setenv("TMPDIR", folder.c_str(), 1);
    setenv("XDG_DATA_HOME", folder.c_str(), 1);

    std::printf("%-16s %12s %12s %14s %14s %8s\n", "rom", "cold ms", "warm ms", "RunFrame us",
                "retro_run us", "ratio");
    for (const Rom& rom : kRoms) {
        const std::string path = RomPath(rom.file);
        const double cold = ColdLoad(path);
        LibretroHost host;
        std::vector<double> warm;
        for (int i = 0; i < 7; ++i) warm.push_back(LoadToFirstFrame(host, path));

        // Alternating rounds, best of each, so drift and noise hit both sides alike.
        constexpr int kFrames = 200;
        double viaHost = 1e300;
        double direct = 1e300;
        for (int round = 0; round < 5; ++round) {
            viaHost = std::min(viaHost, MicrosecondsPerFrame(kFrames, [&] { host.RunFrame(); }));
            SetCurrentHost(&host);
            direct = std::min(direct, MicrosecondsPerFrame(
                                          kFrames, [&] { LibretroHostTestAccess::RunCore(host); }));
        }
        std::printf("%-16s %12.2f %12.2f %14.2f %14.2f %8.3f\n", rom.label, cold, Median(warm),
                    viaHost, direct, viaHost / direct);
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return 0;
}
