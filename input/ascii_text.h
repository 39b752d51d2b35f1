#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Byte-wise ASCII helpers for the texts the user types; bytes outside ASCII compare as themselves.
namespace input::ascii {

constexpr char Upper(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

constexpr bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) {
            return false;
        }
    }
    return true;
}

constexpr bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) noexcept {
    return text.size() >= prefix.size() &&
           EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Value of the leading decimal digits of text; the count of digits read goes to digitCount.
// Saturates at kDigitLimit so that any digit string, however long, stays in range.
inline constexpr uint64_t kDigitLimit = uint64_t{1} << 40;

constexpr uint64_t LeadingDigits(std::string_view text, size_t& digitCount) noexcept {
    uint64_t value = 0;
    size_t i = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        if (value < kDigitLimit) {
            value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        }
    }
    digitCount = i;
    return value < kDigitLimit ? value : kDigitLimit;
}

}  // namespace input::ascii
