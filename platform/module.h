#pragma once

#include <filesystem>
#include <string>
#include <utility>

namespace platform {

// The file name extension of a shared library on this system.
#ifdef _WIN32
inline constexpr const wchar_t* kModuleExtension = L".dll";
#else
inline constexpr const wchar_t* kModuleExtension = L".so";
#endif

// An opaque handle of a loaded shared library; null = none.
using ModuleHandle = void*;

// Loads a library by path: dlopen RTLD_NOW|RTLD_LOCAL here; on Windows LoadLibraryExW of the path
// made absolute, its own folder searched for its dependencies. Null on failure.
ModuleHandle OpenModule(const std::filesystem::path& path) noexcept;
void* FindSymbol(ModuleHandle module, const char* name) noexcept;
void CloseModule(ModuleHandle module) noexcept;
// The system's text for the last failure of OpenModule on this thread.
std::string LastModuleError();

// Owns one loaded library and closes it when it goes.
class Module {
  public:
    Module() = default;
    explicit Module(ModuleHandle handle) noexcept : handle(handle) {}
    ~Module() { Close(); }
    Module(Module&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
    Module& operator=(Module&& other) noexcept {
        if (this != &other) {
            Close();
            handle = std::exchange(other.handle, nullptr);
        }
        return *this;
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    ModuleHandle Get() const noexcept { return handle; }
    explicit operator bool() const noexcept { return handle != nullptr; }
    void* Symbol(const char* name) const noexcept { return FindSymbol(handle, name); }
    void Close() noexcept {
        if (handle != nullptr) CloseModule(std::exchange(handle, nullptr));
    }

  private:
    ModuleHandle handle = nullptr;
};

}  // namespace platform
