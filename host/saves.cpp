/*
 * Moves a loaded core's battery RAM and save states between memory and disk. LoadSram reads the
 * chosen copy into the core's save RAM and records a snapshot. SramAutosaveTick, at most once per
 * interval, and SaveState both call SaveSramIfChanged, which writes only when RAM differs from
 * that snapshot. The sramBlocked flag is set when a load fails and stops SRAM writes until the
 * next LoadSram, so an unread file on disk is not overwritten. Writes try the path beside the game
 * first and fall back to the saves folder; reads take whichever copy ChooseSaveCopy picks.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "host/atomic_file.h"
#include "host/libretro_host.h"
#include "host/save_paths.h"
#include "host/user_paths.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace host {

namespace {

// These are the messages for the user, handed back through the message argument of SaveState and
// LoadState. kStateSaved and kStateLoaded are followed by the path of the file.
constexpr const char* kNoStateSupport = "Este nucleo nao suporta save state";
constexpr const char* kStateCreateFailed = "Falha ao criar o save state";
constexpr const char* kStateWriteFailed = "Nao consegui gravar o save state";
constexpr const char* kStateSaved = "State salvo em ";
constexpr const char* kNoStateYet = "Nenhum save state para este jogo ainda";
constexpr const char* kStateReadFailed = "Nao consegui ler o save state";
constexpr const char* kStateRejected = "Save state invalido para este jogo/nucleo";
constexpr const char* kStateLoaded = "State carregado de ";

// Absent and Read both let saving go on. Only Failed blocks it, in LoadSram.
enum class SramRead { Absent, Read, Failed };

// Reads up to ram.size() bytes of the file into ram; ram is untouched unless the read succeeded.
// Anything but a missing file or a complete read (a FIFO, a device, a read error, a file that ends
// before its size) is a failure.
SramRead ReadSramFile(const std::filesystem::path& path, std::span<std::uint8_t> ram) {
    std::vector<std::uint8_t> bytes;
    // memcpy copies only bytes.size() bytes, so a file shorter than ram replaces just the leading
    // bytes and leaves the rest as the core set it.
    switch (platform::ReadRegularFile(path, ram.size(), bytes, true)) {
        case platform::FileRead::Done:
            if (!bytes.empty()) std::memcpy(ram.data(), bytes.data(), bytes.size());
            return SramRead::Read;
        case platform::FileRead::Missing:
            return SramRead::Absent;
        default:
            return SramRead::Failed;
    }
}

}  // namespace

void LibretroHost::LoadSram() {
    try {
        // The flag is cleared first so each game starts unblocked. The early returns below hit the
        // same checks that make SaveSramIfChanged return early.
        sramBlocked = false;
        if (!retroGetMemorySize || !retroGetMemoryData) return;
        const std::size_t size = retroGetMemorySize(RETRO_MEMORY_SAVE_RAM);
        if (size == 0) return;
        auto* data = static_cast<std::uint8_t*>(retroGetMemoryData(RETRO_MEMORY_SAVE_RAM));
        if (!data) return;
        const std::filesystem::path chosen = ChooseSaveCopy(sramBesideRom, sramInSaves);
        // A missing copy, whether an empty path or Absent, is not an error. The core's own RAM
        // stays as it is and is saved once it changes.
        if (!chosen.empty() && ReadSramFile(chosen, {data, size}) == SramRead::Failed) {
            sramBlocked = true;
        }
        // The snapshot is taken after the read, so a file just loaded is not written straight
        // back. If nothing was read, it holds the core's initial RAM.
        sramSnapshot.assign(data, data + size);
        lastSramCheck = platform::NowNs();
    } catch (...) {
        // Unknown whether the file on disk was read: keep it.
        sramBlocked = true;
    }
}

void LibretroHost::SaveSramIfChanged() {
    try {
        if (sramBlocked || !retroGetMemorySize || !retroGetMemoryData) return;
        const std::size_t size = retroGetMemorySize(RETRO_MEMORY_SAVE_RAM);
        if (size == 0) return;
        const auto* data =
            static_cast<const std::uint8_t*>(retroGetMemoryData(RETRO_MEMORY_SAVE_RAM));
        if (!data) return;
        // A change in size also counts as a change, because the comparison requires equal sizes.
        if (sramSnapshot.size() == size && std::memcmp(sramSnapshot.data(), data, size) == 0)
            return;
        const std::span<const std::uint8_t> ram(data, size);
        // The second write runs only when the first one fails; for example, a game folder that
        // cannot be written sends the save to the saves folder. If both writes fail, the snapshot
        // stays old and the next tick tries again.
        if (!WriteFileAtomically(sramBesideRom, ram) && !WriteFileAtomically(sramInSaves, ram))
            return;
        sramSnapshot.assign(data, data + size);
    } catch (...) {
        // The snapshot stays old, so the next check writes again.
    }
}

void LibretroHost::SramAutosaveTick() {
    if (!gameLoaded) return;
    const std::int64_t now = platform::NowNs();
    // The interval is 30 s in nanoseconds. With ticks at 10 s and at 35 s after the last check,
    // only the second gets through, and it resets the timer even when nothing needs writing.
    if (now - lastSramCheck < kSramAutosaveIntervalNs) return;
    lastSramCheck = now;
    MakeCurrent();
    SaveSramIfChanged();
}

bool LibretroHost::SaveState(std::string& message) {
    try {
        if (!gameLoaded || !retroSerializeSize || !retroSerialize) {
            message = kNoStateSupport;
            return false;
        }
        MakeCurrent();
        const std::size_t size = retroSerializeSize();
        if (size == 0) {
            message = kStateCreateFailed;
            return false;
        }
        // The buffer is zero-filled and sized from retroSerializeSize, so retroSerialize writes
        // into memory of exactly that length.
        std::vector<std::uint8_t> state(size, 0);
        if (!retroSerialize(state.data(), size)) {
            message = kStateCreateFailed;
            return false;
        }
        // This tracks the path that was actually written, so the message names the file that holds
        // the state.
        const std::filesystem::path* written = &stateBesideRom;
        if (!WriteFileAtomically(stateBesideRom, state)) {
            written = &stateInSaves;
            if (!WriteFileAtomically(stateInSaves, state)) {
                message = kStateWriteFailed;
                return false;
            }
        }
        message = kStateSaved + platform::PathToUtf8(*written);
    } catch (...) {
        message = kStateCreateFailed;
        return false;
    }
    // This runs outside the try, so a successful state save also flushes changed SRAM. Its
    // failures are swallowed inside and do not change the result.
    SaveSramIfChanged();
    return true;
}

bool LibretroHost::LoadState(std::string& message) {
    try {
        if (!gameLoaded || !retroUnserialize) {
            message = kNoStateSupport;
            return false;
        }
        const std::filesystem::path chosen = ChooseSaveCopy(stateBesideRom, stateInSaves);
        if (chosen.empty()) {
            message = kNoStateYet;
            return false;
        }
        std::vector<std::uint8_t> state;
        // The read is capped at kMaxGameDataSize (64 MiB). An empty file is refused too, since it
        // gives the core nothing to load.
        if (!ReadWholeFile(chosen, state, kMaxGameDataSize) || state.empty()) {
            message = kStateReadFailed;
            return false;
        }
        MakeCurrent();
        // The core decides whether the bytes fit the running game. A rejection gets its own
        // message, distinct from a read failure.
        if (!retroUnserialize(state.data(), state.size())) {
            message = kStateRejected;
            return false;
        }
        message = kStateLoaded + platform::PathToUtf8(chosen);
        return true;
    } catch (...) {
        message = kStateReadFailed;
        return false;
    }
}

}  // namespace host
