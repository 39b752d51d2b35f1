#pragma once

// The simulated devices are one shared library that the plugin module, the tests and the host
// harness all link, so that every part of a process sees the same devices.
#define SIMDEV_API __attribute__((visibility("default")))
