/*
 * Builds MidiApi off Windows. The MIDI input calls go to the simdev simulated devices, while
 * UTF-16 to UTF-8 conversion and module pinning are done here with portable code and the dynamic
 * loader. WideToUtf8 encodes into a std::string first and copies only once the full size is known,
 * so a buffer that is too small is left untouched.
 */
#include <dlfcn.h>

#include <string>

#include "platform/midi_api.h"
#include "platform/simulated/sim_midi.h"

namespace platform {

namespace {

// Encodes one code point as 1 to 4 UTF-8 bytes, chosen by range; for example, U+00E9 gives 0xC3
// 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// As WideCharToMultiByte with CP_UTF8: a length of -1 converts up to and including the
// terminator, a lone surrogate becomes U+FFFD, a null or zero-sized output asks for the size and
// an output too small gives 0.
int WideToUtf8(const char16_t* text, int length, char* out, int outSize) noexcept {
    // Returns 0 for null text, a zero length, a negative length other than -1, or a negative
    // output size.
    if (!text || length == 0 || length < -1 || outSize < 0) return 0;
    try {
        std::string utf8;
        for (int i = 0; length == -1 || i < length; ++i) {
            const char16_t unit = text[i];
            char32_t c = unit;
            // A high surrogate joins the next unit only when that unit is a low surrogate inside
            // the length. For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (unit >= 0xD800 && unit <= 0xDBFF && (length == -1 || i + 1 < length) &&
                text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else if (unit >= 0xD800 && unit <= 0xDFFF) {
                c = 0xFFFD;
            }
            AppendUtf8(utf8, c);
            // With a length of -1 the terminator is encoded before the loop stops, so it counts in
            // the returned size.
            if (length == -1 && unit == 0) break;
        }
        const int size = static_cast<int>(utf8.size());
        if (!out || outSize == 0) return size;
        if (outSize < size) return 0;
        utf8.copy(out, utf8.size());
        return size;
    } catch (...) {
        return 0;
    }
}

bool PinModule(const void* address) noexcept {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return false;
    // A reference taken with RTLD_NODELETE keeps the object mapped through every dlclose.
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

constexpr MidiApi kSimulatedApi{simdev::MidiInGetNumDevs,
                                simdev::MidiInGetDevCaps,
                                simdev::MidiInOpen,
                                simdev::MidiInStart,
                                simdev::MidiInStop,
                                simdev::MidiInReset,
                                simdev::MidiInClose,
                                WideToUtf8,
                                PinModule};

}  // namespace

const MidiApi& GetMidiApi() noexcept { return kSimulatedApi; }

}  // namespace platform
