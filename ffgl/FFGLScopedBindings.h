/*
 * RAII guards for OpenGL state: each class binds a program, texture unit, texture, vertex array,
 * buffer, renderbuffer or framebuffer in its constructor and unbinds in EndScope, which its
 * destructor also calls. The private base ScopedBinding holds one flag that TakeEnd clears, so the
 * unbind runs at most once whether EndScope is called early, at destruction or both. Guards nest
 * on the stack and undo in reverse order of construction. Copying is deleted so that two guards
 * never undo the same binding.
 */
#pragma once

#include "ffgl/FFGL.h"

namespace ffglex {

// Each binding binds on construction and undoes once, at EndScope() or destruction, back to
// the default (0), not to what was bound before; ScopedFBOBinding can revert instead.
class ScopedBinding {
  public:
    ScopedBinding(const ScopedBinding&) = delete;
    ScopedBinding& operator=(const ScopedBinding&) = delete;

  protected:
    ScopedBinding() = default;
    ~ScopedBinding() = default;
    // Returns true only on its first call and false on every later one, which is what makes each
    // EndScope idempotent.
    bool TakeEnd() noexcept {
        const bool wasActive = active;
        active = false;
        return wasActive;
    }

  private:
    bool active = true;
};

class ScopedShaderBinding : ScopedBinding {
  public:
    explicit ScopedShaderBinding(GLuint program) { glUseProgram(program); }
    ~ScopedShaderBinding() { EndScope(); }
    void EndScope() {
        if (TakeEnd()) glUseProgram(0);
    }
};

class ScopedSamplerActivation : ScopedBinding {
  public:
    // The unit is an offset from GL_TEXTURE0, so unit 3 activates GL_TEXTURE3; EndScope returns to
    // unit 0, not to the unit active before.
    explicit ScopedSamplerActivation(GLuint unit) { glActiveTexture(GL_TEXTURE0 + unit); }
    ~ScopedSamplerActivation() { EndScope(); }
    void EndScope() {
        if (TakeEnd()) glActiveTexture(GL_TEXTURE0);
    }
};

class ScopedTextureBinding : ScopedBinding {
  public:
    ScopedTextureBinding(GLenum target, GLuint texture) : target(target) {
        glBindTexture(target, texture);
    }
    ~ScopedTextureBinding() { EndScope(); }
    void EndScope() {
        if (TakeEnd()) glBindTexture(target, 0);
    }

  private:
    // Kept because the unbind must name the same target the constructor bound.
    GLenum target;
};

class Scoped2DTextureBinding : public ScopedTextureBinding {
  public:
    explicit Scoped2DTextureBinding(GLuint texture)
        : ScopedTextureBinding(GL_TEXTURE_2D, texture) {}
};

class ScopedVAOBinding : ScopedBinding {
  public:
    explicit ScopedVAOBinding(GLuint vao) { glBindVertexArray(vao); }
    ~ScopedVAOBinding() { EndScope(); }
    void EndScope() {
        if (TakeEnd()) glBindVertexArray(0);
    }
};

class ScopedBufferBinding : ScopedBinding {
  public:
    ScopedBufferBinding(GLenum target, GLuint buffer) : target(target) {
        glBindBuffer(target, buffer);
    }
    ~ScopedBufferBinding() { EndScope(); }
    void EndScope() {
        if (TakeEnd()) glBindBuffer(target, 0);
    }

  private:
    GLenum target;
};

class ScopedVBOBinding : public ScopedBufferBinding {
  public:
    explicit ScopedVBOBinding(GLuint buffer) : ScopedBufferBinding(GL_ARRAY_BUFFER, buffer) {}
};

class ScopedIBOBinding : public ScopedBufferBinding {
  public:
    explicit ScopedIBOBinding(GLuint buffer)
        : ScopedBufferBinding(GL_ELEMENT_ARRAY_BUFFER, buffer) {}
};

class ScopedUBOBinding : public ScopedBufferBinding {
  public:
    explicit ScopedUBOBinding(GLuint buffer) : ScopedBufferBinding(GL_UNIFORM_BUFFER, buffer) {}
};

class ScopedRenderBufferBinding : ScopedBinding {
  public:
    explicit ScopedRenderBufferBinding(GLuint renderBuffer) {
        glBindRenderbuffer(GL_RENDERBUFFER, renderBuffer);
    }
    ~ScopedRenderBufferBinding() { EndScope(); }
    void EndScope() {
        if (TakeEnd()) glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
};

class ScopedFBOBinding : ScopedBinding {
  public:
    enum RestoreBehaviour { RB_CLEAR = 0, RB_REVERT = 1 };

    // With RB_REVERT the current draw and read bindings are read before the bind, since binding
    // GL_FRAMEBUFFER replaces both of them.
    explicit ScopedFBOBinding(GLuint fbo, RestoreBehaviour restore = RB_CLEAR) : restore(restore) {
        if (restore == RB_REVERT) {
            GLint draw = 0;
            GLint read = 0;
            glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
            glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
            savedDraw = static_cast<GLuint>(draw);
            savedRead = static_cast<GLuint>(read);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    }
    ~ScopedFBOBinding() { EndScope(); }
    void EndScope() {
        if (!TakeEnd()) return;
        // Draw and read are restored separately because they may have differed before, for example
        // draw 5 and read 0; with RB_CLEAR both go to 0.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, restore == RB_REVERT ? savedDraw : 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, restore == RB_REVERT ? savedRead : 0);
    }

  private:
    RestoreBehaviour restore;
    // Only read with RB_REVERT; otherwise they stay 0.
    GLuint savedDraw = 0;
    GLuint savedRead = 0;
};

}  // namespace ffglex
