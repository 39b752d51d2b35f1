// Windows test: the WinMM MIDI table and the listener on the real system calls. On a machine (or
// a Wine prefix with winealsa disabled) without MIDI inputs the system lists no device; the
// listener starts, scans, and is stopped and joined.
#include <cstdio>
#include <cstring>
#include <string>

#include "input/midi_client.h"
#include "platform/midi_api.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

}  // namespace

int main() {
    const platform::MidiApi& api = platform::GetMidiApi();
    const std::uint32_t devices = api.midiInGetNumDevs();
    std::printf("MIDI input devices: %u\n", devices);
    Check(devices == 0, "no MIDI input device is listed");

    platform::MidiInCaps caps{};
    Check(api.midiInGetDevCapsW(devices, &caps, sizeof caps) != platform::kMidiOk,
          "caps of an id beyond the list fail");
    platform::MidiInHandle handle = nullptr;
    const platform::MidiResult opened = api.midiInOpen(
        &handle, devices,
        [](platform::MidiInHandle, std::uint32_t, std::uintptr_t, std::uintptr_t, std::uintptr_t) {
        },
        0, platform::kCallbackFunction);
    Check(opened != platform::kMidiOk, "opening an id beyond the list fails");
    if (opened == platform::kMidiOk) api.midiInClose(handle);

    const char16_t name[] = u"\u00d3rg\u00e3o \U0001F3B9";
    char utf8[32] = {};
    const int size = api.wideToUtf8(name, -1, nullptr, 0);
    Check(size == 13, "UTF-8 size of a name counts its terminator");
    Check(api.wideToUtf8(name, -1, utf8, size) == size &&
              std::strcmp(utf8, "\xc3\x93rg\xc3\xa3o \xf0\x9f\x8e\xb9") == 0,
          "a name converts to UTF-8");
    Check(api.pinModule(reinterpret_cast<const void*>(&main)), "the module can be pinned");

    auto client = input::MidiClient::Create();
    Check(client->SetEnabled(true), "the listener thread starts");
    Check(input::MidiListener::UserCount() == 1, "one user");
    Check(client->OpenDeviceCount() == 0 && client->BusyDeviceCount() == 0, "counts are 0");
    Check(client->SetEnabled(false), "the listener stops and is joined");
    Check(input::MidiListener::UserCount() == 0, "no user");
    return failures == 0 ? 0 : 1;
}
