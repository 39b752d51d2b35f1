// Drives the frame pacer with simulated host clocks and prints, per host and core rate, the game
// speed it delivers and how often jitter changes the frame cadence.
//
// usage: pacer_simulation [jitter_ms=1] [minutes=10] [seed=1]

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "plugin/frame_pacer.h"

using plugin::FramePacer;

namespace {

struct Run {
    std::vector<int> frames;  // per render call
    long long total = 0;
    long long lockedCalls = 0;
    // Stays -1 if the pacer never locks, which main prints as "-".
    long long firstLockCall = -1;
    // Starts far above any frame count, so the first call's count always replaces it.
    int minFrames = 1 << 30;
    int maxFrames = 0;
    double elapsed = 0.0;  // simulated seconds from the first to the last render call
    // Wall-clock time per FramesToRun call, including the bookkeeping around it in the loop.
    double nsPerCall = 0.0;
    std::string mode;
};

// Before the pacer locks it shows "accum"; once locked it shows the pacer's ratio as
// numerator:denominator.
std::string ModeText(const FramePacer& pacer) {
    if (!pacer.locked) return "accum";
    return std::to_string(pacer.ratioNum) + ":" + std::to_string(pacer.ratioDen);
}

// The host renders at hostHz; each render call lands up to jitterSeconds early or late.
Run Simulate(double hostHz, double fps, double seconds, double jitterSeconds, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> jitter(-jitterSeconds, jitterSeconds);
    // Truncated, so 10 minutes at 59.94 Hz gives 35964 calls.
    const long long calls = static_cast<long long>(seconds * hostHz);
    std::vector<double> times(static_cast<std::size_t>(calls));
    for (long long n = 0; n < calls; ++n) {
        // Each call lands at its ideal tick n/hostHz plus a uniform offset. No random number is
        // drawn when jitter is zero, so the steady run's times are exact multiples of the period.
        times[static_cast<std::size_t>(n)] =
            static_cast<double>(n) / hostHz + (jitterSeconds > 0.0 ? jitter(rng) : 0.0);
    }

    Run run;
    run.frames.reserve(times.size());
    FramePacer pacer;
    // Timing starts only after every call time has been generated, so ns/call covers the pacer
    // loop alone.
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t n = 0; n < times.size(); ++n) {
        // The first render call resynchronises, as after a game load.
        const double dt = n == 0 ? 0.0 : times[n] - times[n - 1];
        // The pacer sees only the gap since the previous call, never absolute time, just as a host
        // render call would.
        const int frames = pacer.FramesToRun(dt, fps, 1.0);
        run.frames.push_back(frames);
        run.total += frames;
        if (pacer.locked) {
            ++run.lockedCalls;
            if (run.firstLockCall < 0) run.firstLockCall = static_cast<long long>(n);
        }
        if (frames < run.minFrames) run.minFrames = frames;
        if (frames > run.maxFrames) run.maxFrames = frames;
    }
    const auto stop = std::chrono::steady_clock::now();
    run.nsPerCall = std::chrono::duration<double, std::nano>(stop - start).count() /
                    static_cast<double>(times.size());
    // Speed is measured over this span rather than the requested seconds, since the last call
    // lands short of the full duration.
    run.elapsed = times.back() - times.front();
    run.mode = ModeText(pacer);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    // A value atof cannot read becomes 0, which turns jitter off.
    const double jitterMs = argc > 1 ? std::atof(argv[1]) : 1.0;
    const double minutes = argc > 2 ? std::atof(argv[2]) : 10.0;
    const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    const double seconds = minutes * 60.0;
    const double coreRates[] = {60.0988, 50.007};
    const double hostRates[] = {50.0, 59.94, 60.0, 75.0, 120.0, 144.0};

    std::printf("Frame pacer, %.1f simulated minutes per row, host jitter +/-%.2f ms (seed %llu)\n",
                minutes, jitterMs, static_cast<unsigned long long>(seed));
    std::printf(
        "speed: game frames run / (elapsed time x core fps); judder: render calls whose\n"
        "frame count differs from the same host without jitter (the steady pattern)\n\n");
    std::printf("%9s %8s %6s %9s %8s %10s %9s %10s %6s %9s %7s\n", "core fps", "host Hz", "mode",
                "locked %", "lock s", "speed", "error %", "judder", "min-max", "judder/m",
                "ns/call");
    for (double fps : coreRates) {
        for (double hostHz : hostRates) {
            const Run jittered = Simulate(hostHz, fps, seconds, jitterMs / 1000.0, seed);
            // The same seed with zero jitter gives the pattern this host would show without noise.
            // A call counts as judder wherever the two frame counts differ at the same index.
            const Run steady = Simulate(hostHz, fps, seconds, 0.0, seed);
            long long judder = 0;
            for (std::size_t n = 0; n < jittered.frames.size(); ++n) {
                if (jittered.frames[n] != steady.frames[n]) ++judder;
            }
            // A speed of 1 means exactly elapsed x fps game frames ran. For example, 0.999 reads
            // as an error of -0.1 %.
            const double speed = static_cast<double>(jittered.total) / (jittered.elapsed * fps);
            const double lockedShare = 100.0 * static_cast<double>(jittered.lockedCalls) /
                                       static_cast<double>(jittered.frames.size());
            // Seconds until the first locked call, cut to five characters. For example, call 120
            // at 60 Hz is "2.000000", printed as "2.000".
            const std::string lockTime =
                jittered.firstLockCall < 0
                    ? std::string("-")
                    : std::to_string(static_cast<double>(jittered.firstLockCall) / hostHz)
                          .substr(0, 5);
            const std::string range =
                std::to_string(jittered.minFrames) + "-" + std::to_string(jittered.maxFrames);
            std::printf("%9.4f %8.2f %6s %9.2f %8s %10.6f %+9.4f %10lld %6s %9.2f %7.1f\n", fps,
                        hostHz, jittered.mode.c_str(), lockedShare, lockTime.c_str(), speed,
                        (speed - 1.0) * 100.0, judder, range.c_str(),
                        static_cast<double>(judder) / minutes, jittered.nsPerCall);
        }
    }
    return 0;
}
