#include "ffgl/FFGLLog.h"

#include "ffgl/FFGL.h"

namespace {

PFNLog logCallback = nullptr;

}  // namespace

void LogToHost(const char* text) {
    if (logCallback != nullptr && text != nullptr) logCallback(text);
}

FFGL_EXPORT void FFGL_CALL SetLogCallback(PFNLog callback) { logCallback = callback; }
