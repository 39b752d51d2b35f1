#pragma once

#include <filesystem>
#include <string>

namespace platform {

// An opaque handle of a loaded shared library; null = none.
using ModuleHandle = void*;

// Loads a library by path: dlopen RTLD_NOW|RTLD_LOCAL here; on Windows LoadLibraryExW of the path
// made absolute, its own folder searched for its dependencies. Null on failure.
ModuleHandle OpenModule(const std::filesystem::path& path) noexcept;
void* FindSymbol(ModuleHandle module, const char* name) noexcept;
void CloseModule(ModuleHandle module) noexcept;
// The system's text for the last failure of OpenModule on this thread.
std::string LastModuleError();

}  // namespace platform
