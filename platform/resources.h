#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

// One named binary resource of this module. `bytes` points into the module's image and is empty
// when the resource could not be found, loaded or locked, or holds nothing.
struct NamedResource {
    std::wstring name;
    std::span<const std::uint8_t> bytes;
};

// Every named resource of this module's raw-data type, in the order of its resource directory.
// Resources identified by an integer are left out.
std::vector<NamedResource> ListNamedResources();

}  // namespace platform
