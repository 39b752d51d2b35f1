// The real module loaded from its file once for a test suite, as a host loads it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "plugin_module.h"
#include "tests/support/test_files.h"

template <typename Base>
class LoadedModuleSuite : public Base {
  protected:
    static void SetUpTestSuite() {
        SetEnvironmentDefault("SDL_AUDIODRIVER", "dummy");  // no sound card here
        std::string error;
        module = ffglhost::PluginModule::Load(TESSARAMUND_MODULE_PATH, error).release();
        ASSERT_NE(module, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete module;
        module = nullptr;
    }

    static inline ffglhost::PluginModule* module = nullptr;
};
