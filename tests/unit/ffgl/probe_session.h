#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host_session.h"
#include "plugin_module.h"

// The probe plugin loaded through dlopen, with its log collected.
inline std::unique_ptr<ffglhost::PluginModule> LoadProbe() {
    std::string error;
    auto module = ffglhost::PluginModule::Load(PROBE_PLUGIN_PATH, error);
    EXPECT_TRUE(module) << error;
    if (module) module->EnableLogging(true);
    ffglhost::TakeLogLines();
    return module;
}

enum ProbeParam : unsigned {
    kBrightness,
    kEnabled,
    kTrigger,
    kMode,
    kLabel,
    kImage,
    kSecret,
    kSpectrum,
    kProbeParamCount
};
