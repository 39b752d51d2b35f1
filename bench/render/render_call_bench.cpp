// Prints, for each real core on its colour test ROM and for each viewport, the same frame measured
// three ways in one run: the core's retro_run alone, a GL floor (clear, upload of the core's frame,
// one plain textured quad over the picture's area, glFinish) and the plugin's render call (one core
// frame per call, glFinish included). The three are timed in turn, one call each, so that the load
// of a shared machine hits them alike; the figures are medians of single calls.
//
// The plugin's retro_run is wrapped so that each render call's own core time is known: "own" is
// the render call less the core's time inside that same call, and own/floor is what the plugin's
// work costs against the least a frontend must do for the same picture. (render - core)/floor
// takes the core-alone median out instead, which leaves the core's variation between calls in it.
#include <GL/glew.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "host_session.h"
#include "platform/clock.h"
#include "tests/support/libretro_host_test_access.h"
#include "tests/support/mini_frontend.h"
#include "tests/support/tessaramund_test_access.h"

using host::LibretroHost;
using plugin::FramePacer;
using plugin::Tessaramund;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kHostTickNs = 16'666'667;
// Enough calls for the pacer to lock to one core frame per call before timing starts.
constexpr int kWarmupCalls = 120;
constexpr int kTimedCalls = 450;

struct Viewport {
    std::uint32_t width;
    std::uint32_t height;
};

constexpr Viewport kViewports[] = {{64, 64}, {640, 480}, {1920, 1080}};

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

decltype(&retro_run) wrappedRun = nullptr;
double coreInCallUs = 0.0;

void TimedRun() {
    const auto start = Clock::now();
    wrappedRun();
    coreInCallUs += Micros(Clock::now() - start);
}

// Puts TimedRun in place of the host's retro_run for as long as it lives.
class CoreTimer {
  public:
    explicit CoreTimer(LibretroHost& host) : entry(LibretroHostTestAccess::RunEntry(host)) {
        wrappedRun = entry;
        entry = &TimedRun;
    }
    ~CoreTimer() { entry = wrappedRun; }
    CoreTimer(const CoreTimer&) = delete;
    CoreTimer& operator=(const CoreTimer&) = delete;

  private:
    decltype(&retro_run)& entry;
};

double Median(std::vector<double> samples) {
    if (samples.empty()) return 0.0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void PrintLog(const char* label) {
    for (const auto& line : ffglhost::TakeLogLines())
        std::fprintf(stderr, "%s: log: %s\n", label, line.c_str());
}

GLuint CompileProgram(const char* vertex, const char* fragment) {
    auto stage = [](GLenum type, const char* text) {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        return shader;
    };
    const GLuint vs = stage(GL_VERTEX_SHADER, vertex);
    const GLuint fs = stage(GL_FRAGMENT_SHADER, fragment);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == 0) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// The least a frontend does to show one frame: a texture of the frame's size, a plain sampling
// shader and a quad over the picture's area.
class GlFloor {
  public:
    GlFloor(std::vector<std::uint8_t> frameBytes, std::uint32_t width, std::uint32_t height,
            std::uint64_t pitch)
        : bytes(std::move(frameBytes)), width(width), height(height), pitch(pitch) {
        program = CompileProgram(R"(#version 410 core
layout(location = 0) in vec2 position;
uniform vec2 scale;
out vec2 uv;
void main()
{
    uv = vec2(position.x * 0.5 + 0.5, 0.5 - position.y * 0.5);
    gl_Position = vec4(position * scale, 0.0, 1.0);
}
)",
                                 R"(#version 410 core
uniform sampler2D frame;
in vec2 uv;
out vec4 colour;
void main()
{
    colour = texture(frame, uv);
}
)");
        scaleLocation = glGetUniformLocation(program, "scale");
        const float corners[] = {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
                     static_cast<GLsizei>(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    ~GlFloor() {
        glDeleteTextures(1, &texture);
        glDeleteBuffers(1, &vbo);
        glDeleteVertexArrays(1, &vao);
        glDeleteProgram(program);
    }
    GlFloor(const GlFloor&) = delete;
    GlFloor& operator=(const GlFloor&) = delete;

    bool Valid() const { return program != 0; }

    // The core's frames are XRGB8888 on both cores.
    void Draw(ffglhost::GlContext& context, float scaleX, float scaleY) {
        context.BindHostFbo();
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / 4));
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width),
                        static_cast<GLsizei>(height), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                        bytes.data());
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glUseProgram(program);
        glUniform2f(scaleLocation, scaleX, scaleY);
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glBindVertexArray(0);
        glUseProgram(0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glFinish();
    }

  private:
    std::vector<std::uint8_t> bytes;
    std::uint32_t width;
    std::uint32_t height;
    std::uint64_t pitch;
    GLuint program = 0;
    GLint scaleLocation = -1;
    GLuint vao = 0;
    GLuint vbo = 0;
    GLuint texture = 0;
};

struct Row {
    const char* label = "";
    Viewport viewport{};
    double coreUs = 0.0;
    double floorUs = 0.0;
    double renderUs = 0.0;
    double coreInCallUs = 0.0;
    double ownUs = 0.0;
};

struct FrameFacts {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t pitch = 0;
    std::uint32_t maxWidth = 0;
    std::uint32_t maxHeight = 0;
};

// One core: its baseline, the plugin instance and the floor share the process and one GL context.
bool MeasureCase(const Case& c, const ffglhost::PluginModule& module, platform::ManualClock& clock,
                 std::vector<Row>& rows, FrameFacts& facts, std::string& renderer) {
    std::string error;
    auto baseline = MiniFrontend::Open(c.corePath, error);
    if (baseline == nullptr || !baseline->LoadGame(RomPath(c.rom))) {
        std::fprintf(stderr, "%s: the core alone did not load %s: %s\n", c.label, c.rom,
                     error.c_str());
        return false;
    }
    baseline->RunFrames(kWarmupCalls);

    const Viewport first = kViewports[0];
    auto context = ffglhost::GlContext::Create(first.width, first.height, error);
    if (context == nullptr) {
        std::fprintf(stderr, "%s: no GL context: %s\n", c.label, error.c_str());
        return false;
    }
    renderer = context->Renderer();
    glewExperimental = GL_TRUE;
    glewInit();
    ffglhost::HostSession session(module);  // destroyed before the context
    if (!session.Initialise()) {
        std::fprintf(stderr, "%s: plugin did not initialise\n", c.label);
        return false;
    }
    ffglhost::InstanceId instance = session.Instantiate(first.width, first.height);
    if (instance == nullptr) {
        std::fprintf(stderr, "%s: plugin did not instantiate\n", c.label);
        return false;
    }
    // "Core" empty: the embedded copy of the core, a separate module from the baseline's.
    if (!session.SetByName(instance, "Speed", "0.5", error) ||
        !session.SetByName(instance, "Core", "", error) ||
        !session.SetByName(instance, "ROM", RomPath(c.rom), error)) {
        std::fprintf(stderr, "%s: %s\n", c.label, error.c_str());
        return false;
    }
    bool renderFailed = false;
    auto render = [&] {
        clock.Advance(kHostTickNs);
        if (session.ProcessFrame(instance, *context) != 0) renderFailed = true;
        glFinish();
    };
    for (int i = 0; i < kWarmupCalls; ++i) render();
    Tessaramund& plugin = TessaramundTestAccess::FromInstance(instance);
    LibretroHost& host = TessaramundTestAccess::Host(plugin);
    if (renderFailed || !host.gameLoaded || host.frameWidth == 0) {
        std::fprintf(stderr, "%s: the plugin did not play %s\n", c.label, c.rom);
        PrintLog(c.label);
        return false;
    }
    facts = {host.frameWidth, host.frameHeight, host.framePitch, host.avInfo.geometry.max_width,
             host.avInfo.geometry.max_height};
    GlFloor floor(host.frameBuffer, host.frameWidth, host.frameHeight, host.framePitch);
    if (!floor.Valid()) {
        std::fprintf(stderr, "%s: the floor's shader did not build\n", c.label);
        return false;
    }
    const float aspect = static_cast<float>(host.GetDisplayAspect());
    const CoreTimer coreTimer(host);

    for (const Viewport& viewport : kViewports) {
        if (!context->Resize(viewport.width, viewport.height) ||
            !session.Resize(instance, viewport.width, viewport.height)) {
            std::fprintf(stderr, "%s: could not resize to %ux%u\n", c.label, viewport.width,
                         viewport.height);
            return false;
        }
        // The floor covers the area the plugin draws with "Keep Aspect" on (its default).
        const float viewAspect =
            static_cast<float>(viewport.width) / static_cast<float>(viewport.height);
        const float scaleX = aspect > viewAspect ? 1.0f : aspect / viewAspect;
        const float scaleY = aspect > viewAspect ? viewAspect / aspect : 1.0f;

        std::vector<double> core, floorCalls, renderCalls, coreInCalls, ownCalls;
        auto timed = [](std::vector<double>& samples, auto&& call) {
            const auto start = Clock::now();
            call();
            samples.push_back(Micros(Clock::now() - start));
        };
        auto runCore = [&] {
            baseline->audio.clear();
            baseline->RunFrames(1);
        };
        auto drawFloor = [&] { floor.Draw(*context, scaleX, scaleY); };
        auto timedRender = [&] {
            coreInCallUs = 0.0;
            timed(renderCalls, render);
            coreInCalls.push_back(coreInCallUs);
            ownCalls.push_back(renderCalls.back() - coreInCallUs);
        };
        for (int i = 0; i < kWarmupCalls / 4; ++i) {
            drawFloor();
            render();
        }
        // One call of each in turn, the order turning every time: each finds the caches as the
        // other two left them, as the core does inside a render call.
        for (int i = 0; i < kTimedCalls; ++i) {
            for (int step = 0; step < 3; ++step) {
                switch ((i + step) % 3) {
                    case 0:
                        timed(core, runCore);
                        break;
                    case 1:
                        timed(floorCalls, drawFloor);
                        break;
                    default:
                        timedRender();
                        break;
                }
            }
        }
        if (renderFailed) {
            std::fprintf(stderr, "%s: a render call failed\n", c.label);
            return false;
        }
        rows.push_back({c.label, viewport, Median(core), Median(floorCalls), Median(renderCalls),
                        Median(coreInCalls), Median(ownCalls)});
    }
    const FramePacer& pacer = TessaramundTestAccess::Pacer(plugin);
    if (!pacer.locked || pacer.ratioNum != 1 || pacer.ratioDen != 1)
        std::fprintf(stderr, "%s: warning: pacer not locked to one core frame per call\n", c.label);
    PrintLog(c.label);
    return true;
}

}  // namespace

int main() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform::ManualClock clock;
    platform::SetClockForTesting(&clock);
    auto module = ffglhost::PluginModule::FromLinked(&plugMain, &SetLogCallback);
    module->EnableLogging(true);

    std::vector<Row> rows;
    std::string renderer;
    std::vector<std::pair<const char*, FrameFacts>> facts;
    for (const Case& c : kCases) {
        FrameFacts f;
        if (MeasureCase(c, *module, clock, rows, f, renderer)) facts.emplace_back(c.label, f);
    }
    module->EnableLogging(false);
    module.reset();
    platform::SetClockForTesting(nullptr);

    std::printf(
        "Render call on %s: medians of %d calls each of core, floor and render call, taken in "
        "turn after %d warm-up calls; one core frame per call, glFinish included\n",
        renderer.empty() ? "(no GL)" : renderer.c_str(), kTimedCalls, kWarmupCalls);
    for (const auto& [label, f] : facts)
        std::printf("%s frame %ux%u, pitch %llu bytes, texture %ux%u\n", label, f.width, f.height,
                    static_cast<unsigned long long>(f.pitch), f.maxWidth, f.maxHeight);
    std::printf(
        "core: alone; in call: the core inside each render call; own: render less the core in that "
        "call\n\n");
    std::printf("%-5s %10s %9s %9s %9s %9s %9s %10s %15s %12s\n", "core", "viewport", "core us",
                "floor us", "render us", "in call", "own us", "own/floor", "(render-core)/f",
                "render/core");
    for (const Row& row : rows) {
        const std::string viewport =
            std::to_string(row.viewport.width) + "x" + std::to_string(row.viewport.height);
        const auto ratio = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
        std::printf("%-5s %10s %9.1f %9.1f %9.1f %9.1f %9.1f %9.2fx %14.2fx %11.2fx\n", row.label,
                    viewport.c_str(), row.coreUs, row.floorUs, row.renderUs, row.coreInCallUs,
                    row.ownUs, ratio(row.ownUs, row.floorUs),
                    ratio(row.renderUs - row.coreUs, row.floorUs), ratio(row.renderUs, row.coreUs));
    }
    return rows.size() == std::size(kCases) * std::size(kViewports) ? 0 : 1;
}
