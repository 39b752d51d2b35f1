// A module carrying fake cores as resources: it writes them out as the plugin module does.
#include <string>

#include "host/embedded_core_store.h"

using host::ExtractEmbeddedCores;

extern "C" __declspec(dllexport) const wchar_t* embedded_cores_folder() noexcept {
    static std::wstring folder;
    try {
        folder = ExtractEmbeddedCores().wstring();
    } catch (...) {
        folder.clear();
    }
    return folder.c_str();
}
