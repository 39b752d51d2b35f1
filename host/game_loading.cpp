/*
 * Loads a game into a LibretroHost. It resolves the core and ROM paths and picks a core by the
 * ROM's extension, first searching a zip for an entry that some core accepts. Where the temporary
 * folder can execute, it loads a private temporary copy of the core; then it binds and checks the
 * core's entry points, wires the callbacks, and hands over the ROM as bytes, as a path, or as a
 * temporary file, whichever the core asks for. Temporary files are named prefix, process id,
 * counter and tail, so the first load in a process can sweep up files left by processes that
 * ended. Every failure sets `message` and unloads whatever was set up.
 */
#include <atomic>
#include <charconv>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "host/core_discovery.h"
#include "host/embedded_core_store.h"
#include "host/ended_process_files.h"
#include "host/libretro_host.h"
#include "host/save_paths.h"
#include "host/user_paths.h"
#include "host/zip_reader.h"
#include "platform/files.h"

namespace host {

namespace {

// Shared by every host in the process; fetch_add keeps each number unique across threads, so two
// loads never build the same name.
std::atomic<std::int32_t> tempFileCounter{0};

// A name already taken (a leftover of an earlier process with our id) moves on to the next number.
constexpr int kTempNameAttempts = 16;

// prefix + process id + "_" + number + tail, in the temporary folder; `write` creates it
// exclusively.
template <typename Write>
std::filesystem::path WriteTempFile(const std::string& prefix, const std::string& tail,
                                    Write write) {
    const std::filesystem::path folder = platform::TemporaryFolder();
    if (folder.empty()) return {};
    const std::string process = std::to_string(platform::ProcessId());
    // A name is retried only when the failed write left something at that path; any other failure
    // is not a name clash, so the loop stops.
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const std::int32_t number = tempFileCounter.fetch_add(1);
        std::string name = prefix;
        name += process;
        name += '_';
        name += std::to_string(number);
        name += tail;
        std::filesystem::path path = folder / platform::PathFromUtf8(name);
        if (write(path)) return path;
        std::error_code error;
        // symlink_status does not follow links, so a dangling link left at the name also counts as
        // taken.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) break;
    }
    return {};
}

// The process id in the name of a temporary file of ours (prefix, [rom_,] id, "_", number, "_" or
// "."), or none for any other name.
std::optional<std::uint64_t> TemporaryFileOwner(const std::string& name) {
    // For tessaramund_rom_1234_7.sfc the core prefix is stripped, then "rom_" (kTempRomPrefix
    // minus kTempCorePrefix), leaving 1234_7.sfc; 1234 is read as the id, 7 as the number, and the
    // '.' after it accepts the name.
    std::string_view rest(name);
    if (!rest.starts_with(kTempCorePrefix)) return std::nullopt;
    rest.remove_prefix(std::string_view(kTempCorePrefix).size());
    const std::string_view romPart =
        std::string_view(kTempRomPrefix).substr(std::string_view(kTempCorePrefix).size());
    if (rest.starts_with(romPart)) rest.remove_prefix(romPart.size());
    std::uint64_t process = 0;
    const auto [afterId, idError] =
        std::from_chars(rest.data(), rest.data() + rest.size(), process);
    // Rejects a name whose id is missing, overflows uint64, ends the string, or is not followed by
    // '_'.
    if (idError != std::errc() || afterId == rest.data() || afterId == rest.data() + rest.size() ||
        *afterId != '_')
        return std::nullopt;
    const char* numberStart = afterId + 1;
    std::uint64_t number = 0;
    const auto [afterNumber, numberError] =
        std::from_chars(numberStart, rest.data() + rest.size(), number);
    // The counter must be followed by '_' (a core copy's "_" plus file name) or '.' (a temporary
    // ROM's extension), so a user file that only shares the prefix is left alone.
    if (numberError != std::errc() || afterNumber == numberStart ||
        afterNumber == rest.data() + rest.size() || (*afterNumber != '_' && *afterNumber != '.'))
        return std::nullopt;
    return process;
}

// Private core copies and temporary ROMs of processes that ended without unloading (killed, or
// crashed). A copy still mapped by a running process cannot be deleted on Windows and stays.
void RemoveLeftoversOfEndedProcesses() noexcept {
    try {
        RemoveFilesOfEndedProcesses(platform::TemporaryFolder(), TemporaryFileOwner);
    } catch (...) {
    }
}

// Makes the sweep run once per process, on the first load by any host.
std::once_flag leftoversRemoved;

// An entry name that is not valid UTF-8 gets no extension, so it never matches a core.
std::string ZipEntryExtension(const std::string& name) {
    if (!IsValidUtf8(name)) return {};
    return LowerExtension(platform::PathFromUtf8(name));
}

// Extracts the first non-directory entry whose extension is in the candidate list into romData,
// capped at kMaxGameDataSize. entryName gets only the entry's file name, without its folders
// inside the archive. The first rejected name is kept so the message can show what the zip held.
bool ReadGameFromZip(const std::filesystem::path& romPath, const std::filesystem::path& corePath,
                     std::vector<std::uint8_t>& romData, std::string& entryName,
                     std::string& message) {
    std::vector<std::uint8_t> archiveBytes;
    if (!ReadWholeFile(romPath, archiveBytes)) {
        message = "Nao consegui ler o .zip";
        return false;
    }
    std::string candidateList;
    // candidateList is filled here and then used as the set of extensions an entry must match.
    FindCoreForExtension(corePath, "", &candidateList);
    ZipReader reader;
    if (!reader.Open(archiveBytes)) {
        message = "O arquivo .zip esta corrompido ou nao e um zip";
        return false;
    }
    std::int64_t chosen = -1;
    std::string chosenName;
    std::string firstOther;
    bool sawOther = false;
    const std::int64_t count = reader.EntryCount();
    // The loop stops at the first match, so archive order decides which entry is used when several
    // fit.
    for (std::int64_t index = 0; index < count && chosen < 0; ++index) {
        std::string name;
        bool isDirectory = false;
        if (!reader.EntryName(index, name, isDirectory) || isDirectory) continue;
        if (ExtensionInList(ZipEntryExtension(name), candidateList)) {
            chosen = index;
            chosenName = name;
        } else if (!sawOther) {
            firstOther = name;
            sawOther = true;
        }
    }
    if (chosen < 0) {
        message = sawOther ? "Nenhuma ROM compativel dentro do .zip (achei: " + firstOther + ")"
                           : "O .zip esta vazio";
        return false;
    }
    if (!reader.Extract(chosen, romData, kMaxGameDataSize)) {
        // A failed extraction may leave part of the bytes; they are cleared so nothing half-read
        // reaches the core.
        romData.clear();
        message = "Falha ao descompactar o .zip";
        return false;
    }
    entryName = platform::PathToUtf8(platform::PathFromUtf8(chosenName).filename());
    return true;
}

}  // namespace

// An exception from any step tears down the partial load; the message assignment is guarded as
// well because it can throw too.
bool LibretroHost::LoadGame(const std::string& coreText, const std::string& romText,
                            std::string& message) noexcept {
    try {
        return LoadGameSteps(coreText, romText, message);
    } catch (...) {
        Unload();
        try {
            message = "Falha ao carregar o jogo";
        } catch (...) {
        }
        return false;
    }
}

bool LibretroHost::LoadGameSteps(const std::string& coreText, const std::string& romText,
                                 std::string& message) {
    // Each load starts from nothing: the previous core and game are unloaded first, and that also
    // saves the previous game's battery RAM.
    Unload();
    std::call_once(leftoversRemoved, RemoveLeftoversOfEndedProcesses);

    std::filesystem::path corePath;
    // A core path that does not exist is dropped, so the load falls back to the embedded cores as
    // if no core had been chosen.
    if (!coreText.empty()) {
        corePath = ResolveUserPath(coreText);
        if (!platform::PathExists(corePath)) corePath.clear();
    }
    const std::filesystem::path romPath = ResolveUserPath(romText);

    // With no chosen core, the embedded cores are the only source; an empty folder means there are
    // none.
    if (corePath.empty() && ExtractEmbeddedCores().empty()) {
        message = "Escolha um nucleo (Core): este plugin nao tem nucleos embutidos";
        return false;
    }
    if (romText.empty() || !platform::PathExists(romPath)) {
        message = "ROM nao encontrada: " + romText;
        return false;
    }

    std::string extension = LowerExtension(romPath);
    std::string gameName = platform::PathToUtf8(romPath.filename());
    const bool isZip = extension == "zip";
    // For a zip, the chosen entry replaces the archive: its name gives the extension and gameName,
    // and romData already holds its bytes.
    if (isZip) {
        if (!ReadGameFromZip(romPath, corePath, romData, gameName, message)) return false;
        extension = LowerExtension(platform::PathFromUtf8(gameName));
    }

    const std::filesystem::path chosenCore = FindCoreForExtension(corePath, extension, nullptr);
    if (chosenCore.empty()) {
        romData.clear();
        message = "Nenhum nucleo disponivel roda arquivos ." + extension;
        return false;
    }
    // Kept so Unload can tell a private copy from the chosen core itself and never delete the
    // chosen core.
    chosenCorePath = platform::PathToUtf8(chosenCore);
    const std::string coreName = platform::PathToUtf8(chosenCore.filename());

    // A temporary folder mounted without execution would hold the copy but never map it.
    if (platform::FolderAllowsExecution(platform::TemporaryFolder()))
        loadedCorePath =
            WriteTempFile(kTempCorePrefix, "_" + coreName, [&](const std::filesystem::path& copy) {
                return platform::CopyToNewFile(chosenCore, copy);
            });
    // When the folder cannot execute or the copy fails, the chosen core is loaded in place;
    // IsPrivateCopy then keeps Unload from removing it.
    if (loadedCorePath.empty()) loadedCorePath = chosenCore;

    module = platform::Module(LoadCoreModule(loadedCorePath));
    if (!module) {
        message = "Nao consegui abrir o nucleo " + coreName;
        Unload();
        return false;
    }
    if (!BindCoreSymbols()) {
        message = coreName + " nao e um nucleo libretro valido";
        Unload();
        return false;
    }
    // Checked only after binding, because retroApiVersion is callable only once the symbols are
    // in.
    if (retroApiVersion() != RETRO_API_VERSION) {
        message = "Versao da API libretro nao suportada";
        Unload();
        return false;
    }

    // The battery save and the save state each get two candidate paths, one beside the ROM and one
    // in the saves folder; the snapshot left from an earlier game is cleared.
    const std::filesystem::path savesFolder = GetSavesDirectory();
    GameSavePaths savePaths = SavePathsForGame(romPath, savesFolder);
    sramBesideRom = std::move(savePaths.sramBesideRom);
    sramInSaves = std::move(savePaths.sramInSaves);
    stateBesideRom = std::move(savePaths.stateBesideRom);
    stateInSaves = std::move(savePaths.stateInSaves);
    sramSnapshot.clear();
    // The system folder sits beside the saves folder. Creation errors are ignored, and both paths
    // are handed to the core either way.
    const std::filesystem::path systemFolder = savesFolder.parent_path() / kSystemFolderName;
    std::error_code error;
    std::filesystem::create_directories(systemFolder, error);
    std::filesystem::create_directories(savesFolder, error);
    systemDirectory = platform::PathToUtf8(systemFolder);
    saveDirectory = platform::PathToUtf8(savesFolder);
    // For a zip, gamePath names the entry as if it sat beside the archive.
    gamePath = platform::PathToUtf8(romPath.parent_path() / platform::PathFromUtf8(gameName));

    // Input and format state go back to their defaults before the core starts; a core that never
    // sets a pixel format keeps 0RGB1555.
    pixelFormat = RETRO_PIXEL_FORMAT_0RGB1555;
    portButtons[0] = portButtons[1] = 0;
    for (auto& port : portAxes)
        for (auto& stick : port) stick[0] = stick[1] = 0;
    extraButtons = 0;
    // The core may call the environment callback from inside retro_set_environment and retro_init,
    // so this host must be current before the first call into the core.
    MakeCurrent();
    retroSetEnvironment(EnvironmentCallback);
    retroInit();
    // Set right after retroInit so that from here on Unload also calls retroDeinit.
    initialised = true;
    retroSetVideoRefresh(VideoRefreshCallback);
    retroSetAudioSample(AudioSampleCallback);
    retroSetAudioSampleBatch(AudioSampleBatchCallback);
    retroSetInputPoll(InputPollCallback);
    retroSetInputState(InputStateCallback);
    retro_system_info info{};
    retroGetSystemInfo(&info);
    libraryName = info.library_name != nullptr ? info.library_name : "";

    // There are three cases. A plain file is read into memory for a core that takes bytes. For a
    // core that opens the file itself, only the file's size is checked against the cap. A zip for
    // a core that needs a path is written to a new temporary file, whose path replaces gamePath. A
    // zip for a core that takes bytes needs nothing more, since romData is already filled.
    if (!info.need_fullpath && !isZip) {
        if (!ReadWholeFile(romPath, romData, kMaxGameDataSize)) {
            message = "Nao consegui ler a ROM";
            Unload();
            return false;
        }
    } else if (info.need_fullpath && !isZip) {
        // The core opens the file itself: it gets only what this host would have read.
        const std::optional<std::uint64_t> size = platform::RegularFileSize(romPath);
        if (!size || *size > kMaxGameDataSize) {
            message = "Nao consegui ler a ROM";
            Unload();
            return false;
        }
    } else if (info.need_fullpath && isZip) {
        tempRomPath =
            WriteTempFile(kTempRomPrefix, "." + extension, [&](const std::filesystem::path& path) {
                return platform::WriteNewFile(path, romData.data(), romData.size());
            });
        if (tempRomPath.empty()) {
            message = "Nao consegui ler a ROM";
            Unload();
            return false;
        }
        gamePath = platform::PathToUtf8(tempRomPath);
    }

    retro_game_info game{};
    game.path = gamePath.c_str();
    // An empty romData passes a null pointer, as for a core that opens the file by path.
    game.data = romData.empty() ? nullptr : romData.data();
    game.size = romData.size();
    game.meta = nullptr;
    if (!retroLoadGame(&game)) {
        message = "O nucleo " + libraryName + " nao conseguiu abrir a ROM";
        Unload();
        return false;
    }

    // From here on, Unload also calls retro_unload_game and saves the battery RAM.
    gameLoaded = true;
    if (retroSetControllerPortDevice != nullptr) {
        retroSetControllerPortDevice(0, RETRO_DEVICE_JOYPAD);
        retroSetControllerPortDevice(1, RETRO_DEVICE_JOYPAD);
    }
    avInfo = retro_system_av_info{};
    retroGetSystemAvInfo(&avInfo);
    // Zero maxima from the core are replaced with 512 x 480.
    if (avInfo.geometry.max_width == 0) avInfo.geometry.max_width = 512;
    if (avInfo.geometry.max_height == 0) avInfo.geometry.max_height = 480;
    LoadSram();
    return true;
}

}  // namespace host
