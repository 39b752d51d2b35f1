/*
 * Builds the named-resource list from a table linked into the program and skips entries without a
 * name. Each name byte is widened to one wide character, so only single-byte text keeps its
 * meaning. The bytes point into the table's own data, not a copy, and a null data pointer leaves
 * them empty.
 */
#include <cstddef>

#include "platform/resources.h"

// The table the build assembles from the listed core files (resources/).
extern "C" {
struct TessaramundResourceEntry {
    const char* name;
    const std::uint8_t* bytes;
    std::uint64_t size;
};
extern const TessaramundResourceEntry tessaramund_resource_table[];
extern const std::uint64_t tessaramund_resource_count;
}

namespace platform {

std::vector<NamedResource> ListNamedResources() {
    std::vector<NamedResource> list;
    for (std::uint64_t i = 0; i < tessaramund_resource_count; ++i) {
        const TessaramundResourceEntry& entry = tessaramund_resource_table[i];
        if (entry.name == nullptr) continue;
        NamedResource resource;
        for (const char* c = entry.name; *c != '\0'; ++c)
            resource.name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
        if (entry.bytes != nullptr)
            resource.bytes = {entry.bytes, static_cast<std::size_t>(entry.size)};
        list.push_back(std::move(resource));
    }
    return list;
}

}  // namespace platform
