// The harness's GL context, which stands for the context a host gives its plugins.

#include "gl_context.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>

namespace {

GLint Integer(GLenum name) {
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

// Hosts give core contexts: plugin code that needs the compatibility profile must fail here too.
TEST(GlContext, IsACoreProfileOfAtLeast41) {
    std::string error;
    const auto context = ffglhost::GlContext::Create(4, 4, error);
    ASSERT_TRUE(context) << error;
    const GLint major = Integer(GL_MAJOR_VERSION);
    const GLint minor = Integer(GL_MINOR_VERSION);
    EXPECT_TRUE(major > 4 || (major == 4 && minor >= 1)) << major << "." << minor;
    EXPECT_EQ(Integer(GL_CONTEXT_PROFILE_MASK), GL_CONTEXT_CORE_PROFILE_BIT);
}

}  // namespace
