/*
 * Gives the context its off-screen RGBA8 framebuffer and reads it back. The platform Create calls
 * PrepareCurrent once with the new context current; that loads the GL functions through GLEW and
 * builds a renderbuffer attached to a framebuffer object. Resize frees and rebuilds that pair,
 * BindHostFbo and Clear draw into it, and ReadPixels copies it out with the rows flipped. Every
 * method issues GL calls, so the context must be current.
 */
#include "gl_context.h"

#include <GL/glew.h>

#include <cstring>

// The context's framebuffer and read-back, the same on every system; gl_context_posix.cpp and
// gl_context_win32.cpp make the context itself.
namespace ffglhost {

bool GlContext::PrepareCurrent(std::uint32_t newWidth, std::uint32_t newHeight,
                               std::string& error) {
    // Stored first because AllocateFramebuffer sizes the renderbuffer from these fields.
    width = newWidth;
    height = newHeight;
    // GLEW's GLX step fails without an X display (EGL here); the GL functions are loaded by then.
    const GLenum status = glewInit();
    // Any other GLEW status means the core entry points could not be loaded, so no framebuffer is
    // attempted.
    if (status != GLEW_OK && status != GLEW_ERROR_NO_GLX_DISPLAY) {
        error = "GL: cannot load the entry points beyond OpenGL 1.1";
        return false;
    }
    return AllocateFramebuffer(error);
}

bool GlContext::AllocateFramebuffer(std::string& error) {
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(width),
                          static_cast<GLsizei>(height));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // The status is taken while the framebuffer is still bound; unbinding afterwards leaves
    // framebuffer 0 bound on both paths.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        error = "GL: the output framebuffer is incomplete";
        // Deletes both names and zeroes them, so after a failure Fbo() reads 0.
        FreeFramebuffer();
        return false;
    }
    return true;
}

void GlContext::FreeFramebuffer() {
    if (fbo != 0) glDeleteFramebuffers(1, &fbo);
    if (colour != 0) glDeleteRenderbuffers(1, &colour);
    // Zeroing makes a second call a no-op; the destructors call this again after Resize or a
    // failed allocation.
    fbo = 0;
    colour = 0;
}

bool GlContext::Resize(std::uint32_t newWidth, std::uint32_t newHeight) {
    // The old objects go before the size changes. The error text is dropped, and on failure fbo
    // stays 0 until a later Resize succeeds.
    FreeFramebuffer();
    width = newWidth;
    height = newHeight;
    std::string error;
    return AllocateFramebuffer(error);
}

void GlContext::BindHostFbo() {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
}

void GlContext::Clear(float red, float green, float blue, float alpha) {
    BindHostFbo();
    glClearColor(red, green, blue, alpha);
    glClear(GL_COLOR_BUFFER_BIT);
    // Puts the clear colour back to zero so a later glClear by the plugin does not pick up this
    // colour.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
}

std::vector<std::uint8_t> GlContext::ReadPixels() {
    // Four bytes per RGBA8 pixel; for example a width of 3 gives 12 bytes per row.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> bottomUp(rowBytes * height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // Byte packing makes GL write rows with no padding, matching rowBytes; the default of 4 is
    // restored straight after.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                 GL_UNSIGNED_BYTE, bottomUp.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    std::vector<std::uint8_t> topDown(bottomUp.size());
    // GL returns the bottom row first. With height 4, output row 0 takes source row 3 and output
    // row 3 takes source row 0.
    for (std::uint32_t row = 0; row < height; ++row)
        std::memcpy(topDown.data() + row * rowBytes,
                    bottomUp.data() + (height - 1 - row) * rowBytes, rowBytes);
    return topDown;
}

std::string GlContext::Renderer() const {
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // A null renderer string, as glGetString gives on error, becomes an empty string.
    return text != nullptr ? text : "";
}

}  // namespace ffglhost
