/*
 * Maps a numeric device choice to its option text from kDeviceChoiceNames.
 */
#include "input/device_choice.h"

namespace input {

const char* DeviceChoiceName(uint32_t choice) noexcept {
    return choice < kDeviceChoiceNames.size() ? kDeviceChoiceNames[choice] : "?";
}

}  // namespace input
