// Prints, for each test ROM:
// - the first load of a process split into its steps (embedded-core store, core discovery, the
//   private copy of the core, its dlopen, the rest of LoadGame, the first frame), once with the
//   embedded cores still to be written and once with them already in the temporary folder (then
//   compared byte for byte), beside the core's own first load in a plain frontend (dlopen and
//   retro_init, retro_load_game, the first frame); medians over fresh processes;
// - a reload in the same process, and the cost of LibretroHost::RunFrame against calling the
//   core's retro_run.
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "host/core_discovery.h"
#include "host/embedded_core_store.h"
#include "host/libretro_host.h"
#include "host/user_paths.h"
#include "platform/files.h"
#include "platform/module.h"
#include "tests/support/libretro_host_test_access.h"
#include "tests/support/mini_frontend.h"
#include "tests/support/test_files.h"

using host::ExtractEmbeddedCores;
using host::FindCoreForExtension;
using host::LibretroHost;
using host::LoadCoreModule;
using host::SetCurrentHost;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFreshProcesses = 7;

struct Rom {
    const char* file;
    const char* label;
    const char* gameExtension;  // of the game itself, also inside a .zip
    const char* corePath;       // the same core, for the plain frontend
    const char* plainFile;      // the game as the plain frontend loads it (no .zip)
};

constexpr Rom kRoms[] = {
    {kColorNesFile, "color.nes", "nes", kNesCorePath, kColorNesFile},
    {kColorNesZipFile, "color_nes.zip", "nes", kNesCorePath, kColorNesFile},
    {kColorSfcFile, "color.sfc", "sfc", kSnesCorePath, kColorSfcFile},
    {kColorSfcZipFile, "color_sfc.zip", "sfc", kSnesCorePath, kColorSfcFile},
};

double MillisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    if (values.empty()) return -1.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool RunToFirstFrame(LibretroHost& host) {
    for (int i = 0; i < 60 && !host.frameReady; ++i) host.RunFrame();
    return host.frameReady;
}

enum Step { kStore, kDiscovery, kCopy, kDlopen, kLoad, kFirstFrame, kTotal, kSteps };
constexpr const char* kStepNames[kSteps] = {"store", "discovery", "copy", "dlopen",
                                            "load",  "frame",     "total"};

// The first load of this process, in the temporary folder `folder`. Store and discovery run
// first on their own (LoadGame then finds them done); copy and dlopen are timed on a copy of the
// chosen core made for the purpose, and "load" is the rest of LoadGame.
bool FirstLoadSteps(const Rom& rom, const fs::path& folder, std::array<double, kSteps>& steps) {
    setenv("TMPDIR", folder.c_str(), 1);
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    auto start = Clock::now();
    if (ExtractEmbeddedCores().empty()) return false;
    steps[kStore] = MillisSince(start);

    start = Clock::now();
    const fs::path chosen = FindCoreForExtension({}, rom.gameExtension, nullptr);
    steps[kDiscovery] = MillisSince(start);
    if (chosen.empty()) return false;

    const fs::path copy =
        platform::TemporaryFolder() / ("bench_copy_" + chosen.filename().string());
    start = Clock::now();
    if (!platform::CopyToNewFile(chosen, copy)) return false;
    steps[kCopy] = MillisSince(start);
    start = Clock::now();
    platform::ModuleHandle module = LoadCoreModule(copy);
    steps[kDlopen] = MillisSince(start);
    if (module == nullptr) return false;
    platform::CloseModule(module);
    std::error_code ignored;
    fs::remove(copy, ignored);

    LibretroHost host;
    std::string message;
    start = Clock::now();
    if (!host.LoadGame("", RomPath(rom.file), message)) {
        std::fprintf(stderr, "load of %s failed: %s\n", rom.label, message.c_str());
        return false;
    }
    const double loadGame = MillisSince(start);
    steps[kLoad] = std::max(0.0, loadGame - steps[kCopy] - steps[kDlopen]);
    start = Clock::now();
    if (!RunToFirstFrame(host)) return false;
    steps[kFirstFrame] = MillisSince(start);
    steps[kTotal] = steps[kStore] + steps[kDiscovery] + loadGame + steps[kFirstFrame];
    return true;
}

enum PlainStep { kPlainOpen, kPlainLoad, kPlainFrame, kPlainTotal, kPlainSteps };

// The core's own first load in a plain frontend: dlopen and retro_init, retro_load_game, frame.
bool PlainFirstLoad(const Rom& rom, std::array<double, kPlainSteps>& steps) {
    std::string error;
    auto start = Clock::now();
    auto frontend = MiniFrontend::Open(rom.corePath, error, true);
    steps[kPlainOpen] = MillisSince(start);
    if (frontend == nullptr) return false;
    start = Clock::now();
    if (!frontend->LoadGame(RomPath(rom.plainFile))) return false;
    steps[kPlainLoad] = MillisSince(start);
    start = Clock::now();
    for (int i = 0; i < 60 && frontend->frameWidth == 0; ++i) frontend->RunFrames(1);
    steps[kPlainFrame] = MillisSince(start);
    steps[kPlainTotal] = steps[kPlainOpen] + steps[kPlainLoad] + steps[kPlainFrame];
    return frontend->frameWidth != 0;
}

// Milliseconds from LoadGame to the first frame, or a negative value when the load failed.
double LoadToFirstFrame(LibretroHost& host, const std::string& rom) {
    const auto start = Clock::now();
    std::string message;
    if (!host.LoadGame("", rom, message)) {
        std::fprintf(stderr, "load of %s failed: %s\n", rom.c_str(), message.c_str());
        return -1.0;
    }
    if (!RunToFirstFrame(host)) return -1.0;
    return MillisSince(start);
}

double MicrosecondsPerFrame(int frames, auto&& step) {
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) step();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / frames;
}

void PrintFirstLoads(const char* title, bool coresAlreadyWritten) {
    std::printf("%s\n", title);
    std::printf("%-14s", "rom (ms)");
    for (const char* name : kStepNames) std::printf(" %9s", name);
    std::printf(" %9s %9s %9s %9s %7s\n", "core open", "load", "frame", "total", "ratio");
    for (const Rom& rom : kRoms) {
        std::vector<std::vector<double>> steps(kSteps), plain(kPlainSteps);
        for (int run = 0; run < kFreshProcesses; ++run) {
            const TempFolder scratch;
            const fs::path& folder = scratch.Path();
            if (coresAlreadyWritten)  // a process of its own writes them first
                InChild<1>([&](std::array<double, 1>&) {
                    setenv("TMPDIR", folder.c_str(), 1);
                    return !ExtractEmbeddedCores().empty();
                });
            const auto ours = InChild<kSteps>(
                [&](std::array<double, kSteps>& s) { return FirstLoadSteps(rom, folder, s); });
            const auto theirs = InChild<kPlainSteps>(
                [&](std::array<double, kPlainSteps>& s) { return PlainFirstLoad(rom, s); });
            if (ours.size() != kSteps || theirs.size() != kPlainSteps) continue;
            for (int i = 0; i < kSteps; ++i) steps[i].push_back(ours[i]);
            for (int i = 0; i < kPlainSteps; ++i) plain[i].push_back(theirs[i]);
        }
        std::printf("%-14s", rom.label);
        for (const auto& s : steps) std::printf(" %9.2f", Median(s));
        for (const auto& s : plain) std::printf(" %9.2f", Median(s));
        const double core = Median(plain[kPlainTotal]);
        std::printf(" %6.2fx\n", core > 0 ? Median(steps[kTotal]) / core : 0.0);
    }
    std::printf("\n");
}

int Run() {
    std::printf(
        "First load of a process, medians of %d fresh processes; \"load\" is the rest of "
        "LoadGame, ratio = total / the core's own total\n\n",
        kFreshProcesses);
    PrintFirstLoads("Embedded cores not yet written:", false);
    PrintFirstLoads("Embedded cores already written (compared byte for byte):", true);

    const TempFolder scratch;
    const fs::path& folder = scratch.Path();
    setenv("TMPDIR", folder.c_str(), 1);
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    std::printf("Later loads in one process and the cost of RunFrame\n");
    std::printf("%-14s %12s %9s %9s %14s %14s %8s\n", "rom", "reload ms", "core ms", "ratio",
                "RunFrame us", "retro_run us", "ratio");
    for (const Rom& rom : kRoms) {
        const std::string path = RomPath(rom.file);
        LibretroHost host;
        std::vector<double> reloads, plain;
        for (int i = 0; i < 7; ++i) {
            reloads.push_back(LoadToFirstFrame(host, path));
            std::array<double, kPlainSteps> s{};
            if (PlainFirstLoad(rom, s)) plain.push_back(s[kPlainTotal]);
        }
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
        const double reload = Median(reloads);
        const double core = Median(plain);
        std::printf("%-14s %12.2f %9.2f %8.2fx %14.2f %14.2f %8.3f\n", rom.label, reload, core,
                    core > 0 ? reload / core : 0.0, viaHost, direct, viaHost / direct);
    }
    return 0;
}

}  // namespace

int main() { return RunPrintingFailures(Run); }
