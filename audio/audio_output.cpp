/*
 * Implements the ring between the render thread and the playback thread. Push copies frames in
 * behind writePos. Pull reads them out at a ratio near 1 with linear interpolation and advances
 * readPos. ResetRing and Reset clear both positions and recompute the limits for a sample rate.
 * Positions count frames without wrapping and are masked into the ring, so writePos minus readPos
 * is the fill. The device reaches Pull through DataCallback, with the object as its user pointer.
 */
#include "audio/audio_output.h"

#include <algorithm>
#include <cstring>

namespace audio {

AudioOutput::AudioOutput() : AudioOutput(AudioOutputHooks{}) {}

AudioOutput::AudioOutput(AudioOutputHooks hooks)
    : hooks(std::move(hooks)), ring(std::make_unique<std::int16_t[]>(kAudioRingFrames * 2)) {}

AudioOutput::~AudioOutput() { Stop(); }

void AudioOutput::Push(const std::int16_t* frames, std::uint64_t frameCount) noexcept {
    if (frames == nullptr) return;
    std::int32_t peak = 0;
    // The peak is taken over every pushed frame, even when not running or when frames are dropped.
    for (std::uint64_t s = 0; s < frameCount * 2; ++s) {
        const std::int32_t sample = frames[s];
        peak = std::max(peak, sample < 0 ? -sample : sample);
    }
    if (peak > peakLevel) peakLevel = peak;
    if (!running) return;

    const std::uint64_t w = writePos.load(std::memory_order_relaxed);
    const std::uint64_t r = readPos.load(std::memory_order_acquire);
    const std::uint64_t fill = w - r;
    // Push never fills past limits.maxFill, and frames beyond the space are dropped. With a fill
    // of 4000 and maxFill 4096, at most 96 are stored.
    const std::uint64_t space = limits.maxFill >= fill ? limits.maxFill - fill : 0;
    const std::uint64_t n = std::min(space, frameCount);
    const std::uint64_t slot = w & kAudioRingMask;
    // The copy is split in two when it wraps. At slot 16380 with n of 10, it writes 4 frames at
    // the end and 6 from index 0.
    const std::uint64_t first = std::min(n, kAudioRingFrames - slot);
    std::memcpy(&ring[slot * 2], frames, first * 2 * sizeof(std::int16_t));
    std::memcpy(&ring[0], frames + first * 2, (n - first) * 2 * sizeof(std::int16_t));
    // The release store publishes the copied samples before Pull's acquire load can see the new
    // position.
    writePos.store(w + n, std::memory_order_release);
}

void AudioOutput::Pull(std::int16_t* out, std::uint64_t frameCount) noexcept {
    const std::uint64_t r = readPos.load(std::memory_order_relaxed);
    const std::uint64_t avail = writePos.load(std::memory_order_acquire) - r;

    if (buffering.load(std::memory_order_relaxed)) {
        // While buffering, the output is silence until the fill reaches startThreshold. Playback
        // then starts at phase 0, with the smoothing seeded at the current fill.
        if (avail < limits.startThreshold) {
            std::memset(out, 0, frameCount * 2 * sizeof(std::int16_t));
            return;
        }
        buffering.store(false, std::memory_order_relaxed);
        readPhase = 0.0;
        smoothedFill = static_cast<double>(avail);
    } else {
        // Each call moves the smoothed fill 5 % of the way toward the current fill.
        smoothedFill = smoothedFill + (static_cast<double>(avail) - smoothedFill) * kFillSmoothing;
    }

    const double target = static_cast<double>(limits.targetFill);
    // Take target 3200 (48000/15) and a smoothed fill of 3600: err is 400/3200*0.008 = 0.001 and
    // ratio is 1.001, so reading speeds up to drain the surplus. The ratio stays within 0.992 to
    // 1.008.
    const double err = (smoothedFill - target) / target * kMaxRatioDeviation;
    const double ratio =
        err < -kMaxRatioDeviation ? kMinReadRatio : 1.0 + std::min(err, kMaxRatioDeviation);
    readRatio.store(ratio);

    // Written so that a volume that is not a number gives silence.
    const float v = volume.load();
    const float g = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
    // Squaring gives a gentler curve, so a volume of 0.5 plays at 0.25.
    const float gain = g * g;

    double pos = readPhase;
    for (std::uint64_t k = 0; k < frameCount; ++k) {
        const auto i = static_cast<std::uint64_t>(pos);
        // Each output frame needs ring frames i and i+1. When those run out, the rest is silence,
        // an underrun is counted and buffering starts again.
        if (i + 1 >= avail) {
            std::memset(out + k * 2, 0, (frameCount - k) * 2 * sizeof(std::int16_t));
            underrunCount.fetch_add(1, std::memory_order_relaxed);
            buffering.store(true, std::memory_order_relaxed);
            break;
        }
        const auto frac = static_cast<float>(pos - static_cast<double>(i));
        const std::int16_t* a = &ring[((r + i) & kAudioRingMask) * 2];
        const std::int16_t* b = &ring[((r + i + 1) & kAudioRingMask) * 2];
        for (int c = 0; c < 2; ++c) {
            const std::int32_t d = static_cast<std::int32_t>(b[c]) - a[c];
            // The result lies between a*gain and b*gain, so the int16 cast stays in range.
            const float y = (static_cast<float>(d) * frac + static_cast<float>(a[c])) * gain;
            out[k * 2 + c] = static_cast<std::int16_t>(y);
        }
        pos += ratio;
    }

    // The whole frames passed are consumed and the fraction carries into the next call. A pos of
    // 480.3 consumes 480 and leaves a phase of 0.3.
    const std::uint64_t consumed = std::min(static_cast<std::uint64_t>(pos), avail);
    readPhase = pos - static_cast<double>(consumed);
    readPos.store(r + consumed, std::memory_order_release);
}

void AudioOutput::DataCallback(void* user, std::int16_t* out, std::uint64_t frameCount) noexcept {
    static_cast<AudioOutput*>(user)->Pull(out, frameCount);
}

void AudioOutput::ResetRing(std::uint32_t sampleRate) noexcept {
    readPos.exchange(0);
    writePos.exchange(0);
    buffering.store(true);
    limits = AudioLimitsForRate(sampleRate, kAudioRingFrames);
    readPhase = 0.0;
    smoothedFill = static_cast<double>(limits.targetFill);
}

void AudioOutput::Reset(std::uint32_t sampleRate) noexcept {
    Stop();
    ResetRing(sampleRate);
    // This lets Push store frames even though no device thread pulls them.
    running = true;
}

}  // namespace audio
