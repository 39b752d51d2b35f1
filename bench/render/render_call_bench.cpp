// Prints, for each real core on its colour test ROM, the mean cost of one plugin render call at
// 640x480 (one core frame per call, glFinish included) against the core's retro_run alone.
#include <GL/glew.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host_session.h"
#include "platform/clock.h"
#include "tests/fixtures/test_roms.h"
#include "tests/support/tessaramund_test_access.h"
#include "tests/unit/fixtures/mini_frontend.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 480;
constexpr std::int64_t kHostTickNs = 16'666'667;
// Enough calls for the pacer to lock to one core frame per call before timing starts.
constexpr int kWarmupCalls = 120;
constexpr int kTimedCalls = 600;

struct Case {
    const char* label;
    const char* rom;
    const char* corePath;
};

constexpr Case kCases[] = {
    {"Nestopia", kColorNesFile, kNesCorePath},
    {"bsnes-mercury", kColorSfcFile, kSnesCorePath},
};

struct Stats {
    bool valid = false;
    double meanUs = 0.0;
    double medianUs = 0.0;
};

std::string RomPath(const char* file) { return std::string(TEST_ROM_DIR) + "/" + file; }

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

Stats Summarise(std::vector<double> samples) {
    Stats stats;
    if (samples.empty()) return stats;
    double sum = 0.0;
    for (double s : samples) sum += s;
    std::sort(samples.begin(), samples.end());
    stats.valid = true;
    stats.meanUs = sum / static_cast<double>(samples.size());
    stats.medianUs = samples[samples.size() / 2];
    return stats;
}

Stats TimeRetroRun(const Case& c) {
    std::string error;
    auto frontend = MiniFrontend::Open(c.corePath, error);
    if (frontend == nullptr) {
        std::fprintf(stderr, "%s: %s\n", c.label, error.c_str());
        return {};
    }
    if (!frontend->LoadGame(RomPath(c.rom))) {
        std::fprintf(stderr, "%s: could not load %s\n", c.label, c.rom);
        return {};
    }
    frontend->RunFrames(kWarmupCalls);
    std::vector<double> samples;
    samples.reserve(kTimedCalls);
    for (int i = 0; i < kTimedCalls; ++i) {
        frontend->audio.clear();
        const auto start = Clock::now();
        frontend->RunFrames(1);
        samples.push_back(Micros(Clock::now() - start));
    }
    return Summarise(std::move(samples));
}

void PrintLog(const char* label) {
    for (const auto& line : ffglhost::TakeLogLines())
        std::fprintf(stderr, "%s: log: %s\n", label, line.c_str());
}

Stats TimeRenderCall(const Case& c, const ffglhost::PluginModule& module,
                     platform::ManualClock& clock, std::string& renderer) {
    std::string error;
    auto context = ffglhost::GlContext::Create(kWidth, kHeight, error);
    if (context == nullptr) {
        std::fprintf(stderr, "%s: no GL context: %s\n", c.label, error.c_str());
        return {};
    }
    renderer = context->Renderer();
    ffglhost::HostSession session(module);  // destroyed before the context
    if (!session.Initialise()) {
        std::fprintf(stderr, "%s: plugin did not initialise\n", c.label);
        return {};
    }
    ffglhost::InstanceId instance = session.Instantiate(kWidth, kHeight);
    if (instance == nullptr) {
        std::fprintf(stderr, "%s: plugin did not instantiate\n", c.label);
        return {};
    }
    // "Core" empty: the embedded copy of the core, a separate module from the baseline's.
    if (!session.SetByName(instance, "Speed", "0.5", error) ||
        !session.SetByName(instance, "Core", "", error) ||
        !session.SetByName(instance, "ROM", RomPath(c.rom), error)) {
        std::fprintf(stderr, "%s: %s\n", c.label, error.c_str());
        return {};
    }
    auto renderOnce = [&] {
        clock.Advance(kHostTickNs);
        const std::uint32_t result = session.ProcessFrame(instance, *context);
        glFinish();
        return result == 0;
    };
    for (int i = 0; i < kWarmupCalls; ++i) {
        if (!renderOnce()) {
            std::fprintf(stderr, "%s: render call failed\n", c.label);
            return {};
        }
    }
    Tessaramund& plugin = TessaramundTestAccess::FromInstance(instance);
    if (!TessaramundTestAccess::Host(plugin).gameLoaded) {
        std::fprintf(stderr, "%s: the plugin did not load %s\n", c.label, c.rom);
        PrintLog(c.label);
        return {};
    }
    const FramePacer& pacer = TessaramundTestAccess::Pacer(plugin);
    if (!pacer.locked || pacer.ratioNum != 1 || pacer.ratioDen != 1)
        std::fprintf(stderr, "%s: warning: pacer not locked to one core frame per call\n", c.label);

    std::vector<double> samples;
    samples.reserve(kTimedCalls);
    for (int i = 0; i < kTimedCalls; ++i) {
        const auto start = Clock::now();
        renderOnce();
        samples.push_back(Micros(Clock::now() - start));
    }
    PrintLog(c.label);
    return Summarise(std::move(samples));
}

}  // namespace

int main() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform::ManualClock clock;
    platform::SetClockForTesting(&clock);
    auto module = ffglhost::PluginModule::FromLinked(&plugMain, &SetLogCallback);
    module->EnableLogging(true);

    struct Row {
        const Case* c;
        Stats render;
        Stats run;
    };
    std::vector<Row> rows;
    std::string renderer;
    for (const Case& c : kCases) {
        // One at a time: the baseline's core is gone before the plugin loads its own copy.
        const Stats run = TimeRetroRun(c);
        const Stats render = TimeRenderCall(c, *module, clock, renderer);
        rows.push_back({&c, render, run});
    }
    module->EnableLogging(false);
    module.reset();
    platform::SetClockForTesting(nullptr);

    std::printf(
        "Render call at %ux%u on %s: %d timed calls after %d warm-up calls, one core frame "
        "per call, glFinish included\n\n",
        kWidth, kHeight, renderer.empty() ? "(no GL)" : renderer.c_str(), kTimedCalls,
        kWarmupCalls);
    std::printf("%-14s %12s %12s %12s %12s %8s\n", "core", "render mean", "render med", "run mean",
                "run med", "ratio");
    for (const Row& row : rows) {
        std::printf("%-14s", row.c->label);
        for (const Stats* s : {&row.render, &row.run}) {
            if (s->valid) {
                std::printf(" %10.1fus %10.1fus", s->meanUs, s->medianUs);
            } else {
                std::printf(" %12s %12s", "n/a", "n/a");
            }
        }
        if (row.render.valid && row.run.valid && row.run.meanUs > 0.0) {
            std::printf(" %7.2fx\n", row.render.meanUs / row.run.meanUs);
        } else {
            std::printf(" %8s\n", "n/a");
        }
    }
    return 0;
}
