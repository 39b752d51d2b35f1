/*
 * Creates the context through EGL on Mesa's surfaceless platform, with no window or surface.
 * Create opens and initialises the display, binds desktop OpenGL, picks an 8-bit-per-channel
 * config, asks for a 4.1 core context, makes it current and hands over to PrepareCurrent.
 * MakeCurrent and ReleaseCurrent pass EGL_NO_SURFACE for both draw and read, so all drawing goes
 * into the framebuffer object. The destructor frees that framebuffer with the context current
 * before destroying the context.
 */
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "gl_context.h"

namespace ffglhost {

namespace {

EGLDisplay OpenSurfacelessDisplay() {
    // The platform-display call is an extension, so it is looked up at run time; a null result
    // means the EGL library lacks it.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) return EGL_NO_DISPLAY;
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

}  // namespace

std::unique_ptr<GlContext> GlContext::Create(std::uint32_t width, std::uint32_t height,
                                             std::string& error) {
    // made owns the object while it is built; each early return destroys it, and the destructor
    // does nothing while context is still null.
    std::unique_ptr<GlContext> made(new GlContext());
    EGLDisplay display = OpenSurfacelessDisplay();
    if (display == EGL_NO_DISPLAY) {
        error = "EGL: no surfaceless platform display";
        return nullptr;
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (eglInitialize(display, &major, &minor) != EGL_TRUE) {
        error = "EGL: eglInitialize failed";
        return nullptr;
    }
    // Stored only after eglInitialize succeeds, so MakeCurrent and the destructor always use an
    // initialised display.
    made->display = display;
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        error = "EGL: no desktop OpenGL API";
        return nullptr;
    }
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_ALPHA_SIZE,
                                       8,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    // When no config matches, config is left null and context creation is still tried without one.
    if (eglChooseConfig(display, configAttributes, &config, 1, &configCount) != EGL_TRUE ||
        configCount < 1)
        config = nullptr;
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        4,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        1,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    // No share context, so this context's GL objects are its own.
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        error = "EGL: no OpenGL 4.1 core context";
        return nullptr;
    }
    made->context = context;
    // The context must be current here, because glewInit and the framebuffer calls in
    // PrepareCurrent act on the current context.
    if (!made->MakeCurrent()) {
        error = "EGL: eglMakeCurrent without a surface failed";
        return nullptr;
    }
    if (!made->PrepareCurrent(width, height, error)) return nullptr;
    return made;
}

GlContext::~GlContext() {
    if (context != nullptr) {
        // Made current first so that FreeFramebuffer deletes this context's objects and not those
        // of whichever context was current.
        MakeCurrent();
        FreeFramebuffer();
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
    }
    // The display stays initialised: other contexts of the process may share it.
}

bool GlContext::MakeCurrent() {
    return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
}

void GlContext::ReleaseCurrent() {
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

}  // namespace ffglhost
