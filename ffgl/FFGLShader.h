#pragma once

#include <string>
#include <unordered_map>

#include "ffgl/FFGL.h"

namespace ffglex {

// A vertex + fragment program. GL objects live from Compile to FreeGLResources; the
// destructor makes no GL call.
class FFGLShader {
  public:
    FFGLShader() = default;
    FFGLShader(const FFGLShader&) = delete;
    FFGLShader& operator=(const FFGLShader&) = delete;
    ~FFGLShader() = default;

    bool Compile(const std::string& vertexShader, const std::string& fragmentShader);
    bool Compile(const char* vertexShader, const char* fragmentShader);
    void FreeGLResources();

    bool IsReady() const noexcept { return program != 0; }
    GLuint GetGLID() const noexcept { return program; }
    GLint FindUniform(const char* name);

    // These set the uniform on the currently bound program; unknown names are ignored.
    void Set(const char* name, float value);
    void Set(const char* name, float x, float y);
    void Set(const char* name, float x, float y, float z);
    void Set(const char* name, float x, float y, float z, float w);
    void Set(const char* name, int value);

  private:
    GLuint vertex = 0;
    GLuint fragment = 0;
    GLuint program = 0;
    std::unordered_map<std::string, GLint> uniformLocations;
};

}  // namespace ffglex
