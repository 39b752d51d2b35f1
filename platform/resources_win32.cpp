#include <windows.h>

#include "platform/resources.h"

namespace platform {

namespace {

// RT_RCDATA follows the build's character set; the wide calls below need the wide form.
const LPCWSTR kRawDataType = MAKEINTRESOURCEW(10);

HMODULE GetThisModuleHandle() noexcept {
    HMODULE module = nullptr;
    // The module holding this code, not the host's executable; its reference count stays as it is.
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&GetThisModuleHandle), &module);
    return module;
}

BOOL CALLBACK CollectResourceName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) noexcept {
    if (IS_INTRESOURCE(name)) return TRUE;
    try {
        reinterpret_cast<std::vector<std::wstring>*>(param)->emplace_back(name);
    } catch (...) {
    }
    return TRUE;
}

}  // namespace

std::vector<NamedResource> ListNamedResources() {
    std::vector<NamedResource> list;
    HMODULE module = GetThisModuleHandle();
    if (module == nullptr) return list;
    std::vector<std::wstring> names;
    EnumResourceNamesW(module, kRawDataType, CollectResourceName,
                       reinterpret_cast<LONG_PTR>(&names));
    for (std::wstring& name : names) {
        NamedResource resource{std::move(name), {}};
        if (HRSRC info = FindResourceW(module, resource.name.c_str(), kRawDataType)) {
            const DWORD size = SizeofResource(module, info);
            if (HGLOBAL loaded = LoadResource(module, info)) {
                const void* data = LockResource(loaded);
                if (data != nullptr && size != 0)
                    resource.bytes = {static_cast<const std::uint8_t*>(data), size};
            }
        }
        list.push_back(std::move(resource));
    }
    return list;
}

}  // namespace platform
