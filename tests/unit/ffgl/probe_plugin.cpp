// A small plugin built on the kit, loaded by the tests through the binary interface. It logs
// every setter and lifecycle step so that tests can check the kit's call order.

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "ffgl/FFGLSDK.h"
#include "tests/unit/ffgl/probe_params.h"

using ffglex::CFFGLPlugin;
using ffglex::CFFGLPluginInfo;
using ffglex::LogToHost;
using ffglex::PluginFactory;
using ffglex::ThumbnailRecord;

namespace {

// Values of the Mode option; ProcessOpenGL compares values[kMode] with them exactly, so any other
// value, such as 3.0 from the Blue element the trigger adds, takes the green branch.
constexpr float kModeRed = 0.0f;
constexpr float kModeGreen = 1.0f;
constexpr float kModeQuad = 2.0f;

// Passes the xy of the position and the UV through, so the fragment stage gets UV interpolated
// across the quad.
constexpr const char* kVertexShader = R"(#version 410 core
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;
void main() {
    gl_Position = vec4(vPosition.xy, 0.0, 1.0);
    uv = vUV;
}
)";

// Colours each pixel from its UV, with blue taken from the Blue uniform, which ProcessOpenGL sets
// from Brightness; at uv (0.5, 0.25) and Brightness 0.8 the pixel is (0.5, 0.25, 0.8, 1).
constexpr const char* kFragmentShader = R"(#version 410 core
in vec2 uv;
uniform float Blue;
out vec4 fragColor;
void main() { fragColor = vec4(uv.x, uv.y, Blue, 1.0); }
)";

// PROBE_FAIL names a step to fail: "initgl", "setter" (the default push) or "factory"; one to
// throw from: "throw-initgl", "throw-disconnect"; or "recompile", where InitGL compiles its shader
// again, then a broken one, and logs whether each compile freed the objects of the one before.
bool FailureRequested(const char* step) {
    // Matches the whole value exactly, so only one named step fails per run and an unset variable
    // fails nothing; ProcessOpenGL also checks the value process.
    const char* wanted = std::getenv("PROBE_FAIL");
    return wanted != nullptr && std::strcmp(wanted, step) == 0;
}

void Log(const std::string& text) { LogToHost(text.c_str()); }

// Nanoseconds of the monotonic clock; its epoch is unspecified, so only differences and the order
// between values mean anything.
std::int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Declares one parameter of each kind in its constructor and logs each lifecycle call; float
// values are stored by index in values, and text in label and image.
class ProbePlugin final : public CFFGLPlugin {
  public:
    ProbePlugin() : CFFGLPlugin(true) {
        SetMinInputs(0);
        SetMaxInputs(2);
        SetTimeSupported(false);
        SetParamInfo(kBrightness, "Brightness", FF_TYPE_STANDARD, 0.8f);
        SetParamInfo(kEnabled, "Enabled", FF_TYPE_BOOLEAN, true);
        SetParamInfo(kTrigger, "Trigger", FF_TYPE_EVENT, false);
        // Mode gets 3 elements with Green as its default; index 7 lies past that count, and a
        // separator is added at element 2.
        SetOptionParamInfo(kMode, "Mode", 3, kModeGreen);
        SetParamElementInfo(kMode, 0, "Red", kModeRed);
        SetParamElementInfo(kMode, 1, "Green", kModeGreen);
        SetParamElementInfo(kMode, 2, "Quad UV", kModeQuad);
        SetParamElementInfo(kMode, 7, "ignored", 7.0f);
        AddElementSeparator(kMode, 2);
        SetParamInfo(kLabel, "Label", FF_TYPE_TEXT, "hello");
        SetFileParamInfo(kImage, "Image File With A Long Name", {"png", "jpg"}, "none.png");
        SetParamInfo(kSecret, "Secret", FF_TYPE_STANDARD, 1.5f);
        // Secret's range, group and hidden visibility are applied after its info; a trigger in
        // SetFloatParameter later makes it visible.
        SetParamRange(kSecret, -2.0f, 2.0f);
        SetParamGroup(kSecret, "Advanced");
        SetParamVisibility(kSecret, false, false);
        SetBufferParamInfo(kSpectrum, "Spectrum", 4, FF_USAGE_FFT);
        Log("construct");
    }

    ~ProbePlugin() override { Log("destroy"); }

    FFResult InitGL(const FFGLViewportStruct* viewport) override {
        // Logs the viewport first, so the call shows in the log even when a step below fails.
        Log("InitGL " + std::to_string(viewport->width) + "x" + std::to_string(viewport->height));
        // The shader and quad are created before any requested failure, so an injected InitGL
        // failure or throw happens with GL objects already made.
        if (!shader.Compile(kVertexShader, kFragmentShader) || !quad.Initialise(false))
            return FF_FAIL;
        if (FailureRequested("initgl")) return FF_FAIL;
        if (FailureRequested("throw-initgl")) throw std::runtime_error("InitGL");
        // Runs only after a good compile, because it reads the attached shaders of the current
        // program.
        if (FailureRequested("recompile")) Recompile();
        // The base InitGL runs last, and only when every step above succeeded.
        return CFFGLPlugin::InitGL(viewport);
    }

    FFResult DeInitGL() override {
        Log("DeInitGL");
        shader.FreeGLResources();
        quad.Release();
        return FF_SUCCESS;
    }

    FFResult SetFloatParameter(unsigned index, float value) override {
        // Logs before any check, so refused calls also appear in the log.
        Log("set " + std::to_string(index));
        // The injected failure is checked before the range check and hits only kSecret, so every
        // other index of a default push still succeeds.
        if (FailureRequested("setter") && index == kSecret) return FF_FAIL;
        if (index >= kProbeParamCount) return FF_FAIL;
        // Every in-range index, text ones included, stores its float here.
        values[index] = value;
        // A trigger above 0.5 raises a value event for Brightness and changes Secret's visibility,
        // two display names and Mode's elements in one call; a value of 0.5 or less is stored and
        // changes nothing.
        if (index == kTrigger && value > 0.5f) {
            RaiseParamEvent(kBrightness, FF_EVENT_FLAG_VALUE);
            SetParamVisibility(kSecret, true, true);
            SetParamDisplayName(kBrightness, "Glow", true);
            SetParamDisplayName(kEnabled, "", true);
            // Mode grows to 4 elements, with Blue added at 3.0.
            SetParamElements(kMode, {"Red", "Green", "Quad UV", "Blue"}, {0.0f, 1.0f, 2.0f, 3.0f},
                             true);
        }
        return FF_SUCCESS;
    }

    FFResult SetTextParameter(unsigned index, const char* value) override {
        // A null value is logged as (null) and stored as an empty string; any index other than
        // kLabel and kImage fails after it has been logged.
        Log("text " + std::to_string(index) + " " + (value != nullptr ? value : "(null)"));
        if (index == kLabel)
            label = value != nullptr ? value : "";
        else if (index == kImage)
            image = value != nullptr ? value : "";
        else
            return FF_FAIL;
        return FF_SUCCESS;
    }

    float GetFloatParameter(unsigned index) override {
        // Out-of-range indexes read as 0 instead of failing.
        return index < kProbeParamCount ? values[index] : 0.0f;
    }

    char* GetTextParameter(unsigned index) override {
        // Returns the string's own buffer, which stays valid only until that string is next
        // assigned or the plugin is destroyed.
        if (index == kLabel) return label.data();
        if (index == kImage) return image.data();
        return CFFGLPlugin::GetTextParameter(index);
    }

    FFResult Connect() override {
        Log("connect");
        return FF_SUCCESS;
    }

    FFResult Disconnect() override {
        Log("disconnect");
        // Logs first, so a test can see that disconnect was reached before the throw.
        if (FailureRequested("throw-disconnect")) throw std::runtime_error("Disconnect");
        return FF_SUCCESS;
    }

    const char* GetShortName() override { return "Probe"; }

    FFResult ProcessOpenGL(ProcessOpenGLStruct*) override {
        if (FailureRequested("process")) return FF_FAIL;
        // PROBE_SLOW_CALL "N:MS": render call N (0 is the first) takes MS milliseconds, as a
        // plugin loading its content or a stalled one would, and every call logs when it began
        // and ended.
        if (const char* slowCall = std::getenv("PROBE_SLOW_CALL")) {
            const std::int64_t began = SteadyNs();
            int slowIndex = -1;
            int slowMs = 0;
            // Both numbers must parse; with a malformed value the call only logs its times. calls
            // starts at 0, so 2:500 sleeps 500 ms on the third render call.
            if (std::sscanf(slowCall, "%d:%d", &slowIndex, &slowMs) == 2 && calls == slowIndex)
                std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
            // calls advances only while PROBE_SLOW_CALL is set.
            ++calls;
            // began is taken before the sleep, so the logged pair spans the whole delay.
            Log("call " + std::to_string(began) + " " + std::to_string(SteadyNs()));
        }
        const float mode = values[kMode];
        if (mode == kModeQuad) {
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            // The program must be bound while Set and Draw run; the binding object lives until the
            // end of this block.
            ffglex::ScopedShaderBinding binding(shader.GetGLID());
            shader.Set("Blue", values[kBrightness]);
            quad.Draw();
        } else {
            // Any mode that is neither Quad nor Red clears to green.
            const bool red = mode == kModeRed;
            glClearColor(red ? 1.0f : 0.0f, red ? 0.0f : 1.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        return FF_SUCCESS;
    }

  private:
    // Whether the program and both shaders of the last compile are gone.
    static bool Freed(GLuint program, const std::array<GLuint, 2>& shaders) {
        // Object name 0 is never a program or a shader, so the empty slots AttachedShaders leaves
        // count as freed.
        return glIsProgram(program) == GL_FALSE && glIsShader(shaders[0]) == GL_FALSE &&
               glIsShader(shaders[1]) == GL_FALSE;
    }
    std::array<GLuint, 2> AttachedShaders() const {
        std::array<GLuint, 2> shaders{};
        GLsizei count = 0;
        // Asks for at most 2 names; if fewer are attached, the rest of the zero-initialised array
        // stays 0.
        glGetAttachedShaders(shader.GetGLID(), 2, &count, shaders.data());
        return shaders;
    }
    void Recompile() {
        // The old program and shaders are captured before each compile so that Freed can check
        // afterwards that those exact names no longer exist.
        GLuint program = shader.GetGLID();
        std::array<GLuint, 2> shaders = AttachedShaders();
        const bool again = shader.Compile(kVertexShader, kFragmentShader);
        // Reports freed only when the compile succeeds and every old object is gone.
        Log(std::string("recompiled ") + (again && Freed(program, shaders) ? "freed" : "kept"));
        program = shader.GetGLID();
        shaders = AttachedShaders();
        // The fragment source does not compile, so a freed result needs Compile to report failure,
        // leave the program ID at 0 and still delete the previous objects.
        const bool broken = shader.Compile(kVertexShader, "#version 410 core\nnot a shader");
        Log(std::string("broken ") +
            (!broken && shader.GetGLID() == 0 && Freed(program, shaders) ? "freed" : "kept"));
        // Compiles the good pair once more so that rendering after InitGL has a working program.
        shader.Compile(kVertexShader, kFragmentShader);
    }

    // Zero-initialised, so before any setter Mode reads 0, which is kModeRed, and rendering clears
    // to red.
    std::array<float, kProbeParamCount> values{};
    int calls = 0;
    std::string label;
    std::string image;
    ffglex::FFGLShader shader;
    ffglex::FFGLScreenQuad quad;
};

FFResult FFGL_CALL CreateProbe(CFFGLPlugin** instance) {
    // Fails before PluginFactory constructs anything, so no construct line is logged.
    if (FailureRequested("factory")) return FF_FAIL;
    return PluginFactory<ProbePlugin>(instance);
}

FFResult FFGL_CALL InitialiseLibrary() {
    Log("library init");
    return FF_SUCCESS;
}

void FFGL_CALL DeinitialiseLibrary() { Log("library deinit"); }

// 2 x 2: red, green / blue, white; all opaque.
constexpr std::uint32_t kThumbnail[4] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFFFFFFu};

// A namespace-scope constant, so its constructor runs during static initialisation when the
// library loads; it receives CreateProbe and the library init and deinit functions.
const CFFGLPluginInfo pluginInfo(CreateProbe, "PRB1", "Probe Plugin With Long Name", 2, 1, 3, 7,
                                 FF_SOURCE, "A probe for the kit", "kit tests", 0, nullptr,
                                 InitialiseLibrary, DeinitialiseLibrary);
const ThumbnailRecord thumbnail(2, 2, kThumbnail);

}  // namespace
