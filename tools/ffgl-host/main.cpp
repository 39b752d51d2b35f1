// ffgl-host: loads an FFGL plugin module, renders frames off-screen and writes PNGs.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gl_context.h"
#include "host_session.h"
#include "input_script.h"
#include "plugin_module.h"
#include "png_writer.h"
#include "script_devices.h"

namespace {

using namespace ffglhost;

// Printed for --help ahead of the script help, and after the message on a usage error.
constexpr const char* kUsage =
    "usage: ffgl-host --plugin PATH [--width W --height H] [--fps 60] [--frames N]\n"
    "                 [--set NAME=VALUE]... [--png-every K | --png-frame N]\n"
    "                 [--out DIR | --out FILE.png] [--input FILE] [--list-params] [--info]\n"
    "                 [--help]\n"
    "  --set    applied after instantiation, before the first frame; VALUE is a number,\n"
    "           an option's element name, or the text of a text/file parameter\n"
    "  --fps    render calls follow this rate from the end of the first call (where a\n"
    "           plugin loads its content); calls that fall behind are caught up back to back\n"
    "  --input  a script of device events (below); the simulated devices' clock moves by\n"
    "           one frame period (--fps) at every render call, with or without a script\n";

// Defaults apply when an option is absent. A pngEvery of 0 and an empty pngFrame mean that option
// is off, and framesGiven tells an explicit --frames from the default so query options can skip
// rendering.
struct Options {
    std::string plugin;
    std::uint32_t width = 640;
    std::uint32_t height = 480;
    double fps = 60.0;
    std::uint32_t frames = 1;
    std::vector<std::pair<std::string, std::string>> sets;
    std::uint32_t pngEvery = 0;
    std::optional<std::uint32_t> pngFrame;
    std::string out;
    std::string input;
    bool listParams = false;
    bool info = false;
    bool framesGiven = false;
};

// Returns 1 so callers can write `return Fail(...)` and pass the exit status on.
int Fail(const std::string& message) {
    std::fprintf(stderr, "ffgl-host: %s\n", message.c_str());
    return 1;
}

// Takes a whole base-10 string no greater than 1 << 20 (1048576); zero passes only with allowZero,
// so --width 0 is rejected while --frames 0 is not.
bool ParseCount(const char* text, std::uint32_t& value, bool allowZero) {
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || parsed > 1u << 20 || (!allowZero && parsed == 0))
        return false;
    value = static_cast<std::uint32_t>(parsed);
    return true;
}

// Empty on success, else the message.
std::string ParseOptions(int argc, char** argv, Options& options, bool& help) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // --help returns at once, so arguments after it are not checked.
        if (arg == "--help" || arg == "-h") {
            help = true;
            return {};
        }
        if (arg == "--list-params") {
            options.listParams = true;
            continue;
        }
        if (arg == "--info") {
            options.info = true;
            continue;
        }
        // Every remaining option takes a value, so an unknown option at the very end is reported
        // as needing a value rather than as unknown.
        if (i + 1 >= argc) return "option " + arg + " needs a value";
        const char* value = argv[++i];
        bool ok = true;
        if (arg == "--plugin") {
            options.plugin = value;
        } else if (arg == "--width") {
            ok = ParseCount(value, options.width, false);
        } else if (arg == "--height") {
            ok = ParseCount(value, options.height, false);
        } else if (arg == "--frames") {
            ok = ParseCount(value, options.frames, true);
            options.framesGiven = true;
        } else if (arg == "--png-every") {
            ok = ParseCount(value, options.pngEvery, false);
        } else if (arg == "--png-frame") {
            std::uint32_t frame = 0;
            ok = ParseCount(value, frame, true);
            // Stored even when parsing failed; the bad value is reported just below.
            options.pngFrame = frame;
        } else if (arg == "--fps") {
            char* end = nullptr;
            options.fps = std::strtod(value, &end);
            // Requires a whole number in (0, 1000], so the frame period stays finite and at least
            // 1 ms.
            ok = end != value && *end == '\0' && options.fps > 0.0 && options.fps <= 1000.0;
        } else if (arg == "--set") {
            const std::string text = value;
            const auto equals = text.find('=');
            // Splits at the first '=', so a value may hold '=' or be empty while the name may not
            // be empty; repeated --set options are kept in order.
            if (equals == std::string::npos || equals == 0) return "--set needs NAME=VALUE";
            options.sets.emplace_back(text.substr(0, equals), text.substr(equals + 1));
        } else if (arg == "--out") {
            options.out = value;
        } else if (arg == "--input") {
            options.input = value;
        } else {
            return "unknown option " + arg;
        }
        if (!ok) return "bad value for " + arg + ": " + value;
    }
    if (options.plugin.empty()) return "--plugin PATH is required";
    // These checks run after the loop, so options may come in any order; with the default single
    // frame only --png-frame 0 passes.
    if (options.pngEvery != 0 && options.pngFrame) return "use --png-every or --png-frame";
    if (options.pngFrame && *options.pngFrame >= options.frames)
        return "--png-frame " + std::to_string(*options.pngFrame) + " is not among the " +
               std::to_string(options.frames) + " frames rendered (--frames)";
    return {};
}

// Names for the --list-params listing; any type not listed prints as "other".
const char* TypeName(std::uint32_t type) {
    switch (type) {
        case ffabi::kTypeBoolean:
            return "boolean";
        case ffabi::kTypeEvent:
            return "event";
        case ffabi::kTypeStandard:
            return "standard";
        case ffabi::kTypeOption:
            return "option";
        case ffabi::kTypeBuffer:
            return "buffer";
        case ffabi::kTypeInteger:
            return "integer";
        case ffabi::kTypeFile:
            return "file";
        case ffabi::kTypeText:
            return "text";
        default:
            return "other";
    }
}

// Describe may yield nothing, in which case only a notice is printed; capability numbers are
// printed as the session reports them.
void PrintInfo(const HostSession& session) {
    const auto description = session.Describe();
    if (!description) {
        std::printf("no plugin information\n");
        return;
    }
    std::printf("id \"%s\" name \"%s\" type %u API %u.%u version %u.%u\n",
                description->uniqueId.c_str(), description->name.c_str(), description->type,
                description->apiMajor, description->apiMinor, description->pluginMajor,
                description->pluginMinor);
    std::printf("description: %s\nabout: %s\n", description->description.c_str(),
                description->about.c_str());
    std::printf("inputs %u..%u, time %u, top-left %u\n",
                session.Caps(ffabi::kCapMinimumInputFrames),
                session.Caps(ffabi::kCapMaximumInputFrames), session.Caps(ffabi::kCapSetTime),
                session.Caps(ffabi::kCapTopLeftTextureOrientation));
    if (const auto thumbnail = session.GetThumbnail())
        std::printf("thumbnail %ux%u\n", thumbnail->width, thumbnail->height);
}

void PrintParams(const HostSession& session) {
    // Text-carrying parameters show their default text instead of a numeric default and range;
    // option elements and file extensions follow on indented lines.
    for (const ParamDescription& param : session.Parameters()) {
        std::printf("%2u \"%s\" %s", param.index, param.name.c_str(), TypeName(param.type));
        if (param.CarriesText())
            std::printf(" default \"%s\"", param.defaultText.c_str());
        else
            std::printf(" default %g range %g..%g", param.defaultValue, param.min, param.max);
        if (!param.visible) std::printf(" hidden");
        if (!param.group.empty()) std::printf(" group \"%s\"", param.group.c_str());
        std::printf("\n");
        if (param.type == ffabi::kTypeOption)
            for (const ParamElement& element : param.elements)
                std::printf("     \"%s\" = %g\n", element.name.c_str(), element.value);
        for (const std::string& extension : param.extensions)
            std::printf("     .%s\n", extension.c_str());
    }
}

// With --out ending in .png, a single image uses that path and several get the frame number added
// to the stem (shots/x.png, frame 7: shots/x_7.png). Otherwise --out, or the current directory, is
// a folder that holds frame_000007.png. The 32-byte buffer fits the longest name: "frame_", ten
// digits and ".png".
std::string PngPath(const Options& options, std::uint32_t frame, bool single) {
    namespace fs = std::filesystem;
    const fs::path out = options.out.empty() ? fs::path(".") : fs::path(options.out);
    if (out.extension() == ".png") {
        if (single) return out.string();
        return (out.parent_path() / (out.stem().string() + "_" + std::to_string(frame) + ".png"))
            .string();
    }
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06u.png", frame);
    return (out / name).string();
}

int Run(const Options& options) {
    std::string error;
    std::optional<InputScript> script;
    // The script is loaded before the plugin, so a script error fails before any plugin code runs.
    if (!options.input.empty()) {
        script = InputScript::Load(options.input, error);
        if (!script) return Fail(error);
    }
    auto module = PluginModule::Load(options.plugin, error);
    if (!module) return Fail(error);
    EchoLogLines(true);
    module->EnableLogging(true);

    // Declared before the session, so that instances are torn down with their context current.
    std::unique_ptr<GlContext> context;
    // Held in an optional so it can be destroyed explicitly at the end, while the context and
    // module still exist.
    std::optional<HostSession> session(std::in_place, *module);
    // --info is printed before Initialise, --list-params after it.
    if (options.info) PrintInfo(*session);
    if (!session->Initialise()) return Fail("the plugin failed to initialise");
    if (options.listParams) PrintParams(*session);
    // Queries alone render nothing unless frames are asked for.
    if (options.frames == 0 || ((options.info || options.listParams) && !options.framesGiven))
        return 0;

    // Every --set name is checked before a GL context or instance exists.
    for (const auto& [name, value] : options.sets)
        if (!session->FindParameter(name)) return Fail("unknown parameter \"" + name + "\"");

    context = GlContext::Create(options.width, options.height, error);
    if (!context) return Fail(error);
    // As a host's window is in front when a VJ plays: the keyboard reaches the game.
    devices::SetHostWindow(context->Window());
    devices::SetForeground(devices::Foreground::Ours);
    // A null id means failure; --set values are applied only after this, in command-line order.
    const InstanceId instance = session->Instantiate(options.width, options.height);
    if (instance == nullptr) return Fail("the plugin failed to instantiate");
    for (const auto& [name, value] : options.sets)
        if (!session->SetByName(instance, name, value, error)) return Fail(error);

    // A directory, with its parents, is created only when --out is not a .png file name.
    if (!options.out.empty() && std::filesystem::path(options.out).extension() != ".png")
        std::filesystem::create_directories(options.out);
    // True when only one PNG can be written, so a .png --out is used exactly as given.
    const bool single = options.pngFrame.has_value() || options.frames == 1;
    // One frame period as a steady_clock duration, such as 1/60 s at the default rate.
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / options.fps));
    const auto start = std::chrono::steady_clock::now();
    // Like a host whose timeline starts with its first frame out: the slow first call does not
    // turn into a burst, later stalls do.
    auto schedule = start;
    SimulatedFrameClock deviceClock(options.fps);
    int status = 0;
    for (std::uint32_t frame = 0; frame < options.frames; ++frame) {
        // From frame 1 the schedule restarts at the end of frame 0, so frame N is due N periods
        // after frame 0 finished. A due time already past makes sleep_until return at once, which
        // gives the back-to-back catch-up.
        if (frame == 1) schedule = std::chrono::steady_clock::now();
        std::this_thread::sleep_until(schedule + period * frame);
        // The device clock moves before the script's events, so those events see this call's time.
        deviceClock.BeginRenderCall(frame);
        if (script) script->ApplyRenderCall(frame);
        // Plugin time is the real time since start, not frame count times period.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        session->SetTime(instance, seconds);
        // The first failing frame ends the loop with status 1; the session is still torn down
        // below.
        if (session->ProcessFrame(instance, *context) != ffabi::kSuccess) {
            status = Fail("frame " + std::to_string(frame) + ": the plugin reported a failure");
            break;
        }
        // --png-frame picks one frame, and --png-every K picks frames 0, K, 2K and so on (K 10
        // over 25 frames: 0, 10, 20). With neither, only the last frame is written.
        const bool wanted = options.pngFrame        ? *options.pngFrame == frame
                            : options.pngEvery != 0 ? frame % options.pngEvery == 0
                                                    : frame + 1 == options.frames;
        if (!wanted) continue;
        const std::string path = PngPath(options, frame, single);
        if (!WritePng(path, context->Width(), context->Height(), context->ReadPixels(), error)) {
            status = Fail(error);
            break;
        }
        std::printf("wrote %s\n", path.c_str());
    }
    // Destroyed here, while context and module are alive, and before logging is switched off.
    session.reset();
    module->EnableLogging(false);
    return status;
}

}  // namespace

// Exit status is 0 after help, 2 on a usage error (with the usage text), 1 on a failure or an
// escaped exception, and otherwise Run's result.
int main(int argc, char** argv) {
    Options options;
    bool help = false;
    const std::string problem = ParseOptions(argc, argv, options, help);
    if (help) {
        std::printf("%s%s", kUsage, InputScriptHelp().c_str());
        return 0;
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "ffgl-host: %s\n%s", problem.c_str(), kUsage);
        return 2;
    }
    try {
        return Run(options);
    } catch (const std::exception& caught) {
        return Fail(caught.what());
    }
}
