/*
 * Supplies the pad API for builds without Windows: one constant table that sends library loading,
 * XInput state and joystick queries to the simulated devices in simdev, plus a local UTF-16 to
 * UTF-8 converter that keeps the Windows call's contract. GetPadApi hands out that single table,
 * so every caller shares the same simulated functions.
 */
#include "platform/pad_api.h"
#include "platform/simulated/sim_pads.h"

namespace platform {

namespace {

// UTF-8 of one code point; unpaired surrogates were already replaced.
int EncodeUtf8(char32_t code, char* out) noexcept {
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    // Above U+FFFF the code takes four bytes: U+1F600 gives F0 9F 98 80.
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

// As WideCharToMultiByte(CP_UTF8) without flags: -1 units means up to and with the terminator,
// unpaired surrogates become U+FFFD, and a text that does not fit gives 0.
int WideCharToUtf8(const char16_t* wide, int wideUnits, char* utf8, int utf8Bytes) noexcept {
    if (wide == nullptr || wideUnits == 0 || utf8Bytes < 0) return 0;
    int written = 0;
    // With a negative count the loop has no bound and ends only once the terminator has been
    // encoded and counted.
    for (int i = 0; wideUnits < 0 || i < wideUnits; ++i) {
        char32_t code = wide[i];
        // A high surrogate followed by a low one is joined: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = U+1F600. The bounds test keeps the lookahead inside a counted text.
        if (code >= 0xD800 && code <= 0xDBFF && (wideUnits < 0 || i + 1 < wideUnits) &&
            wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        char bytes[4];
        const int length = EncodeUtf8(code, bytes);
        // With utf8Bytes 0 the call only measures: nothing is written and the full size comes
        // back.
        if (utf8Bytes != 0) {
            if (written + length > utf8Bytes) return 0;
            for (int k = 0; k < length; ++k) utf8[written + k] = bytes[k];
        }
        written += length;
        if (wideUnits < 0 && code == 0) break;
    }
    return written;
}

constexpr PadApi kSimulatedPads{
    simdev::LoadLibraryW, simdev::GetXInputGetState, simdev::FreeLibrary, simdev::joyGetNumDevs,
    simdev::joyGetPosEx,  simdev::joyGetDevCapsW,    WideCharToUtf8};

}  // namespace

const PadApi& GetPadApi() noexcept { return kSimulatedPads; }

}  // namespace platform
