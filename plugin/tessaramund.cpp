#include "plugin/tessaramund.h"

#include <GL/glew.h>

#include <atomic>
#include <new>

#include "input/button_maps.h"
#include "plugin/shaders.h"

namespace plugin {

namespace {
std::atomic<const char*> vertexShaderOverride{nullptr};
}

Tessaramund::Tessaramund() : ffglex::CFFGLPlugin(false) {
    // Should a later step throw, the members unwind in reverse: the MIDI and keyboard records are
    // released and the pads closed, as in the destructor.
    pads.Open();
    keyboard = input::KeyboardClient::Create();
    midi = input::MidiClient::Create();
    pacer.Reset();
    SetMinInputs(0);
    SetMaxInputs(0);
    DeclareParameters();
    // A new instance is silent until the host unmutes it.
    audioOutput.volume.exchange(0.0f);
}

Tessaramund::~Tessaramund() {
    host.audio = nullptr;
    host.Unload();
    audioOutput.Stop();
}

void Tessaramund::SetVertexShaderForTesting(const char* source) noexcept {
    vertexShaderOverride.store(source);
}

FFResult Tessaramund::InitGL(const FFGLViewportStruct* viewport) {
    const char* vertexSource = vertexShaderOverride.load();
    if (vertexSource == nullptr) vertexSource = kVertexShaderSource;
    if (viewport == nullptr || !shader.Compile(vertexSource, kFragmentShaderSource) ||
        !screenQuad.Initialise(false)) {
        DeInitGL();
        return FF_FAIL;
    }
    if (!romText.empty()) loadPending = true;
    currentViewport = *viewport;
    return FF_SUCCESS;
}

FFResult Tessaramund::DeInitGL() {
    shader.FreeGLResources();
    screenQuad.Release();
    if (frameTexture != 0) {
        glDeleteTextures(1, &frameTexture);
        frameTexture = 0;
    }
    return FF_SUCCESS;
}

}  // namespace plugin
