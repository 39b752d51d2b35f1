/*
 * Supplies fixed lists: ROM file extensions, core library extensions, and the index orders for pad
 * and key learning. Three of them return references to function-local statics, while the core
 * extension list is built afresh on each call.
 */
#include "plugin/plugin_lists.h"

namespace plugin {

// Function-local statics give the one-time, thread-safe construction and the destruction at exit.
const std::vector<std::string>& GetRomExtensions() {
    static const std::vector<std::string> kRomExtensions{"sfc", "smc", "fig", "swc",  "bs",
                                                         "nes", "fds", "unf", "unif", "zip"};
    return kRomExtensions;
}

// Returned by value, so each call builds a new three-entry vector that the caller owns.
std::vector<std::string> GetCoreExtensions() { return {"dll", "dylib", "so"}; }

const std::vector<std::int32_t>& GetPadLearnOrder() {
    static const std::vector<std::int32_t> kPadLearnOrder{0, 1, 2, 3, 4, 5, 6, 7};
    return kPadLearnOrder;
}

const std::vector<std::int32_t>& GetKeyLearnOrder() {
    // Twelve entries, 0 through 11, against eight in the pad order.
    static const std::vector<std::int32_t> kKeyLearnOrder{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    return kKeyLearnOrder;
}

}  // namespace plugin
