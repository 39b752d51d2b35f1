/*
 * Registers the plugin with the FFGL SDK while the library's static initialisers run. It first
 * paints a thumbnail into a static pixel array, then constructs the plugin info and thumbnail
 * records in static storage by placement new. Each record gets an atexit handler that calls its
 * destructor and clears its pointer. Because atexit handlers run in reverse order, the thumbnail
 * record is destroyed before the plugin info.
 */
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "ffgl/FFGLSDK.h"
#include "plugin/tessaramund.h"

namespace plugin {

namespace {

using ffglex::CFFGLPluginInfo;
using ffglex::PluginFactory;
using ffglex::ThumbnailRecord;

constexpr std::uint32_t kThumbnailWidth = 160;
constexpr std::uint32_t kThumbnailHeight = 120;

// Filled once by WriteThumbnailPixels; its data pointer is handed to the thumbnail record, so the
// array must outlive that record.
std::array<std::uint32_t, std::size_t{kThumbnailWidth} * kThumbnailHeight> thumbnailPixels;

// Storage for the two records, so that their destruction order at unload is ours to choose.
alignas(CFFGLPluginInfo) unsigned char pluginInfoStorage[sizeof(CFFGLPluginInfo)];
alignas(ThumbnailRecord) unsigned char thumbnailInfoStorage[sizeof(ThumbnailRecord)];
CFFGLPluginInfo* pluginInfo = nullptr;
ThumbnailRecord* thumbnailInfo = nullptr;

// Packs 8-bit channels as 0xRRGGBBAA with full alpha; for example, Rgba(200, 200, 210) gives
// 0xC8C8D2FF.
constexpr std::uint32_t Rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (r << 24) | (g << 16) | (b << 8) | 0xFFu;
}

// A game pad on a dusk-blue field, drawn with a few rectangles and circles; rows top to bottom.
void WriteThumbnailPixels() {
    auto inCircle = [](int x, int y, int cx, int cy, int r) {
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    };
    for (int y = 0; y < static_cast<int>(kThumbnailHeight); ++y) {
        for (int x = 0; x < static_cast<int>(kThumbnailWidth); ++x) {
            // Blue rises with y to give a vertical gradient: row 0 gets 80 and row 119 gets 139.
            const std::uint32_t shade = static_cast<std::uint32_t>(40 + y / 2);
            std::uint32_t pixel = Rgba(20, 24, shade + 40);
            // Later tests overwrite earlier ones, so the layers paint in order: body, d-pad, the
            // two round buttons, then the two small bars.
            const bool body = (x >= 30 && x < 130 && y >= 38 && y < 86) ||
                              inCircle(x, y, 34, 62, 24) || inCircle(x, y, 126, 62, 24);
            if (body) pixel = Rgba(200, 200, 210);
            const bool dpad = (x >= 34 && x < 58 && y >= 57 && y < 67) ||
                              (x >= 41 && x < 51 && y >= 50 && y < 74);
            if (dpad) pixel = Rgba(40, 40, 48);
            if (inCircle(x, y, 112, 56, 6)) pixel = Rgba(220, 40, 60);
            if (inCircle(x, y, 126, 68, 6)) pixel = Rgba(40, 170, 80);
            if ((x >= 70 && x < 80 && y >= 70 && y < 74) ||
                (x >= 84 && x < 94 && y >= 70 && y < 74))
                pixel = Rgba(90, 90, 100);
            thumbnailPixels[static_cast<std::size_t>(y) * kThumbnailWidth + x] = pixel;
        }
    }
}

void DestroyPluginInfo() {
    if (pluginInfo != nullptr) pluginInfo->~CFFGLPluginInfo();
    pluginInfo = nullptr;
}

void DestroyThumbnailInfo() {
    if (thumbnailInfo != nullptr) thumbnailInfo->~ThumbnailRecord();
    thumbnailInfo = nullptr;
}

void RegisterPlugin() {
    WriteThumbnailPixels();
    // FF_SOURCE matches the constructor's zero minimum and maximum inputs.
    pluginInfo = new (pluginInfoStorage)
        CFFGLPluginInfo(PluginFactory<Tessaramund>, "KVLM", "Tessaramund", 2, 1, 1, 0, FF_SOURCE,
                        "Plays 16-bit and 8-bit console ROMs (.sfc, .smc, .nes, also inside .zip)",
                        "Tessaramund FFGL", 0, nullptr, nullptr, nullptr);
    // Registered only once the record exists, so DestroyPluginInfo never runs on unconstructed
    // storage.
    std::atexit(DestroyPluginInfo);
    thumbnailInfo = new (thumbnailInfoStorage)
        ThumbnailRecord(kThumbnailWidth, kThumbnailHeight, thumbnailPixels.data());
    std::atexit(DestroyThumbnailInfo);
}

// A namespace-scope initialiser that calls RegisterPlugin during the library's static
// initialisation; the comma expression yields true so the call has a variable to initialise.
const bool registered = (RegisterPlugin(), true);

}  // namespace

}  // namespace plugin
