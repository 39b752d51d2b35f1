/*
 * Converts pad-button and game-key indices to and from their names, their bits, and Xbox masks.
 * Lookups by index are checked against the table bounds and answer "?" or -1 when out of range.
 * Lookups by name are case-insensitive ASCII scans that return the first matching index.
 */
#include "input/input_bits.h"

#include <numeric>

#include "platform/ascii_text.h"

namespace input {

namespace {

template <size_t N>
int32_t FindName(const std::array<const char*, N>& names, std::string_view text) noexcept {
    // The first match wins, so if two rows shared a name, only the lower index could be parsed.
    for (size_t i = 0; i < N; ++i) {
        if (platform::ascii::EqualsIgnoringCase(text, names[i])) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// This fills 0 to count-1 in order; for example, 3 gives {0, 1, 2}. It serves as the default order
// of the Format functions.
std::vector<int32_t> Indices(int32_t count) {
    std::vector<int32_t> list(static_cast<size_t>(count));
    std::iota(list.begin(), list.end(), 0);
    return list;
}

}  // namespace

const char* PadButtonName(uint32_t index) noexcept {
    return index < kPadButtonNames.size() ? kPadButtonNames[index] : "?";
}

const char* GameKeyName(uint32_t index) noexcept {
    return index < kGameKeyNames.size() ? kGameKeyNames[index] : "?";
}

int32_t ParsePadButtonName(std::string_view text) noexcept {
    return FindName(kPadButtonNames, text);
}

int32_t ParseGameKeyName(std::string_view text) noexcept { return FindName(kGameKeyNames, text); }

int32_t PadButtonBit(int32_t index) noexcept {
    return index >= 0 && index < kPadButtonCount ? kPadButtonBits[static_cast<size_t>(index)] : -1;
}

int32_t GameKeyBit(int32_t index) noexcept {
    return index >= 0 && index < kGameKeyCount ? kGameKeyBits[static_cast<size_t>(index)] : -1;
}

// 0 prints as "-", matching the unbound marker that ReadXboxValue accepts. A mask that matches no
// row prints as "?".
const char* XboxMaskName(XboxButtonMask mask) noexcept {
    if (mask == 0) {
        return "-";
    }
    for (const XboxButtonName& row : kXboxButtonNames) {
        if (row.mask == mask) {
            return row.name;
        }
    }
    return "?";
}

std::vector<int32_t> AllPadButtons() { return Indices(kPadButtonCount); }

std::vector<int32_t> AllGameKeys() { return Indices(kGameKeyCount); }

}  // namespace input
