/*
 * Exposes a host::LibretroHost's members to tests through static functions that take the host by
 * reference. The host's load state is read through const references or copied scalars: module
 * handle, core and game paths, ROM bytes, core variables, save locations and button masks. The
 * system and save directory strings come back as writable references. The remaining functions call
 * the core's bound entry points directly. Each returned reference points into the live host, so it
 * sees later changes and lasts only as long as the host.
 */
#pragma once

#include "host/libretro_host.h"

// Reaches the libretro frontend's inner state from tests that drive it in this process.
class LibretroHostTestAccess {
  public:
    static platform::ModuleHandle Module(const host::LibretroHost& host) {
        return host.module.Get();
    }
    static bool Initialised(const host::LibretroHost& host) { return host.initialised; }
    static const std::filesystem::path& LoadedCorePath(const host::LibretroHost& host) {
        return host.loadedCorePath;
    }
    static const std::string& ChosenCorePath(const host::LibretroHost& host) {
        return host.chosenCorePath;
    }
    static const std::string& GamePath(const host::LibretroHost& host) { return host.gamePath; }
    static const std::filesystem::path& TempRomPath(const host::LibretroHost& host) {
        return host.tempRomPath;
    }
    static const std::vector<std::uint8_t>& RomData(const host::LibretroHost& host) {
        return host.romData;
    }
    static const std::map<std::string, std::string>& Variables(const host::LibretroHost& host) {
        return host.variables;
    }
    // A non-const reference, so a test can rewrite the folder the host holds and not just read it.
    static std::string& SystemDirectory(host::LibretroHost& host) { return host.systemDirectory; }
    static std::string& SaveDirectory(host::LibretroHost& host) { return host.saveDirectory; }
    static const std::filesystem::path& SramBesideRom(const host::LibretroHost& host) {
        return host.sramBesideRom;
    }
    static const std::filesystem::path& StateBesideRom(const host::LibretroHost& host) {
        return host.stateBesideRom;
    }
    static const std::filesystem::path& StateInSaves(const host::LibretroHost& host) {
        return host.stateInSaves;
    }
    static bool SramBlocked(const host::LibretroHost& host) { return host.sramBlocked; }
    // Calls the host's own LoadSram, so a test can trigger that step on its own.
    static void LoadSram(host::LibretroHost& host) { host.LoadSram(); }
    static std::uint16_t ExtraButtons(const host::LibretroHost& host) { return host.extraButtons; }
    // port indexes portButtons with no bounds check, so the caller must pass a port the array
    // holds.
    static std::uint16_t PortButtons(const host::LibretroHost& host, unsigned port) {
        return host.portButtons[port];
    }
    // The core's own entry points, called past the host's wrappers.
    static void RunCore(const host::LibretroHost& host) { host.retroRun(); }
    // The bound retro_run, which a bench may wrap to time the core inside a render call.
    static decltype(&retro_run)& RunEntry(host::LibretroHost& host) { return host.retroRun; }
    // Goes through the host's function pointer straight to the core, so the answer is the core's
    // own with nothing of the host in between.
    static std::size_t SerializeSize(const host::LibretroHost& host) {
        return host.retroSerializeSize();
    }
    static bool Serialize(const host::LibretroHost& host, void* data, std::size_t size) {
        return host.retroSerialize(data, size);
    }
    // id is handed to the core unchanged; the pointer and size below are whatever the core reports
    // for it.
    static void* MemoryData(const host::LibretroHost& host, unsigned id) {
        return host.retroGetMemoryData(id);
    }
    static std::size_t MemorySize(const host::LibretroHost& host, unsigned id) {
        return host.retroGetMemorySize(id);
    }
};
