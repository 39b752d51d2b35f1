#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "input/pad_input.h"
#include "platform/device_runtime.h"
#include "platform/pad_api.h"

namespace input {

// The devices of one PadInput, shared by the render thread and the enumeration thread. Which
// thread may touch what is noted at each field.
class PadDevices {
  public:
    PadDevices(const platform::PadApi& api, const platform::DeviceRuntime& runtime) noexcept
        : api(api), runtime(runtime) {}

    // Body of enumThread: a pass at once, then one a kEnumerationPeriod after each, until stop.
    void EnumerationThread() noexcept;

    const platform::PadApi& api;
    const platform::DeviceRuntime& runtime;

    // Set by Open, before any thread starts; read by both.
    platform::PadModule xinputModule = nullptr;
    platform::XInputGetStateFunction xinputGetState = nullptr;

    // Render thread only.
    std::array<XInputSlot, 4> slots{};
    std::vector<JoystickEntry> polledJoysticks;
    std::map<uint32_t, uint32_t> lastJoystickButtons;
    int32_t seenGeneration = -1;
    std::thread enumThread;
    bool startTried = false;
    uint64_t lastStartTryMs = 0;

    // Under mutex.
    std::mutex mutex;
    std::condition_variable wakeup;
    bool stop = false;
    bool ready = false;
    std::vector<JoystickEntry> publishedJoysticks;

    // Atomic: only the enumeration thread sets a flag, only Poll clears one. generation rises
    // under mutex and is read without it.
    std::array<std::atomic<bool>, 4> xinputPresent{};
    std::atomic<int32_t> generation{0};

  private:
    void ProbeXInput() noexcept;
    std::vector<JoystickEntry> ListJoysticks() const;
    void Publish(std::vector<JoystickEntry>&& fresh);
};

// The slot or listed stick that a choice names, or neither.
struct ChosenPad {
    const XInputSlot* slot = nullptr;
    const JoystickEntry* stick = nullptr;
};

ChosenPad ChoosePad(const PadDevices* devices, DeviceChoice choice, int32_t autoIndex) noexcept;

}  // namespace input
