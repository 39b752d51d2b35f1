// Prints, for each real core on its colour test ROM, the resident memory of one process with 1, 4
// and 8 plugin instances playing it, beside a plain frontend holding as many copies of the core;
// and the growth of resident memory over load/unload cycles of one instance, beside the plain
// frontend loading and unloading a fresh copy of the core as often. What the plain frontend grows
// by is the core's own; the plugin should grow by no more than that.
//
// Every figure comes from a child process of its own, so no run inherits another's heap.
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "ffgl/FFGL.h"
#include "host_session.h"
#include "platform/clock.h"
#include "tests/support/mini_frontend.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kHostTickNs = 16'666'667;
constexpr int kFramesPlayed = 30;
constexpr int kCycles = 200;
// Cycles before the first reading, so that caches and pools that fill once are already full.
constexpr int kWarmupCycles = 10;
constexpr int kFramesPerCycle = 2;
constexpr int kInstanceCounts[] = {1, 4, 8};

// Resident memory in MiB, after handing freed heap back so that it does not count.
double ResidentMiB() {
    malloc_trim(0);
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// The plugin in this process, driven as a host drives it, on one GL context.
class PluginRun {
  public:
    PluginRun() {
        platform::SetClockForTesting(&clock);
        std::string error;
        context = ffglhost::GlContext::Create(64, 64, error);
        if (context == nullptr) {
            std::fprintf(stderr, "no GL context: %s\n", error.c_str());
            return;
        }
        module = ffglhost::PluginModule::FromLinked(&plugMain, &SetLogCallback);
        session = std::make_unique<ffglhost::HostSession>(*module);
        if (!session->Initialise()) session.reset();
    }
    ~PluginRun() {
        session.reset();  // before the context
        module.reset();
        context.reset();
        platform::SetClockForTesting(nullptr);
    }
    PluginRun(const PluginRun&) = delete;
    PluginRun& operator=(const PluginRun&) = delete;

    bool Ready() const { return session != nullptr; }

    ffglhost::InstanceId Add() {
        ffglhost::InstanceId instance = session->Instantiate(64, 64);
        std::string error;
        if (instance == nullptr || !session->SetByName(instance, "Speed", "0.5", error) ||
            !session->SetByName(instance, "Core", "", error))
            return nullptr;
        return instance;
    }
    bool SetRom(ffglhost::InstanceId instance, const std::string& rom) {
        std::string error;
        return session->SetByName(instance, "ROM", rom, error);
    }
    // One host frame for every instance.
    bool Render(const std::vector<ffglhost::InstanceId>& instances) {
        clock.Advance(kHostTickNs);
        for (ffglhost::InstanceId instance : instances)
            if (session->ProcessFrame(instance, *context) != 0) return false;
        return true;
    }

  private:
    platform::ManualClock clock;
    std::unique_ptr<ffglhost::GlContext> context;
    std::unique_ptr<ffglhost::PluginModule> module;
    std::unique_ptr<ffglhost::HostSession> session;
};

// Figures: resident MiB before any instance, then with `count` instances playing.
std::vector<double> PluginInstances(const Case& c, int count) {
    PluginRun run;
    if (!run.Ready()) return {};
    const double before = ResidentMiB();
    std::vector<ffglhost::InstanceId> instances;
    for (int i = 0; i < count; ++i) {
        ffglhost::InstanceId instance = run.Add();
        if (instance == nullptr || !run.SetRom(instance, RomPath(c.rom))) return {};
        instances.push_back(instance);
    }
    for (int frame = 0; frame < kFramesPlayed; ++frame)
        if (!run.Render(instances)) return {};
    return {before, ResidentMiB()};
}

// A private copy of the core for each frontend, as the plugin makes one for each load.
fs::path CopyOfCore(const Case& c, const fs::path& folder, int index) {
    const fs::path copy =
        folder / ("copy" + std::to_string(index) + "_" + fs::path(c.corePath).filename().string());
    std::error_code error;
    fs::copy_file(c.corePath, copy, fs::copy_options::overwrite_existing, error);
    return error ? fs::path() : copy;
}

std::vector<double> PlainInstances(const Case& c, int count, const fs::path& folder) {
    const double before = ResidentMiB();
    std::vector<std::unique_ptr<MiniFrontend>> frontends;
    for (int i = 0; i < count; ++i) {
        const fs::path copy = CopyOfCore(c, folder, i);
        std::string error;
        auto frontend = MiniFrontend::Open(copy.string(), error, true);
        if (frontend == nullptr || !frontend->LoadGame(RomPath(c.rom))) return {};
        frontends.push_back(std::move(frontend));
    }
    for (int frame = 0; frame < kFramesPlayed; ++frame)
        for (auto& frontend : frontends) {
            frontend->RunFrames(1);
            frontend->audio.clear();
        }
    return {before, ResidentMiB()};
}

// Figures: resident MiB after the warm-up cycles, then after all cycles.
std::vector<double> PluginCycles(const Case& c) {
    PluginRun run;
    if (!run.Ready()) return {};
    ffglhost::InstanceId instance = run.Add();
    if (instance == nullptr) return {};
    const std::vector<ffglhost::InstanceId> one{instance};
    double warm = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        if (cycle == kWarmupCycles) warm = ResidentMiB();
        if (!run.SetRom(instance, RomPath(c.rom))) return {};
        for (int frame = 0; frame < kFramesPerCycle; ++frame)
            if (!run.Render(one)) return {};
        if (!run.SetRom(instance, "") || !run.Render(one)) return {};  // unloads the game
    }
    return {warm, ResidentMiB()};
}

std::vector<double> PlainCycles(const Case& c, const fs::path& folder) {
    double warm = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        if (cycle == kWarmupCycles) warm = ResidentMiB();
        const fs::path copy = CopyOfCore(c, folder, cycle);
        std::string error;
        auto frontend = MiniFrontend::Open(copy.string(), error, true);
        if (frontend == nullptr || !frontend->LoadGame(RomPath(c.rom))) return {};
        frontend->RunFrames(kFramesPerCycle);
        frontend.reset();
        std::error_code ignored;
        fs::remove(copy, ignored);
    }
    return {warm, ResidentMiB()};
}

int Run() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const TempFolder scratch;
    const fs::path& folder = scratch.Path();
    // The embedded cores, the private copies and the saves all land in this folder.
    setenv("TMPDIR", folder.c_str(), 1);
    setenv("XDG_DATA_HOME", folder.c_str(), 1);

    std::printf(
        "Resident memory (MiB, after malloc_trim) of one process; \"base\" is the process "
        "before any instance or core\n\n");
    std::printf("%-5s %9s %9s %9s %10s %9s %9s %10s\n", "core", "instances", "plugin", "base",
                "each", "plain", "base", "each");
    bool failed = false;
    for (const Case& c : kCases) {
        for (int count : kInstanceCounts) {
            const auto plugin = InChild([&] { return PluginInstances(c, count); });
            const auto plain = InChild([&] { return PlainInstances(c, count, folder); });
            if (plugin.size() != 2 || plain.size() != 2) {
                std::printf("%-5s %9d   (failed)\n", c.label, count);
                failed = true;
                continue;
            }
            std::printf("%-5s %9d %9.1f %9.1f %10.1f %9.1f %9.1f %10.1f\n", c.label, count,
                        plugin[1], plugin[0], (plugin[1] - plugin[0]) / count, plain[1], plain[0],
                        (plain[1] - plain[0]) / count);
        }
    }

    std::printf("\nGrowth over %d load/unload cycles (%d frames each), counted from cycle %d\n\n",
                kCycles - kWarmupCycles, kFramesPerCycle, kWarmupCycles);
    std::printf("%-5s %12s %12s %12s %12s %12s\n", "core", "plugin MiB", "plain MiB",
                "plugin KiB/c", "plain KiB/c", "ours KiB/c");
    for (const Case& c : kCases) {
        const auto plugin = InChild([&] { return PluginCycles(c); });
        const auto plain = InChild([&] { return PlainCycles(c, folder); });
        if (plugin.size() != 2 || plain.size() != 2) {
            std::printf("%-5s   (failed)\n", c.label);
            failed = true;
            continue;
        }
        const double cycles = kCycles - kWarmupCycles;
        const double pluginGrowth = plugin[1] - plugin[0];
        const double plainGrowth = plain[1] - plain[0];
        std::printf("%-5s %12.1f %12.1f %12.1f %12.1f %12.1f\n", c.label, pluginGrowth, plainGrowth,
                    1024.0 * pluginGrowth / cycles, 1024.0 * plainGrowth / cycles,
                    1024.0 * (pluginGrowth - plainGrowth) / cycles);
    }
    return failed ? 1 : 0;
}

}  // namespace

int main() { return RunPrintingFailures(Run); }
