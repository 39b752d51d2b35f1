// The kit's screen quad, drawn by the probe plugin into the harness framebuffer.

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gl_context.h"
#include "host_session.h"
#include "plugin_module.h"

namespace {

using namespace ffglhost;

struct Rgb {
    int r, g, b;
};

// Bytes come four per pixel in rows of width pixels, so at width 64 the pixel (63, 0) starts at
// byte 252.
Rgb PixelAt(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t x,
            std::uint32_t y) {
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
}

GLint Integer(GLenum name) {
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

// A 64 by 32 target puts the left, right, top and bottom pixels at clearly different u and v.
TEST(ScreenQuad, TopRowOfTheOutputIsVOne) {
    constexpr std::uint32_t kWidth = 64;
    constexpr std::uint32_t kHeight = 32;
    std::string error;
    auto context = GlContext::Create(kWidth, kHeight, error);
    ASSERT_TRUE(context) << error;
    auto module = PluginModule::Load(PROBE_PLUGIN_PATH, error);
    ASSERT_TRUE(module) << error;
    HostSession session(*module);
    ASSERT_TRUE(session.Initialise());
    const InstanceId instance = session.Instantiate(kWidth, kHeight);
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(session.SetByName(instance, "Mode", "Quad UV", error)) << error;
    // Brightness 0.5 shows up in blue as about 0.5 × 255 = 127.5, hence the check for 128 within
    // 1.
    ASSERT_TRUE(session.SetByName(instance, "Brightness", "0.5", error)) << error;

    ASSERT_EQ(session.ProcessFrame(instance, *context), ffabi::kSuccess);
    const std::vector<std::uint8_t> pixels = context->ReadPixels();

    // Red follows u left to right, green follows v: high at the top, low at the bottom.
    const Rgb topLeft = PixelAt(pixels, kWidth, 0, 0);
    const Rgb topRight = PixelAt(pixels, kWidth, kWidth - 1, 0);
    const Rgb bottomLeft = PixelAt(pixels, kWidth, 0, kHeight - 1);
    // The margins allow for pixel centres: at column 0 u is 0.5/64, giving red near 2, and on the
    // bottom of 32 rows v is 0.5/32, giving green near 4.
    EXPECT_LT(topLeft.r, 8);
    EXPECT_GT(topLeft.g, 247);
    EXPECT_GT(topRight.r, 247);
    EXPECT_GT(topRight.g, 247);
    EXPECT_LT(bottomLeft.g, 8);
    EXPECT_NEAR(topLeft.b, 128, 1) << "uniform set through the bound program";

    // The quad and shader leave the default state behind.
    EXPECT_EQ(Integer(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(Integer(GL_VERTEX_ARRAY_BINDING), 0);
    EXPECT_EQ(Integer(GL_ARRAY_BUFFER_BINDING), 0);
    EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    // The draw framebuffer is compared with the harness's Fbo rather than 0, since the frame is
    // drawn into it.
    EXPECT_EQ(Integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(context->Fbo()));
}

}  // namespace
