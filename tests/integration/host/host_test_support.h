// Shared by the host tests that play the real cores or read zip files, on both systems.
#pragma once

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/libretro_host.h"
#include "tests/fixtures/test_roms.h"
#include "tests/support/test_files.h"

// The temporary folder of this test process, shared by its tests because the embedded cores are
// written there once per process; removed at exit.
inline const std::filesystem::path& ProcessTemporaryRoot() {
    static const TempFolder root;
    return root.Path();
}

// Points the temporary folder and the application-data folder at folders of this test, so the
// files a load leaves behind can be listed and nothing leaks into the user's folders.
class ScratchFolders {
  public:
    ScratchFolders() { std::filesystem::create_directories(root / "data"); }

    // The per-user folder the host writes its temporary files into.
    std::filesystem::path Temporary() const {
#ifdef _WIN32
        return ProcessTemporaryRoot();
#else
        return ProcessTemporaryRoot() / ("tessaramund-" + std::to_string(geteuid()));
#endif
    }
    // Names in the temporary folder that begin with `prefix`.
    std::vector<std::string> TemporaryFiles(const std::string& prefix) const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(Temporary(), error)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(prefix)) names.push_back(name);
        }
        return names;
    }

    const TempFolder root;

  private:
    // GetTempPathW reads TMP first, then TEMP.
    ScopedEnvironment temporary{"TMPDIR", ProcessTemporaryRoot().string().c_str()};
    ScopedEnvironment tmp{"TMP", ProcessTemporaryRoot().string().c_str()};
    ScopedEnvironment temp{"TEMP", ProcessTemporaryRoot().string().c_str()};
    ScopedEnvironment data{"XDG_DATA_HOME", (root / "data").string().c_str()};
    ScopedEnvironment roaming{"APPDATA", (root / "data").string().c_str()};
};

inline std::string RomFile(const char* name) { return std::string(TEST_ROM_DIR) + "/" + name; }

// The colour of one pixel of an XRGB8888 frame as 0xRRGGBB.
inline std::uint32_t PixelAt(const host::LibretroHost& host, unsigned x, unsigned y) {
    std::uint32_t pixel = 0;
    const std::size_t offset =
        static_cast<std::size_t>(y) * host.framePitch + static_cast<std::size_t>(x) * 4;
    if (host.pixelFormat != 1 || offset + 4 > host.frameBuffer.size()) return 0xFFFFFFFFu;
    std::memcpy(&pixel, host.frameBuffer.data() + offset, 4);
    return pixel & 0xFFFFFFu;
}

inline void RunFrames(host::LibretroHost& host, int count) {
    for (int i = 0; i < count; ++i) host.RunFrame();
}
