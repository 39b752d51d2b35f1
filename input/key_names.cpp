/*
 * Converts between virtual-key codes and text names in both directions. Letters, digits, numpad
 * digits and F1-F24 are handled by range rules, and every other code goes through the kKeyNames
 * table. KeyName writes the table's spelling, while ParseKeyName also accepts a few aliases and
 * any "VK<n>" form, so a name written by KeyName parses back to the same code.
 */
#include "input/key_names.h"

#include "platform/ascii_text.h"

namespace input {

namespace {

// Folding to upper case first lets lower-case letters pass the A-Z test as well.
constexpr bool IsAsciiLetterOrDigit(char c) noexcept {
    const char upper = platform::ascii::Upper(c);
    return platform::ascii::IsDigit(c) || (upper >= 'A' && upper <= 'Z');
}

}  // namespace

std::string KeyName(uint32_t code) {
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) {
        return std::string(1, static_cast<char>(code));
    }
    // Codes 96-105 become NUMPAD0-NUMPAD9; for example, 101 gives "NUMPAD5".
    if (code >= 96 && code <= 105) {
        return "NUMPAD" + std::to_string(code - 96);
    }
    // Codes 112-135 become F1-F24; for example, 123 gives "F12".
    if (code >= 112 && code <= 135) {
        return "F" + std::to_string(code - 111);
    }
    for (const KeyNameRow& row : kKeyNames) {
        if (row.code == code) {
            return row.name;
        }
    }
    // Code 0 has no table row, so it is only reached after the table lookup and is written as "-".
    if (code == 0) {
        return "-";
    }
    // A code with no name keeps its number, e.g. 255 gives "VK255", which ParseKeyName reads back.
    return "VK" + std::to_string(code);
}

int32_t ParseKeyName(std::string_view text) noexcept {
    // These aliases yield the same codes as the table names CTRL, ENTER and ESC, so KeyName never
    // writes them but parsing accepts both spellings.
    if (platform::ascii::EqualsIgnoringCase(text, "CONTROL")) {
        return 17;
    }
    if (platform::ascii::EqualsIgnoringCase(text, "RETURN")) {
        return 13;
    }
    if (platform::ascii::EqualsIgnoringCase(text, "ESCAPE")) {
        return 27;
    }
    if (text.size() == 1 && IsAsciiLetterOrDigit(text[0])) {
        return platform::ascii::Upper(text[0]);
    }
    // Only a single digit is accepted; "numpad7" gives 96 + 7 = 103.
    if (text.size() == 7 && platform::ascii::StartsWithIgnoringCase(text, "NUMPAD") &&
        platform::ascii::IsDigit(text[6])) {
        return 96 + (text[6] - '0');
    }
    size_t digitCount = 0;
    // "F12" gives 111 + 12 = 123; a number outside 1-24 falls through to the later checks.
    if (text.size() >= 2 && platform::ascii::Upper(text[0]) == 'F' &&
        platform::ascii::IsDigit(text[1])) {
        const uint64_t n = platform::ascii::LeadingDigits(text.substr(1), digitCount);
        if (n >= 1 && n <= 24) {
            return static_cast<int32_t>(111 + n);
        }
    }
    // "VK200" gives 200; 0 or anything above 255 falls through to the table lookup.
    if (text.size() >= 3 && platform::ascii::StartsWithIgnoringCase(text, "VK") &&
        platform::ascii::IsDigit(text[2])) {
        const uint64_t n = platform::ascii::LeadingDigits(text.substr(2), digitCount);
        if (n >= 1 && n <= 255) {
            return static_cast<int32_t>(n);
        }
    }
    for (const KeyNameRow& row : kKeyNames) {
        if (platform::ascii::EqualsIgnoringCase(text, row.name)) {
            return static_cast<int32_t>(row.code);
        }
    }
    return 0;
}

}  // namespace input
