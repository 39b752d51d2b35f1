// A module that uses the MIDI client the way the plugin module does: one client per instance,
// enabled and read on every render call. The unload test loads it, switches MIDI on and lets
// the process end without ever destroying the client.
#include "input/midi_client.h"

using input::MidiMap;

extern "C" {

__attribute__((visibility("default"))) void* MidiUserCreate() {
    return input::MidiClient::Create().release();
}

// One render call's MIDI work: enable, the counts, the held bindings.
__attribute__((visibility("default"))) unsigned MidiUserRenderFrame(void* instance, int on) {
    auto* client = static_cast<input::MidiClient*>(instance);
    client->SetEnabled(on != 0);
    MidiMap map{};
    map[0] = 0x103C;  // Up on note 60, channel 1
    return static_cast<unsigned>(client->OpenDeviceCount()) << 8 | client->ReadButtons(map);
}
}
