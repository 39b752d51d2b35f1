// A plugin linked into this program, hosted through its plugMain without dlopen.

#include <gtest/gtest.h>

#include "ffgl/FFGL.h"
#include "gl_context.h"
#include "host_session.h"
#include "plugin_module.h"

namespace {

using namespace ffglhost;

TEST(LinkedPlugin, HostsThePluginLinkedIntoTheProcess) {
    std::string error;
    auto context = GlContext::Create(8, 8, error);
    ASSERT_TRUE(context) << error;
    // The plugin's entry points are handed over as function pointers from this program instead of
    // being loaded from a file.
    auto module = PluginModule::FromLinked(&plugMain, &SetLogCallback);
    module->EnableLogging(true);
    {
        HostSession session(*module);
        const auto info = session.Describe();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->uniqueId, "PRB1");
        ASSERT_TRUE(session.Initialise());
        const InstanceId instance = session.Instantiate(8, 8);
        ASSERT_NE(instance, nullptr);
        ASSERT_TRUE(session.SetByName(instance, "Mode", "Red", error)) << error;
        ASSERT_EQ(session.ProcessFrame(instance, *context), ffabi::kSuccess);
        const std::vector<std::uint8_t> pixels = context->ReadPixels();
        // In Red mode the first pixel read back is full red with no green.
        EXPECT_EQ(pixels[0], 255);
        EXPECT_EQ(pixels[1], 0);
    }
    const std::vector<std::string> lines = TakeLogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "library deinit");
}

}  // namespace
