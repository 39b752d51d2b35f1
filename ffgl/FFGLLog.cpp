/*
 * Keeps the host's log callback, set through exported SetLogCallback, and forwards non-null lines
 * to it.
 */
#include "ffgl/FFGLLog.h"

#include "ffgl/FFGL.h"

namespace ffglex {

namespace {

PFNLog logCallback = nullptr;

}  // namespace

void LogToHost(const char* text) {
    if (logCallback != nullptr && text != nullptr) logCallback(text);
}

}  // namespace ffglex

FFGL_EXPORT void FFGL_CALL SetLogCallback(PFNLog callback) { ffglex::logCallback = callback; }
