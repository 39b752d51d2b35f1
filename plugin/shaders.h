#pragma once

// Scales the quad for letterboxing and flips v so texture row 0 (the game's top row) lands on top.
inline constexpr const char* kVertexShaderSource = R"(#version 410 core
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
uniform vec2 PosScale;
out vec2 uv;
void main()
{
    gl_Position = vec4(vPosition.x * PosScale.x, vPosition.y * PosScale.y, 0.0, 1.0);
    uv = vec2(vUV.x, 1.0 - vUV.y);
}
)";

// Sharp bilinear: each texel stays flat, the filter blends only across about one screen pixel at
// its edges.
inline constexpr const char* kFragmentShaderSource = R"(#version 410 core
uniform sampler2D Frame;
uniform vec2 TexSize;
uniform vec2 FrameSize;
uniform vec2 OutSize;
in vec2 uv;
out vec4 fragColor;
void main()
{
    vec2 texel = uv * FrameSize;
    vec2 scale = max(OutSize / FrameSize, vec2(1.0));
    vec2 d = fract(texel) - 0.5;
    vec2 range = 0.5 - 0.5 / scale;
    vec2 f = (d - clamp(d, -range, range)) * scale + 0.5;
    vec2 t = clamp(floor(texel) + f, vec2(0.5), FrameSize - 0.5);
    fragColor = vec4(texture(Frame, t / TexSize).rgb, 1.0);
}
)";
