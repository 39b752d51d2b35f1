#pragma once

#include "ffgl/FFGL.h"

namespace ffglex {

// Two triangles over clip space -1..1; attribute 0 the position (xyz), attribute 1 the uv,
// with v = 1 at the top unless flipped.
class FFGLScreenQuad {
  public:
    FFGLScreenQuad() = default;
    FFGLScreenQuad(const FFGLScreenQuad&) = delete;
    FFGLScreenQuad& operator=(const FFGLScreenQuad&) = delete;
    ~FFGLScreenQuad() = default;

    bool Initialise(bool flipV = false);
    void Draw();
    void Release();

  private:
    GLuint vao = 0;
    GLuint vbo = 0;
};

}  // namespace ffglex
