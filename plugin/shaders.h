#pragma once

namespace plugin {

// Scales the quad for letterboxing and flips v so texture row 0 (the game's top row) lands on top.
// Everything the fragment shader needs besides uv depends on the uniforms alone: it is worked out
// here, once per vertex, and reaches every pixel unchanged as a flat value, which a software
// rasteriser reads far more cheaply than a uniform. uv needs no perspective step (w is 1).
inline constexpr const char* kVertexShaderSource = R"(#version 410 core
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
uniform vec2 PosScale;
uniform vec2 TexSize;
uniform vec2 FrameSize;
uniform vec2 OutSize;
noperspective out vec2 uv;
flat out vec2 texSize;
flat out vec2 frameSize;
flat out vec2 scale;
flat out vec2 lastCentre;
void main()
{
    gl_Position = vec4(vPosition.x * PosScale.x, vPosition.y * PosScale.y, 0.0, 1.0);
    uv = vec2(vUV.x, 1.0 - vUV.y);
    texSize = TexSize;
    frameSize = FrameSize;
    scale = max(OutSize / FrameSize, vec2(1.0));
    lastCentre = FrameSize - 0.5;
}
)";

// Sharp bilinear: each texel stays flat, the filter blends only across about one screen pixel at
// its edges. scale is screen pixels per texel (at least 1). Measured from the nearest texel edge,
// the sample moves scale times as fast as the pixel and stops at the neighbouring centres, so the
// blend spans one screen pixel; it never leaves the centres of the image's outer texels.
// texel and t / texSize stay per pixel: interpolating texel or multiplying by a reciprocal moves
// samples by a bit, and the filter's weights turn that into changed pixels.
inline constexpr const char* kFragmentShaderSource = R"(#version 410 core
uniform sampler2D Frame;
noperspective in vec2 uv;
flat in vec2 texSize;
flat in vec2 frameSize;
flat in vec2 scale;
flat in vec2 lastCentre;
out vec4 fragColor;
void main()
{
    vec2 texel = uv * frameSize;
    vec2 edge = roundEven(texel);
    vec2 t = clamp(edge + clamp((texel - edge) * scale, -0.5, 0.5), vec2(0.5), lastCentre);
    fragColor = vec4(texture(Frame, t / texSize).rgb, 1.0);
}
)";

}  // namespace plugin
