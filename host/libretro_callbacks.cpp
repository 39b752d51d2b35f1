/*
 * Implements the libretro callbacks every core receives, together with the host's answers to
 * environment queries. Each callback finds its host through CurrentHost() and returns a neutral
 * value when no host is current; no exception escapes into the core. Video frames are copied into
 * the host's buffer, audio goes to its AudioOutput, and input is read from the port state the
 * plugin sets.
 */
#include <cstdarg>
#include <cstring>
#include <string_view>

#include "audio/audio_output.h"
#include "host/libretro_host.h"

namespace host {

namespace {

// The low byte of a device id is its base device type; any subclass in the higher bits is ignored.
constexpr unsigned kDeviceMask = 0xFF;
// Far beyond any console picture (8192 x 8192 at 4 bytes); a larger frame is nonsense and dropped.
constexpr std::uint64_t kMaxFrameBytes = std::uint64_t{256} << 20;

}  // namespace

// The pointer handed back points into the stored string, so it stays valid only until `variables`
// changes.
bool LibretroHost::GetVariable(retro_variable* variable) const {
    if (variable == nullptr || variable->key == nullptr) return false;
    const auto found = variables.find(variable->key);
    if (found == variables.end()) {
        variable->value = nullptr;
        return false;
    }
    variable->value = found->second.c_str();
    return true;
}

// Each option starts at the first value of its "Description; a|b|c" list.
void LibretroHost::SetVariables(const retro_variable* declared) {
    if (declared == nullptr) return;
    for (const retro_variable* entry = declared; entry->key != nullptr; ++entry) {
        std::string_view options = entry->value != nullptr ? entry->value : "";
        // For "Speed; fast|slow" the part after "; " is "fast|slow" and the value stored is
        // "fast". A value without "; " is split on '|' from its start, and a null value stores an
        // empty string.
        if (const auto separator = options.find("; "); separator != std::string_view::npos)
            options.remove_prefix(separator + 2);
        // A key declared twice keeps the value from its later declaration.
        variables[entry->key] = std::string(options.substr(0, options.find('|')));
    }
}

bool LibretroHost::HandleEnvironment(unsigned cmd, void* data) {
    switch (cmd) {
        case RETRO_ENVIRONMENT_GET_CAN_DUPE:
            if (data == nullptr) return false;
            *static_cast<bool*>(data) = true;
            return true;
        case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
            if (data == nullptr) return false;
            *static_cast<const char**>(data) = systemDirectory.c_str();
            return true;
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: {
            if (data == nullptr) return false;
            std::uint32_t format = 0;
            std::memcpy(&format, data, sizeof format);
            // Formats above RGB565 are refused, so pixelFormat stays one of the three defined
            // formats and the core learns its choice was rejected.
            if (format > RETRO_PIXEL_FORMAT_RGB565) return false;
            pixelFormat = static_cast<std::int32_t>(format);
            return true;
        }
        case RETRO_ENVIRONMENT_GET_VARIABLE:
            return GetVariable(static_cast<retro_variable*>(data));
        case RETRO_ENVIRONMENT_SET_VARIABLES:
            SetVariables(static_cast<const retro_variable*>(data));
            return true;
        // The host never changes an option, so the core is always told there is no update.
        case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
            if (data == nullptr) return false;
            *static_cast<bool*>(data) = false;
            return true;
        case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
            if (data == nullptr) return false;
            // Log messages are taken by CoreLogCallback and discarded.
            static_cast<retro_log_callback*>(data)->log = CoreLogCallback;
            return true;
        case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
            if (data == nullptr) return false;
            *static_cast<const char**>(data) = saveDirectory.c_str();
            return true;
        // Returning false tells the core that the command is not supported.
        default:
            return false;
    }
}

bool EnvironmentCallback(unsigned cmd, void* data) noexcept {
    LibretroHost* host = CurrentHost();
    if (host == nullptr) return false;
    try {
        return host->HandleEnvironment(cmd, data);
    } catch (...) {
        return false;
    }
}

void VideoRefreshCallback(const void* data, unsigned width, unsigned height,
                          size_t pitch) noexcept {
    if (data == nullptr) return;
    LibretroHost* host = CurrentHost();
    if (host == nullptr) return;
    // The row size is widened to 64 bits before the check. With pitch 4096 and height 480 a frame
    // is 1,966,080 bytes. A pitch above kMaxFrameBytes / height drops the frame, which also keeps
    // rowBytes * height from overflowing.
    const std::uint64_t rowBytes = pitch;
    if (height != 0 && rowBytes > kMaxFrameBytes / height) return;
    const std::size_t size = static_cast<std::size_t>(rowBytes * height);
    try {
        host->frameBuffer.resize(size);
    } catch (...) {
        return;  // no memory for this frame: keep the previous one
    }
    // A zero-size frame still updates the dimensions and marks a frame ready.
    if (size != 0) std::memcpy(host->frameBuffer.data(), data, size);
    host->frameWidth = width;
    host->frameHeight = height;
    host->framePitch = pitch;
    host->frameReady = true;
}

void AudioSampleCallback(std::int16_t left, std::int16_t right) noexcept {
    LibretroHost* host = CurrentHost();
    if (host == nullptr || host->audio == nullptr) return;
    const std::int16_t frame[2] = {left, right};
    host->audio->Push(frame, 1);
}

size_t AudioSampleBatchCallback(const std::int16_t* data, size_t frames) noexcept {
    LibretroHost* host = CurrentHost();
    if (host != nullptr && host->audio != nullptr && data != nullptr && frames != 0)
        host->audio->Push(data, frames);
    // Every frame is reported as consumed, even when there is no audio output.
    return frames;
}

void InputPollCallback() noexcept {}

std::int16_t InputStateCallback(unsigned port, unsigned device, unsigned index,
                                unsigned id) noexcept {
    const LibretroHost* host = CurrentHost();
    if (host == nullptr || port > 1) return 0;
    // Ports past 1 read as zero. For the analog device, index 0/1 is the left/right stick and id
    // 0/1 is x/y, the same layout SetPortAxes writes.
    switch (device & kDeviceMask) {
        case RETRO_DEVICE_ANALOG:
            if (index > 1 || id > 1) return 0;
            return host->portAxes[port][index][id];
        case RETRO_DEVICE_JOYPAD: {
            if (id > 15) return 0;
            std::uint16_t bits = host->portButtons[port];
            // Extra buttons are merged into port 0 only: with portButtons 0x0001 and extraButtons
            // 0x0100, id 8 reads 1.
            if (port == 0) bits = static_cast<std::uint16_t>(bits | host->extraButtons);
            return static_cast<std::int16_t>((bits >> id) & 1u);
        }
        default:
            return 0;
    }
}

void CoreLogCallback(retro_log_level, const char*, ...) noexcept {}

}  // namespace host
