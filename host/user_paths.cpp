/*
 * Turns text from the user or host into paths and reads files for the host. IsValidUtf8 guards
 * ResolveUserPath, which tries the text as UTF-8 and then as the narrow code page and prefers
 * whichever names an existing entry. LowerExtension, ReadWholeFile and LoadCoreModule are thin
 * layers over the platform file helpers.
 */
#include "host/user_paths.h"

#include <optional>
#include <system_error>

#include "platform/ascii_text.h"
#include "platform/files.h"

namespace host {

bool IsValidUtf8(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // 0xC0 and 0xC1 are left out because they can only start overlong two-byte forms. 0xF5 and
        // above would start values past U+10FFFF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        // The remaining length is checked before any continuation byte is read, so a sequence cut
        // off at the end of the text fails instead of reading past it.
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // For example, E0 80 80 decodes to 0, which is below 0x800, so it is an overlong
        // three-byte form. ED A0 80 decodes to 0xD800, which is a surrogate.
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::filesystem::path ResolveUserPath(std::string_view text) {
    std::optional<std::filesystem::path> utf8;
    if (IsValidUtf8(text)) {
        utf8 = platform::PathFromUtf8(std::string(text));
        if (platform::PathExists(*utf8)) return *utf8;
    }
    const std::optional<std::filesystem::path> narrow = platform::NarrowTextToPath(text);
    if (narrow && platform::PathExists(*narrow)) return *narrow;
    // When neither form exists, the UTF-8 path is preferred, so a new file named in valid UTF-8
    // keeps that spelling. Invalid UTF-8 falls back to the narrow conversion, or to an empty path
    // when that conversion fails too.
    if (utf8) return *utf8;
    return narrow.value_or(std::filesystem::path());
}

std::string LowerExtension(const std::filesystem::path& path) {
    std::string extension;
    try {
        // Because system_error is caught, a name that PathToUtf8 cannot convert reads as having no
        // extension.
        extension = platform::PathToUtf8(path.filename().extension());
    } catch (const std::system_error&) {
        return {};
    }
    // For example, "Game.NES" gives ".NES", then "NES", then "nes".
    if (!extension.empty()) extension.erase(0, 1);  // the dot
    return platform::ascii::Lower(extension);
}

bool ReadWholeFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
                   std::uint64_t maxSize) {
    return platform::ReadRegularFile(path, maxSize, bytes) == platform::FileRead::Done;
}

platform::ModuleHandle LoadCoreModule(const std::filesystem::path& path) {
    if (!platform::RegularFileSize(path)) return nullptr;
    return platform::OpenModule(path);
}

}  // namespace host
