/*
 * Points every device-runtime call at the simulated devices' clock, wait and thread start.
 */
#include "platform/device_runtime.h"
#include "platform/simulated/sim_clock.h"

namespace platform {

namespace {

constexpr DeviceRuntime kSimulatedRuntime{simdev::NowMs, simdev::WaitUntil, simdev::StartThread};

}  // namespace

const DeviceRuntime& GetDeviceRuntime() noexcept { return kSimulatedRuntime; }

}  // namespace platform
