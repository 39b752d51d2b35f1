// Prints, for each real core on its colour test ROM, the memory of one process with 1, 4 and 8
// plugin instances playing it, beside a plain frontend holding as many copies of the core; and
// what one instance keeps per game as "ROM" switches between two copies of the game, beside the
// plain frontend loading, playing and freeing a fresh copy of the core as often. What the plain
// frontend keeps is the core's own; the plugin should keep no more than that. Memory is resident
// memory on Linux and committed private memory on Windows; "heap in use" counts only what is
// allocated and not freed, so it tells what was kept from what a heap keeps committed around it.
// TLS indexes (Windows) and handles or file descriptors kept per load must both be 0.
//
//   memory_bench [--loads N]    (game changes measured; 200 by default)
//
// Every figure comes from a child process of its own, so no run inherits another's heap.
#include <malloc.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "ffgl/FFGL.h"
#include "host_session.h"
#include "platform/clock.h"
#include "tests/support/mini_frontend.h"
#include "tests/support/process_resources.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kHostTickNs = 16'666'667;
constexpr int kFramesPlayed = 30;
int loads = 200;
// Loads before the first reading, so that caches and pools that fill once are already full.
constexpr int kWarmupLoads = 10;
constexpr int kFramesPerLoad = 2;
constexpr int kInstanceCounts[] = {1, 4, 8};

#ifdef _WIN32
constexpr const char* kMemoryKind = "committed private memory";

// Committed private memory in MiB (what a host's commit charge grows by), after handing freed
// heap back so that it does not count.
double MemoryMiB() {
    _heapmin();
    MEMORY_BASIC_INFORMATION region{};
    std::size_t total = 0;
    for (const char* address = nullptr;
         VirtualQuery(address, &region, sizeof region) == sizeof region;
         address = static_cast<const char*>(region.BaseAddress) + region.RegionSize)
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    return static_cast<double>(total) / (1024.0 * 1024.0);
}

void SetEnvironmentFolders(const fs::path& folder) {
    SetEnvironment("TMP", folder.string().c_str());
    SetEnvironment("TEMP", folder.string().c_str());
    SetEnvironment("APPDATA", folder.string().c_str());
}
#else
constexpr const char* kMemoryKind = "resident memory";

// Resident memory in MiB, after handing freed heap back so that it does not count.
double MemoryMiB() {
    malloc_trim(0);
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

void SetEnvironmentFolders(const fs::path& folder) {
    SetEnvironment("TMPDIR", folder.c_str());
    SetEnvironment("XDG_DATA_HOME", folder.c_str());
}
#endif

int HandleCount(const ProcessResources& resources) {
    int count = 0;
    for (const auto& [kind, number] : resources.handles) count += number;
    return count;
}

// One reading: memory, heap in use, TLS indexes and handles.
constexpr std::size_t kReadingSize = 4;

void AppendReading(std::vector<double>& figures) {
    const ProcessResources resources = TakeProcessResources();
    figures.push_back(MemoryMiB());
    figures.push_back(static_cast<double>(HeapBytesInUse()) / (1024.0 * 1024.0));
    figures.push_back(resources.tlsIndexes);
    figures.push_back(HandleCount(resources));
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
    const double before = MemoryMiB();
    std::vector<ffglhost::InstanceId> instances;
    for (int i = 0; i < count; ++i) {
        ffglhost::InstanceId instance = run.Add();
        if (instance == nullptr || !run.SetRom(instance, RomPath(c.rom))) return {};
        instances.push_back(instance);
    }
    for (int frame = 0; frame < kFramesPlayed; ++frame)
        if (!run.Render(instances)) return {};
    return {before, MemoryMiB()};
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
    const double before = MemoryMiB();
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
    return {before, MemoryMiB()};
}

// Figures: two readings (AppendReading), after the warm-up loads and after all loads.
std::vector<double> PluginGameChanges(const Case& c, const fs::path& folder) {
    // Two files of the game, as a VJ switches between two games of one console.
    const fs::path source = RomPath(c.rom);
    const fs::path roms[2] = {folder / ("first" + source.extension().string()),
                              folder / ("second" + source.extension().string())};
    std::error_code error;
    for (const auto& rom : roms)
        fs::copy_file(source, rom, fs::copy_options::overwrite_existing, error);
    if (error) return {};
    PluginRun run;
    if (!run.Ready()) return {};
    ffglhost::InstanceId instance = run.Add();
    if (instance == nullptr) return {};
    const std::vector<ffglhost::InstanceId> one{instance};
    std::vector<double> figures;
    for (int load = 0; load < loads; ++load) {
        if (load == kWarmupLoads) AppendReading(figures);
        if (!run.SetRom(instance, roms[load % 2].string())) return {};
        for (int frame = 0; frame < kFramesPerLoad; ++frame)
            if (!run.Render(one)) return {};
    }
    AppendReading(figures);
    return figures;
}

std::vector<double> PlainGameChanges(const Case& c, const fs::path& folder) {
    std::vector<double> figures;
    for (int load = 0; load < loads; ++load) {
        if (load == kWarmupLoads) AppendReading(figures);
        const fs::path copy = CopyOfCore(c, folder, load);
        std::string error;
        auto frontend = MiniFrontend::Open(copy.string(), error, true);
        if (frontend == nullptr || !frontend->LoadGame(RomPath(c.rom))) return {};
        frontend->RunFrames(kFramesPerLoad);
        frontend.reset();
        std::error_code ignored;
        fs::remove(copy, ignored);
    }
    AppendReading(figures);
    return figures;
}

int Run() {
    SetEnvironment("SDL_AUDIODRIVER", "dummy");
    const TempFolder scratch;
    const fs::path& folder = scratch.Path();
    // The embedded cores, the private copies and the saves all land in this folder.
    SetEnvironmentFolders(folder);

    std::printf("%s (MiB) of one process; \"base\" is the process before any instance or core\n\n",
                kMemoryKind);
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

    std::printf(
        "\nKept per load, over %d game changes (%d frames each), counted from load %d: the plugin "
        "switching \"ROM\" between two copies of the game, the plain frontend loading a fresh "
        "copy of the core\n\n",
        loads - kWarmupLoads, kFramesPerLoad, kWarmupLoads);
    std::printf("%-5s %-7s %12s %16s %8s %8s\n", "core", "", "memory KiB", "heap in use KiB", "TLS",
                "handles");
    for (const Case& c : kCases) {
        const auto plugin = InChild([&] { return PluginGameChanges(c, folder); });
        const auto plain = InChild([&] { return PlainGameChanges(c, folder); });
        if (plugin.size() != 2 * kReadingSize || plain.size() != 2 * kReadingSize) {
            std::printf("%-5s   (failed)\n", c.label);
            failed = true;
            continue;
        }
        const double counted = loads - kWarmupLoads;
        auto perLoad = [counted](const std::vector<double>& figures, std::size_t i) {
            return (figures[kReadingSize + i] - figures[i]) / counted;
        };
        const std::vector<double> ours = {
            perLoad(plugin, 0) - perLoad(plain, 0), perLoad(plugin, 1) - perLoad(plain, 1),
            perLoad(plugin, 2) - perLoad(plain, 2), perLoad(plugin, 3) - perLoad(plain, 3)};
        auto row = [&](const char* who, double memory, double heap, double tls, double handles) {
            std::printf("%-5s %-7s %12.1f %16.1f %8.2f %8.2f\n", c.label, who, 1024.0 * memory,
                        1024.0 * heap, tls, handles);
        };
        row("plugin", perLoad(plugin, 0), perLoad(plugin, 1), perLoad(plugin, 2),
            perLoad(plugin, 3));
        row("plain", perLoad(plain, 0), perLoad(plain, 1), perLoad(plain, 2), perLoad(plain, 3));
        row("ours", ours[0], ours[1], ours[2], ours[3]);
    }
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--loads")
        loads = std::max(std::atoi(argv[2]), kWarmupLoads + 1);
    return RunPrintingFailures(Run);
}
