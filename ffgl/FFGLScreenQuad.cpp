/*
 * Builds a full-screen quad, six vertices in one vertex buffer with the layout recorded in a
 * vertex array object, and draws it. Initialise releases any earlier objects first and needs a
 * current GL context. Release resets both ids to 0, which Draw takes as nothing to draw.
 */
#include "ffgl/FFGLScreenQuad.h"

#include <array>
#include <cstdint>

#include "ffgl/FFGLScopedBindings.h"

namespace ffglex {

namespace {

struct QuadVertex {
    float u, v;
    float x, y, z;
};
static_assert(sizeof(QuadVertex) == 20);

constexpr std::array<QuadVertex, 6> kVertices{{
    {0.0f, 0.0f, -1.0f, -1.0f, 0.0f},
    {1.0f, 0.0f, 1.0f, -1.0f, 0.0f},
    {1.0f, 1.0f, 1.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, -1.0f, -1.0f, 0.0f},
    {1.0f, 1.0f, 1.0f, 1.0f, 0.0f},
    {0.0f, 1.0f, -1.0f, 1.0f, 0.0f},
}};

const void* Offset(std::uintptr_t bytes) { return reinterpret_cast<const void*>(bytes); }

}  // namespace

bool FFGLScreenQuad::Initialise(bool flipV) {
    Release();
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    if (vao == 0 || vbo == 0) {
        Release();
        return false;
    }
    std::array<QuadVertex, 6> vertices = kVertices;
    if (flipV)
        for (QuadVertex& vertex : vertices) vertex.v = 1.0f - vertex.v;

    ScopedVAOBinding vaoBinding(vao);
    ScopedVBOBinding vboBinding(vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // Each vertex is 20 bytes with uv first, so position starts 8 bytes in, after two floats.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), Offset(8));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), Offset(0));
    // The vertex array is unbound before the buffer guard's destructor unbinds GL_ARRAY_BUFFER;
    // the attribute pointers already hold the buffer, so the vertex array keeps it.
    vaoBinding.EndScope();
    return true;
}

void FFGLScreenQuad::Draw() {
    if (vao == 0) return;
    ScopedVAOBinding vaoBinding(vao);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

void FFGLScreenQuad::Release() {
    if (vbo != 0) glDeleteBuffers(1, &vbo);
    if (vao != 0) glDeleteVertexArrays(1, &vao);
    vbo = 0;
    vao = 0;
}

}  // namespace ffglex
