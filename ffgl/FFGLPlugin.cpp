/*
 * Supplies default behaviour for the plugin base: most virtuals either succeed without doing
 * anything or fail, while the timing, beat, host, sample-rate and viewport setters only store what
 * the host passes into protected fields for subclasses to read. Display text for a parameter is
 * built from the manager's parameter records through the overridable float and text getters, and
 * numeric values are formatted into one module-wide buffer.
 */
#include "ffgl/FFGLPlugin.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace ffglex {

namespace {

// Shared by every object, as hosts expect; one byte more than shown keeps it terminated.
char displayBuffer[17];

// Encodes FF_FAIL as an address so char*-returning calls can signal failure; the result is not
// text and must not be read through.
char* FailPointer() noexcept {
    return reinterpret_cast<char*>(static_cast<std::uintptr_t>(FF_FAIL));
}

}  // namespace

CFFGLPlugin::CFFGLPlugin(bool supportTopLeftTextureOrientation)
    : topLeftSupported(supportTopLeftTextureOrientation) {}

CFFGLPlugin::~CFFGLPlugin() = default;

FFResult CFFGLPlugin::InitGL(const FFGLViewportStruct* viewport) {
    // A null viewport still succeeds and keeps the earlier one, whereas Resize fails on null.
    if (viewport != nullptr) currentViewport = *viewport;
    return FF_SUCCESS;
}

FFResult CFFGLPlugin::DeInitGL() { return FF_SUCCESS; }

char* CFFGLPlugin::GetParameterDisplay(unsigned index) {
    const FFGLParamRecord* param = FindParam(index);
    if (param == nullptr) return nullptr;
    // Text and file parameters skip formatting and hand back whatever GetTextParameter gives,
    // which by default is the FailPointer value.
    if (param->CarriesText()) return GetTextParameter(index);
    char text[512];
    // Example: 0.5 prints as 0.500000; 123456789.5 prints as 123456789.500000, exactly sixteen
    // characters, and anything longer is cut to its first sixteen.
    std::snprintf(text, sizeof text, "%f", static_cast<double>(GetFloatParameter(index)));
    // Clearing first keeps the seventeenth byte zero; the returned pointer's text is overwritten
    // by the next call from any object.
    std::memset(displayBuffer, 0, sizeof displayBuffer);
    std::memcpy(displayBuffer, text, strnlen(text, 16));
    return displayBuffer;
}

FFResult CFFGLPlugin::SetFloatParameter(unsigned, float) { return FF_FAIL; }

FFResult CFFGLPlugin::SetTextParameter(unsigned, const char*) { return FF_FAIL; }

float CFFGLPlugin::GetFloatParameter(unsigned) { return 0.0f; }

char* CFFGLPlugin::GetTextParameter(unsigned) { return FailPointer(); }

FFResult CFFGLPlugin::ProcessOpenGL(ProcessOpenGLStruct*) { return FF_FAIL; }

FFResult CFFGLPlugin::SetTime(double time) {
    hostTime = time;
    return FF_SUCCESS;
}

void CFFGLPlugin::SetBeatInfo(float newBpm, float newBarPhase) {
    bpm = newBpm;
    barPhase = newBarPhase;
}

void CFFGLPlugin::SetHostInfo(const char* name, const char* version) {
    hostName = name != nullptr ? name : "";
    hostVersion = version != nullptr ? version : "";
}

void CFFGLPlugin::SetSampleRate(unsigned rate) { sampleRate = rate; }

FFResult CFFGLPlugin::GetInputStatus(unsigned inputIndex) {
    // The positive check stops a negative maximum from becoming a huge unsigned bound; with a
    // maximum of 2, inputs 0 and 1 report in use and input 2 fails.
    if (GetMaxInputs() > 0 && inputIndex < static_cast<unsigned>(GetMaxInputs()))
        return FF_INPUT_INUSE;
    return FF_FAIL;
}

const char* CFFGLPlugin::GetShortName() { return nullptr; }

FFResult CFFGLPlugin::Connect() { return FF_SUCCESS; }

FFResult CFFGLPlugin::Disconnect() { return FF_SUCCESS; }

FFResult CFFGLPlugin::Resize(const FFGLViewportStruct* viewport) {
    if (viewport == nullptr) return FF_FAIL;
    currentViewport = *viewport;
    return FF_SUCCESS;
}

bool CFFGLPlugin::EnableTopLeftTextureOrientation() noexcept {
    if (!topLeftSupported) return false;
    orientation = FFGLTextureOrientation::TopLeft;
    return true;
}

}  // namespace ffglex
