// Loads the MIDI user module, switches MIDI on in one instance, renders one frame, unloads the
// module and ends the process without destroying the instance. The listener thread must survive
// both: its next scan and the next MIDI message run in the unloaded module's code, and the end of
// the process destroys its globals.
#include <dlfcn.h>

#include <cstdio>

#include "platform/simulated/sim_clock.h"
#include "platform/simulated/sim_midi.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int device = simdev::PlugMidiDevice(u"Keys");
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    auto create = reinterpret_cast<void* (*)()>(dlsym(module, "MidiUserCreate"));
    auto render = reinterpret_cast<unsigned (*)(void*, int)>(dlsym(module, "MidiUserRenderFrame"));
    if (!create || !render) return 4;
    void* instance = create();
    render(instance, 1);
    const auto bound = std::chrono::seconds(20);
    if (!simdev::WaitForMidiDeviceCountCalls(1, bound) || !simdev::WaitForWaiters(1, bound))
        return 5;
    simdev::SendMidi(device, 0x90, 60, 100);
    if (!simdev::WaitForMidiDelivery(bound)) return 6;
    if (render(instance, 1) != (1u << 8 | 1u << 4)) return 7;  // one device, Up held

    dlclose(module);
    // The listener's next scan, and a message for its callback, after the unload.
    simdev::AdvanceMs(2000);
    if (!simdev::WaitForMidiDeviceCountCalls(2, bound) || !simdev::WaitForWaiters(1, bound))
        return 8;
    simdev::SendMidi(device, 0x80, 60, 0);
    if (!simdev::WaitForMidiDelivery(bound)) return 9;
    return 0;
}
