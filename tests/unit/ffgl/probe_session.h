#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "host_session.h"
#include "plugin_module.h"
#include "tests/unit/ffgl/probe_params.h"

// The probe plugin loaded through dlopen, with its log collected.
inline std::unique_ptr<ffglhost::PluginModule> LoadProbe() {
    std::string error;
    auto module = ffglhost::PluginModule::Load(PROBE_PLUGIN_PATH, error);
    EXPECT_TRUE(module) << error;
    if (module) module->EnableLogging(true);
    ffglhost::TakeLogLines();
    return module;
}

// A plain number as the binary interface's mixed argument.
inline ffglhost::ffabi::Mixed Value(std::uint32_t value) {
    ffglhost::ffabi::Mixed mixed;
    mixed.PointerValue = nullptr;
    mixed.UIntValue = value;
    return mixed;
}
