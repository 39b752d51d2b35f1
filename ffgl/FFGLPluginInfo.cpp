/*
 * Builds the module's registration records: the plugin information constructor fills the
 * fixed-size and extended info structures from its arguments, and each record type keeps a
 * file-level pointer to the most recently constructed instance, which Registered() returns.
 * Destructors clear that pointer only when it still refers to the object being destroyed, so
 * tearing down an older record leaves a newer registration in place.
 */
#include "ffgl/FFGLPluginInfo.h"

#include <cstring>

namespace ffglex {

namespace {

CFFGLPluginInfo* registeredInfo = nullptr;
ThumbnailRecord* registeredThumbnail = nullptr;

// Zero-fills the whole field, then copies at most size bytes: shorter text ends in zero padding,
// text of size or more characters fills the field with no terminator, and null leaves it all
// zeros.
void CopyFixed(char* field, std::size_t size, const char* text) {
    std::memset(field, 0, size);
    if (text != nullptr) std::memcpy(field, text, strnlen(text, size));
}

}  // namespace

CFFGLPluginInfo::CFFGLPluginInfo(FPCREATEINSTANCEGL createInstance, const char* uniqueId,
                                 const char* name, std::uint32_t apiMajorVersion,
                                 std::uint32_t apiMinorVersion, std::uint32_t pluginMajorVersion,
                                 std::uint32_t pluginMinorVersion, std::uint32_t pluginType,
                                 const char* description, const char* about,
                                 std::uint32_t extendedDataSize, const void* extendedDataBlock,
                                 FPINITIALISELIB initialiseCallback,
                                 FPDEINITIALISELIB deinitialiseCallback)
    : factory(createInstance),
      initialise(initialiseCallback),
      deinitialise(deinitialiseCallback),
      descriptionText(description != nullptr ? description : ""),
      aboutText(about != nullptr ? about : "") {
    info.APIMajorVersion = apiMajorVersion;
    info.APIMinorVersion = apiMinorVersion;
    CopyFixed(info.PluginUniqueID, sizeof info.PluginUniqueID, uniqueId);
    CopyFixed(info.PluginName, sizeof info.PluginName, name);
    info.PluginType = pluginType;

    // The block is copied, so the caller's memory need not outlive this object; a null block or a
    // zero size leaves the extended data pointer null with size 0.
    if (extendedDataBlock != nullptr && extendedDataSize != 0) {
        const auto* bytes = static_cast<const unsigned char*>(extendedDataBlock);
        extendedData.assign(bytes, bytes + extendedDataSize);
    }
    extendedInfo.PluginMajorVersion = pluginMajorVersion;
    extendedInfo.PluginMinorVersion = pluginMinorVersion;
    // These point into members, which is why copying is deleted: a copy would keep pointers into
    // the source object's strings.
    extendedInfo.Description = descriptionText.c_str();
    extendedInfo.About = aboutText.c_str();
    extendedInfo.FreeFrameExtendedDataSize = static_cast<std::uint32_t>(extendedData.size());
    extendedInfo.FreeFrameExtendedDataBlock = extendedData.empty() ? nullptr : extendedData.data();
    registeredInfo = this;
}

CFFGLPluginInfo::~CFFGLPluginInfo() {
    if (registeredInfo == this) registeredInfo = nullptr;
}

CFFGLPluginInfo* CFFGLPluginInfo::Registered() noexcept { return registeredInfo; }

ThumbnailRecord::ThumbnailRecord(std::uint32_t width, std::uint32_t height,
                                 const std::uint32_t* pixels)
    : width(width), height(height), externalPixels(pixels) {
    registeredThumbnail = this;
}

ThumbnailRecord::ThumbnailRecord(std::uint32_t width, std::uint32_t height)
    : width(width), height(height), ownedPixels(static_cast<std::size_t>(width) * height) {
    registeredThumbnail = this;
}

ThumbnailRecord::~ThumbnailRecord() {
    if (registeredThumbnail == this) registeredThumbnail = nullptr;
}

ThumbnailRecord* ThumbnailRecord::Registered() noexcept { return registeredThumbnail; }

const std::uint32_t* ThumbnailRecord::Data() const noexcept {
    return externalPixels != nullptr ? externalPixels : ownedPixels.data();
}

}  // namespace ffglex
