// A host that loads the module, turns "MIDI" on (and leaves "Keyboard" on Game Keys), renders one
// frame and ends without destroying the instance. The process must end with status 0 whatever
// the module's process-wide threads are doing then.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host_session.h"
#include "platform/simulated/sim_clock.h"
#include "platform/simulated/sim_midi.h"

using namespace ffglhost;

namespace {

// Never destroyed (the host ends with its instance alive); held here so that they stay reachable.
PluginModule* module = nullptr;
GlContext* context = nullptr;
HostSession* session = nullptr;

}  // namespace

// This host ends without destroying what it made, on purpose: nothing it leaves is a leak.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name LeakSanitizer looks for.
extern "C" int __lsan_is_turned_off() { return 1; }

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const int device = simdev::PlugMidiDevice(u"Keys");
    std::string error;
    module = PluginModule::Load(argv[1], error).release();
    if (!module) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 3;
    }
    context = GlContext::Create(64, 48, error).release();
    if (!context) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 4;
    }
    session = new HostSession(*module);
    if (!session->Initialise()) return 5;
    InstanceId instance = session->Instantiate(64, 48);
    const auto midi = session->FindParameter("MIDI");
    if (!instance || !midi || !session->SetFloat(instance, *midi, 1.0f)) return 6;
    if (session->ProcessFrame(instance, *context) != ffabi::kSuccess) return 7;
    // Once the module's listener has the device open, let it take a message and start its next
    // scan while the process ends.
    if (simdev::WaitForMidiDeviceStarted(device, std::chrono::seconds(5))) {
        simdev::SendMidi(device, 0x90, 60, 100);
        simdev::WaitForMidiDelivery(std::chrono::seconds(20));
        simdev::AdvanceMs(2000);
    }
    return 0;
}
