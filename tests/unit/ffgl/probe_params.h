#pragma once

// The probe plugin's parameters in index order, shared by the plugin and the tests that load it.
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
