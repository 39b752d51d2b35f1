/*
 * Creates the context through WGL on a hidden window. Create registers the window class once,
 * makes a 64×64 window and sets a 32-bit RGBA pixel format on its device context. It then creates
 * a legacy context only to look up wglCreateContextAttribsARB, uses that to request a 4.1 core
 * context, and deletes the legacy one. display holds the window's HDC and context holds the HGLRC.
 * The destructor frees the framebuffer with the context current, deletes the context, then
 * releases the DC and destroys the window.
 */
#include <GL/glew.h>
#include <windows.h>

#include "gl_context.h"

namespace ffglhost {

namespace {

constexpr int kContextMajorVersion = 0x2091;  // WGL_CONTEXT_MAJOR_VERSION_ARB
constexpr int kContextMinorVersion = 0x2092;  // WGL_CONTEXT_MINOR_VERSION_ARB
constexpr int kContextProfileMask = 0x9126;   // WGL_CONTEXT_PROFILE_MASK_ARB
constexpr int kContextCoreProfile = 0x0001;   // WGL_CONTEXT_CORE_PROFILE_BIT_ARB
using CreateContextAttribs = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

constexpr const wchar_t* kWindowClass = L"TessaramundFfglHost";

bool RegisterWindowClass() {
    // The lambda runs once per process and its result is cached, so a failed registration is
    // reported again on every later Create and never retried.
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        // CS_OWNDC gives the window a private DC that lasts as long as the window, so the HDC kept
        // in display stays valid for SetPixelFormat and every wglMakeCurrent.
        windowClass.style = CS_OWNDC;
        // No messages are handled here; DefWindowProcW gives every message its default behaviour.
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kWindowClass;
        return RegisterClassW(&windowClass) != 0;
    }();
    return registered;
}

}  // namespace

std::unique_ptr<GlContext> GlContext::Create(std::uint32_t width, std::uint32_t height,
                                             std::string& error) {
    // Each early return destroys made. Its destructor releases whichever of the DC and window were
    // already stored and skips the context while it is null.
    std::unique_ptr<GlContext> made(new GlContext());
    if (!RegisterWindowClass()) {
        error = "WGL: cannot register the window class";
        return nullptr;
    }
    // A small window that stays hidden until a script brings the host's window to the front.
    HWND window = CreateWindowExW(0, kWindowClass, L"ffgl-host", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        error = "WGL: cannot create the window";
        return nullptr;
    }
    made->window = window;
    HDC dc = GetDC(window);
    made->display = dc;
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cAlphaBits = 8;
    format.iLayerType = PFD_MAIN_PLANE;
    const int chosen = ChoosePixelFormat(dc, &format);
    // ChoosePixelFormat returns 0 when nothing fits; the format has to be set on the DC before any
    // WGL context can be created on it.
    if (chosen == 0 || !SetPixelFormat(dc, chosen, &format)) {
        error = "WGL: no OpenGL pixel format";
        return nullptr;
    }
    // A core context comes from wglCreateContextAttribsARB, which only a current context finds.
    HGLRC legacy = wglCreateContext(dc);
    if (legacy == nullptr || !wglMakeCurrent(dc, legacy)) {
        if (legacy != nullptr) wglDeleteContext(legacy);
        error = "WGL: cannot create an OpenGL context";
        return nullptr;
    }
    const auto createContext = reinterpret_cast<CreateContextAttribs>(
        reinterpret_cast<void (*)()>(wglGetProcAddress("wglCreateContextAttribsARB")));
    // Pairs of attribute and value, closed by a 0. No share context is passed.
    const int attributes[] = {kContextMajorVersion, 4, kContextMinorVersion, 1, kContextProfileMask,
                              kContextCoreProfile,  0};
    HGLRC core = createContext != nullptr ? createContext(dc, nullptr, attributes) : nullptr;
    // The legacy context is released before it is deleted, so nothing is current until MakeCurrent
    // below.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    if (core == nullptr) {
        error = "WGL: no OpenGL 4.1 core context";
        return nullptr;
    }
    made->context = core;
    if (!made->MakeCurrent()) {
        error = "WGL: cannot make the core context current";
        return nullptr;
    }
    if (!made->PrepareCurrent(width, height, error)) return nullptr;
    return made;
}

GlContext::~GlContext() {
    HWND hwnd = static_cast<HWND>(window);
    HDC dc = static_cast<HDC>(display);
    if (context != nullptr) {
        MakeCurrent();
        FreeFramebuffer();
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(static_cast<HGLRC>(context));
    }
    // The DC is released before the window it belongs to is destroyed.
    if (dc != nullptr) ReleaseDC(hwnd, dc);
    if (hwnd != nullptr) DestroyWindow(hwnd);
}

bool GlContext::MakeCurrent() {
    return wglMakeCurrent(static_cast<HDC>(display), static_cast<HGLRC>(context)) != FALSE;
}

void GlContext::ReleaseCurrent() { wglMakeCurrent(nullptr, nullptr); }

}  // namespace ffglhost
