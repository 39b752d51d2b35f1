/*
 * Encodes an RGBA buffer to PNG in memory through stb's callback writer, then writes the bytes to
 * the file in one step. Each failure sets error and returns false, and the file is opened only
 * after encoding succeeds.
 */
#include "png_writer.h"

#include <fstream>

// stb's writer is one header on every system, so frames written here and on Windows are the same
// bytes for the same pixels.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace ffglhost {

namespace {

void AppendBytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size));
}

}  // namespace

bool WritePng(const std::string& path, std::uint32_t width, std::uint32_t height,
              const std::vector<std::uint8_t>& rgba, std::string& error) {
    // The product is formed in size_t, so 2x3 needs 24 bytes and large sizes do not wrap; extra
    // trailing bytes are ignored.
    if (rgba.size() < static_cast<std::size_t>(width) * height * 4) {
        error = "too few pixels for " + path;
        return false;
    }
    std::string encoded;
    // The last argument is the row stride: width 640 gives 2560 bytes a row.
    if (stbi_write_png_to_func(AppendBytes, &encoded, static_cast<int>(width),
                               static_cast<int>(height), 4, rgba.data(),
                               static_cast<int>(width * 4)) == 0) {
        error = "cannot encode " + path;
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "cannot create " + path;
        return false;
    }
    out.write(encoded.data(), static_cast<std::streamsize>(encoded.size()));
    out.close();
    // Checking after close also catches errors that only show when the buffered bytes are flushed.
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace ffglhost
