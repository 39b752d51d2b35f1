#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ffglhost {

// An off-screen OpenGL core context with one RGBA8 framebuffer object that stands for the host's
// output: EGL without a surface here (Mesa llvmpipe without a GPU), WGL on a hidden window of the
// harness on Windows.
class GlContext {
  public:
    // Null with a message in error when the system cannot give a 4.1+ core context.
    static std::unique_ptr<GlContext> Create(std::uint32_t width, std::uint32_t height,
                                             std::string& error);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    bool MakeCurrent();
    void ReleaseCurrent();
    // Reallocates the framebuffer at the new size (context current).
    bool Resize(std::uint32_t width, std::uint32_t height);
    // Binds the framebuffer and sets the viewport to all of it.
    void BindHostFbo();
    void Clear(float red, float green, float blue, float alpha);
    // RGBA bytes, rows top to bottom.
    std::vector<std::uint8_t> ReadPixels();

    std::uint32_t Fbo() const noexcept { return fbo; }
    std::uint32_t Width() const noexcept { return width; }
    std::uint32_t Height() const noexcept { return height; }
    std::string Renderer() const;
    // The window the context draws through (an HWND on Windows; null here).
    void* Window() const noexcept { return window; }

  private:
    GlContext() = default;
    // With the new context current: loads the GL functions and makes the framebuffer.
    bool PrepareCurrent(std::uint32_t newWidth, std::uint32_t newHeight, std::string& error);
    bool AllocateFramebuffer(std::string& error);
    void FreeFramebuffer();

    void* display = nullptr;  // EGLDisplay, or the window's HDC
    void* context = nullptr;  // EGLContext, or HGLRC
    void* window = nullptr;   // HWND
    std::uint32_t fbo = 0;
    std::uint32_t colour = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace ffglhost
