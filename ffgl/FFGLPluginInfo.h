/*
 * Declares the function types a module hands to the host, a factory template that creates plugin
 * objects, and the two registration records for plugin information and thumbnail. Each record
 * registers itself on construction and gives out pointers to structures it owns, so neither can be
 * copied.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ffgl/FFGL.h"

namespace ffglex {

class CFFGLPlugin;

using FPCREATEINSTANCEGL = FFResult(FFGL_CALL*)(CFFGLPlugin** instance);
using FPINITIALISELIB = FFResult(FFGL_CALL*)();
using FPDEINITIALISELIB = void(FFGL_CALL*)();

// Creates a default-constructed T for the host; any exception, including allocation failure or one
// thrown by T's constructor, becomes FF_FAIL, and on failure or a null out-pointer *instance is
// left untouched.
template <typename T>
FFResult FFGL_CALL PluginFactory(CFFGLPlugin** instance) noexcept {
    if (instance == nullptr) return FF_FAIL;
    try {
        *instance = new T();
        return FF_SUCCESS;
    } catch (...) {
        return FF_FAIL;
    }
}

// The module's plugin information; constructing one makes it the registered record.
class CFFGLPluginInfo {
  public:
    CFFGLPluginInfo(FPCREATEINSTANCEGL createInstance, const char* uniqueId, const char* name,
                    std::uint32_t apiMajorVersion, std::uint32_t apiMinorVersion,
                    std::uint32_t pluginMajorVersion, std::uint32_t pluginMinorVersion,
                    std::uint32_t pluginType, const char* description, const char* about,
                    std::uint32_t extendedDataSize = 0, const void* extendedDataBlock = nullptr,
                    FPINITIALISELIB initialiseCallback = nullptr,
                    FPDEINITIALISELIB deinitialiseCallback = nullptr);
    CFFGLPluginInfo(const CFFGLPluginInfo&) = delete;
    CFFGLPluginInfo& operator=(const CFFGLPluginInfo&) = delete;
    ~CFFGLPluginInfo();

    static CFFGLPluginInfo* Registered() noexcept;

    // Returned pointers stay valid only as long as this record lives.
    const PluginInfoStruct* GetPluginInfo() const noexcept { return &info; }
    const PluginExtendedInfoStruct* GetPluginExtendedInfo() const noexcept { return &extendedInfo; }
    FPCREATEINSTANCEGL GetFactoryMethod() const noexcept { return factory; }
    FPINITIALISELIB GetInitialiseCallback() const noexcept { return initialise; }
    FPDEINITIALISELIB GetDeinitialiseCallback() const noexcept { return deinitialise; }

  private:
    FPCREATEINSTANCEGL factory;
    FPINITIALISELIB initialise;
    FPDEINITIALISELIB deinitialise;
    PluginInfoStruct info{};
    PluginExtendedInfoStruct extendedInfo{};
    std::string descriptionText;
    std::string aboutText;
    std::vector<unsigned char> extendedData;
};

// The module's thumbnail: width x height pixels 0xRRGGBBAA, rows top to bottom.
class ThumbnailRecord {
  public:
    // Reads the caller's array in place: it must outlive every query.
    ThumbnailRecord(std::uint32_t width, std::uint32_t height, const std::uint32_t* pixels);
    // Owns a blank picture of that size, filled through Pixels().
    ThumbnailRecord(std::uint32_t width, std::uint32_t height);
    ThumbnailRecord(const ThumbnailRecord&) = delete;
    ThumbnailRecord& operator=(const ThumbnailRecord&) = delete;
    ~ThumbnailRecord();

    static ThumbnailRecord* Registered() noexcept;

    std::uint32_t Width() const noexcept { return width; }
    std::uint32_t Height() const noexcept { return height; }
    const std::uint32_t* Data() const noexcept;
    // Points into the owned buffer only; for a record built from the caller's array that buffer is
    // empty and Data() keeps returning the caller's pixels.
    std::uint32_t* Pixels() noexcept { return ownedPixels.data(); }

  private:
    std::uint32_t width;
    std::uint32_t height;
    // When non-null, Data() returns this instead of the owned buffer.
    const std::uint32_t* externalPixels = nullptr;
    // Sized width times height by the owning constructor, widened before multiplying; for example
    // 64 x 64 gives 4096 pixels, all zero.
    std::vector<std::uint32_t> ownedPixels;
};

}  // namespace ffglex
