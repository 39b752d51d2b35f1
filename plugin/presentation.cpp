/*
 * Moves the emulator's latest frame into a GL texture and draws it on the host's viewport.
 * CreateFrameTexture allocates one RGBA8 texture at the core's maximum geometry. UploadFrame
 * copies the host's captured frame into the texture's top-left corner in whatever pixel format the
 * core chose. DrawFrame then draws the screen quad through the shader, with letterbox scale and
 * size uniforms. UploadFrame does nothing while frameTexture is 0, so the texture must be created
 * after each game load.
 */
#include <GL/glew.h>
#include <libretro.h>

#include <algorithm>

#include "plugin/tessaramund.h"

namespace plugin {

namespace {

// Pairs the GL upload format and type with the bytes per pixel that turn the pitch into a row
// length in pixels.
struct UploadFormat {
    GLenum format;
    GLenum type;
    std::uint32_t bytesPerPixel;
};

// With GL_BGRA, the _REV packed types put blue in the lowest bits, which matches the XRGB8888 and
// 0RGB1555 word layouts; alpha is ignored later because the fragment shader writes only rgb.
UploadFormat FormatFor(std::int32_t pixelFormat) noexcept {
    switch (pixelFormat) {
        case RETRO_PIXEL_FORMAT_XRGB8888:
            return {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4};
        case RETRO_PIXEL_FORMAT_RGB565:
            return {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2};
        default:  // RETRO_PIXEL_FORMAT_0RGB1555 and anything unknown
            return {GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2};
    }
}

}  // namespace

void Tessaramund::CreateFrameTexture() {
    // Deleting first lets this run again on every game load without keeping the previous texture,
    // since a new core may report a different maximum geometry.
    if (frameTexture != 0) glDeleteTextures(1, &frameTexture);
    frameTexture = 0;
    glGenTextures(1, &frameTexture);
    glBindTexture(GL_TEXTURE_2D, frameTexture);
    // Allocates storage only, with null data, at the maximum size, so any frame up to that size
    // fits through glTexSubImage2D without reallocation.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(host.avInfo.geometry.max_width),
                 static_cast<GLsizei>(host.avInfo.geometry.max_height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Linear filtering is what the shader's sharp-bilinear sampling needs to blend neighbouring
    // texels at their edges.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void Tessaramund::UploadFrame() {
    // Clearing frameReady here means a second call before the next RunFrame uploads nothing.
    if (!host.frameReady || frameTexture == 0 || host.frameWidth == 0) return;
    host.frameReady = false;
    const UploadFormat upload = FormatFor(host.pixelFormat);
    // Row length in pixels: a 256-pixel RGB565 frame with a 512-byte pitch gives 256, while a
    // 1024-byte pitch gives 512, so GL skips the padding at each row's end.
    const std::uint64_t rowLength = host.framePitch / upload.bytesPerPixel;
    std::uint32_t width = std::min(host.frameWidth, host.avInfo.geometry.max_width);
    std::uint32_t height = std::min(host.frameHeight, host.avInfo.geometry.max_height);
    // A pitch below the row's size would make GL read past the copied frame: upload only what
    // the pitch covers, and only the rows that were copied.
    width = static_cast<std::uint32_t>(std::min<std::uint64_t>(width, rowLength));
    // Height is capped by how many whole pitch-sized rows the buffer holds; for example, 114688
    // bytes at a pitch of 512 allows 224 rows.
    if (host.framePitch != 0)
        height = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(height, host.frameBuffer.size() / host.framePitch));
    if (width == 0 || height == 0) return;

    glBindTexture(GL_TEXTURE_2D, frameTexture);
    // Alignment 1 plus an explicit row length make GL step by the real pitch; both are set back to
    // GL's defaults afterwards so that the host's own uploads are not affected.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(rowLength));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width),
                    static_cast<GLsizei>(height), upload.format, upload.type,
                    host.frameBuffer.data());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void Tessaramund::DrawFrame() {
    // A zero viewport dimension becomes 1, so the aspect ratio below never divides by zero.
    const float vw = currentViewport.width != 0 ? static_cast<float>(currentViewport.width) : 1.0f;
    const float vh =
        currentViewport.height != 0 ? static_cast<float>(currentViewport.height) : 1.0f;
    float sx = 1.0f;
    float sy = 1.0f;
    if (Param(ParamIndex::KeepAspect) > 0.5f) {
        const float aspect = host.GetDisplayAspect();
        const float viewAspect = vw / vh;
        // Letterbox example: a 4:3 game (1.333) in a 16:9 view (1.778) takes the else branch,
        // giving sx = 0.75, so the quad spans three quarters of the width.
        if (aspect > viewAspect) {
            sy = viewAspect / aspect;
        } else {
            sx = aspect / viewAspect;
        }
    }
    const auto& geometry = host.avInfo.geometry;
    ffglex::ScopedShaderBinding shaderBinding(shader.GetGLID());
    ffglex::ScopedSamplerActivation samplerActivation(0);
    ffglex::ScopedTextureBinding textureBinding(GL_TEXTURE_2D, frameTexture);
    shader.Set("Frame", 0);
    shader.Set("PosScale", sx, sy);
    shader.Set("TexSize", static_cast<float>(geometry.max_width),
               static_cast<float>(geometry.max_height));
    // FrameSize is the part of the texture that actually holds the frame and maps uv into texels;
    // TexSize converts texel coordinates back to normalised ones.
    shader.Set("FrameSize", static_cast<float>(std::min(geometry.max_width, host.frameWidth)),
               static_cast<float>(std::min(geometry.max_height, host.frameHeight)));
    // The quad's size in viewport pixels, from which the shader derives screen pixels per texel.
    shader.Set("OutSize", sx * vw, sy * vh);
    screenQuad.Draw();
}

}  // namespace plugin
