#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/resources.h"

namespace host {

// The folder holding the module's embedded cores (written there at the first call of the process),
// or an empty path when there is none.
std::filesystem::path ExtractEmbeddedCores() noexcept;

// Later calls of ExtractEmbeddedCores return `folder` and extract nothing.
void SetEmbeddedCoresFolder(const std::filesystem::path& folder) noexcept;

inline constexpr const char* kEmbeddedCoresFolderName = "Corvinthal_KVLMCores";
inline constexpr const wchar_t* kCoreFileTail = L"_libretro";

// The core file written for a resource: its name lower-cased, then kCoreFileTail and the system's
// library extension.
std::filesystem::path EmbeddedCoreFileName(const std::wstring& resourceName);

// Writes the resources into a folder once and remembers it. ExtractEmbeddedCores uses one of these
// for the process, fed by the module's resources and the platform's temporary folder.
class EmbeddedCoreStore {
  public:
    using ResourceSource = std::function<std::vector<platform::NamedResource>()>;
    using FolderSource = std::function<std::filesystem::path()>;

    EmbeddedCoreStore(ResourceSource resources, FolderSource temporaryFolder) noexcept;

    // The first call writes every resource with data whose file differs; every call returns the
    // folder, or an empty path when no resource had data. A failure is never retried.
    std::filesystem::path Extract() noexcept;
    void SetFolder(const std::filesystem::path& folder) noexcept;

  private:
    void WriteResources() noexcept;
    void WriteCore(const std::filesystem::path& target,
                   const platform::NamedResource& resource) noexcept;

    ResourceSource resources;
    FolderSource temporaryFolder;
    std::mutex storeMutex;
    bool extracted = false;
    std::filesystem::path coresFolder;
};

}  // namespace host
