/*
 * Compiles a vertex and a fragment stage, links them into one program and caches uniform locations
 * for the Set overloads. Compile always frees the previous objects first, and each failure path
 * frees whatever was made so far, so the object is either fully linked or holds no GL ids. Compile
 * and link failures are written to stderr with the info log text through ReportLog.
 */
#include "ffgl/FFGLShader.h"

#include <cstdio>
#include <vector>

namespace ffglex {

namespace {

void ReportLog(const char* what, GLuint object, bool isProgram) {
    GLint length = 0;
    if (isProgram)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // One extra byte keeps the buffer null-terminated even when the log is empty or the length
    // query gives nothing.
    std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    if (length > 0) {
        if (isProgram)
            glGetProgramInfoLog(object, length, nullptr, text.data());
        else
            glGetShaderInfoLog(object, length, nullptr, text.data());
    }
    std::fprintf(stderr, "%s failed: %s\n", what, text.data());
}

GLuint CompileStage(GLenum stage, const char* source) {
    const GLuint shader = glCreateShader(stage);
    if (shader == 0) return 0;
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        ReportLog(stage == GL_VERTEX_SHADER ? "vertex shader compile" : "fragment shader compile",
                  shader, false);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

bool FFGLShader::Compile(const std::string& vertexShader, const std::string& fragmentShader) {
    return Compile(vertexShader.c_str(), fragmentShader.c_str());
}

bool FFGLShader::Compile(const char* vertexShader, const char* fragmentShader) {
    FreeGLResources();
    if (vertexShader == nullptr || *vertexShader == '\0' || fragmentShader == nullptr ||
        *fragmentShader == '\0')
        return false;
    vertex = CompileStage(GL_VERTEX_SHADER, vertexShader);
    // The stages are chained: the fragment stage is only compiled when the vertex stage succeeded,
    // and the program only created when both did, so one check of program covers all three
    // failures.
    fragment = vertex != 0 ? CompileStage(GL_FRAGMENT_SHADER, fragmentShader) : 0;
    program = fragment != 0 ? glCreateProgram() : 0;
    if (program == 0) {
        FreeGLResources();
        return false;
    }
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        ReportLog("program link", program, true);
        FreeGLResources();
        return false;
    }
    return true;
}

void FFGLShader::FreeGLResources() {
    // Cached locations belong to the old program and would be wrong for the next one.
    uniformLocations.clear();
    if (program != 0) {
        // Shaders are detached before deletion; the ids are cleared afterwards, so a second call
        // does nothing.
        if (vertex != 0) glDetachShader(program, vertex);
        if (fragment != 0) glDetachShader(program, fragment);
        glDeleteProgram(program);
        program = 0;
    }
    if (vertex != 0) glDeleteShader(vertex);
    if (fragment != 0) glDeleteShader(fragment);
    vertex = 0;
    fragment = 0;
}

GLint FFGLShader::FindUniform(const char* name) {
    if (program == 0 || name == nullptr) return -1;
    auto found = uniformLocations.find(name);
    if (found != uniformLocations.end()) return found->second;
    const GLint location = glGetUniformLocation(program, name);
    // A missing uniform is cached as -1 too, so repeated Set calls with an unknown name never
    // query GL again.
    uniformLocations.emplace(name, location);
    return location;
}

void FFGLShader::Set(const char* name, float value) {
    const GLint location = FindUniform(name);
    // Negative locations, from an unknown name or from no program, are skipped rather than passed
    // on.
    if (location >= 0) glUniform1f(location, value);
}

void FFGLShader::Set(const char* name, float x, float y) {
    const GLint location = FindUniform(name);
    if (location >= 0) glUniform2f(location, x, y);
}

void FFGLShader::Set(const char* name, float x, float y, float z) {
    const GLint location = FindUniform(name);
    if (location >= 0) glUniform3f(location, x, y, z);
}

void FFGLShader::Set(const char* name, float x, float y, float z, float w) {
    const GLint location = FindUniform(name);
    if (location >= 0) glUniform4f(location, x, y, z, w);
}

void FFGLShader::Set(const char* name, int value) {
    const GLint location = FindUniform(name);
    if (location >= 0) glUniform1i(location, value);
}

}  // namespace ffglex
