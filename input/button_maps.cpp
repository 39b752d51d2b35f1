/*
 * Reads and writes the four button maps of the input settings as text. The Parse functions split
 * the text into tokens with ForEachToken. ParseMap then looks up each token's name as a pad button
 * or game key and reads its value with that map's Read function. The Format functions build the
 * same kind of text back with FormatMap. Parsing works on a copy, so a text with no usable token
 * leaves the map as it was.
 */
#include "input/button_maps.h"

#include "input/key_names.h"
#include "platform/ascii_text.h"

namespace input {

namespace {

// White space, commas and semicolons all split tokens the same way, so "A=1, B=2;X=3" gives three
// tokens.
constexpr bool IsSeparator(char c) noexcept {
    switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
        case ',':
        case ';':
            return true;
        default:
            return false;
    }
}

template <typename OnToken>
void ForEachToken(std::string_view text, OnToken onToken) noexcept {
    size_t pos = 0;
    // Each pass skips separators and then takes one run of non-separators. A text made only of
    // separators yields no token.
    while (pos < text.size()) {
        while (pos < text.size() && IsSeparator(text[pos])) {
            ++pos;
        }
        const size_t start = pos;
        while (pos < text.size() && !IsSeparator(text[pos])) {
            ++pos;
        }
        if (pos > start) {
            onToken(text.substr(start, pos - start));
        }
    }
}

template <typename Map, typename ReadName, typename ReadValue>
bool ParseMap(std::string_view text, Map& map, ReadName readName, ReadValue readValue) noexcept {
    Map working = map;
    bool applied = false;
    ForEachToken(text, [&](std::string_view token) {
        const size_t equals = token.find('=');
        if (equals == std::string_view::npos) {
            return;
        }
        const int32_t entry = readName(token.substr(0, equals));
        // An unknown name gives -1. Indices past the map's size are skipped as well.
        if (entry < 0 || static_cast<size_t>(entry) >= working.size()) {
            return;
        }
        // Only the first '=' splits the token, so "A=1=2" hands "1=2" to the value reader.
        const auto value = readValue(token.substr(equals + 1));
        if (!value) {
            return;
        }
        // Later tokens overwrite earlier ones for the same entry, so "A=1 A=2" leaves 2.
        working[static_cast<size_t>(entry)] = *value;
        applied = true;
    });
    if (applied) {
        map = working;
    }
    return applied;
}

template <typename Map, typename NameOf, typename ValueText>
std::string FormatMap(const Map& map, std::span<const int32_t> order, NameOf nameOf,
                      ValueText valueText) {
    std::string text;
    for (const int32_t entry : order) {
        // Out-of-range order entries are skipped before the blank is added, so they leave no extra
        // blank.
        if (entry < 0 || static_cast<size_t>(entry) >= map.size()) {
            continue;
        }
        if (!text.empty()) {
            text += ' ';
        }
        text += nameOf(static_cast<uint32_t>(entry));
        text += '=';
        text += valueText(map[static_cast<size_t>(entry)]);
    }
    return text;
}

constexpr std::string_view FromCString(const char* text) noexcept {
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// 0 prints as "-", which ReadJoyValue reads back as 0.
std::string JoyValueText(int32_t button) { return button == 0 ? "-" : std::to_string(button); }

}  // namespace

std::optional<int32_t> ReadJoyValue(std::string_view value) noexcept {
    // This is checked before the sign, because a lone "-" is the unbound marker and not a negative
    // number.
    if (value == "-") {
        return 0;
    }
    bool negative = false;
    if (!value.empty() && (value[0] == '+' || value[0] == '-')) {
        negative = value[0] == '-';
        value.remove_prefix(1);
    }
    size_t digitCount = 0;
    const uint64_t number = platform::ascii::LeadingDigits(value, digitCount);
    // Zero also covers a value with no digits, such as "x" or "+". Any minus sign is refused, so
    // "-3" fails while "+3" gives 3. LeadingDigits saturates, so even a very long digit string
    // compares above 32.
    if (negative || number < 1 || number > 32) {
        return std::nullopt;
    }
    return static_cast<int32_t>(number);
}

std::optional<XboxButtonMask> ReadXboxValue(std::string_view value) noexcept {
    if (value == "-") {
        return XboxButtonMask{0};
    }
    // VIEW and MENU are read as BACK and START before the table lookup.
    if (platform::ascii::EqualsIgnoringCase(value, "VIEW")) {
        value = "BACK";
    } else if (platform::ascii::EqualsIgnoringCase(value, "MENU")) {
        value = "START";
    }
    for (const XboxButtonName& row : kXboxButtonNames) {
        if (platform::ascii::EqualsIgnoringCase(value, row.name)) {
            return row.mask;
        }
    }
    return std::nullopt;
}

std::optional<uint32_t> ReadKeyValue(std::string_view value) noexcept {
    if (value == "-") {
        return 0u;
    }
    const int32_t code = ParseKeyName(value);
    // A result of 0 from ParseKeyName is treated as an unknown name, so a key can be unbound only
    // with "-".
    if (code == 0) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(code);
}

std::optional<MidiBinding> ReadMidiValue(std::string_view value) noexcept {
    if (value == "-") {
        return MidiBinding{0};
    }
    const MidiBinding binding = ParseMidiBinding(value);
    // A zero binding from ParseMidiBinding is treated as unreadable, so 0 comes only from the "-"
    // text.
    if (binding == 0) {
        return std::nullopt;
    }
    return binding;
}

bool ParseJoyButtons(std::string_view text, JoyMap& map) noexcept {
    return ParseMap(text, map, ParsePadButtonName, ReadJoyValue);
}

bool ParseXboxButtons(std::string_view text, XboxMap& map) noexcept {
    return ParseMap(text, map, ParsePadButtonName, ReadXboxValue);
}

bool ParseKeyButtons(std::string_view text, KeyMap& map) noexcept {
    return ParseMap(text, map, ParseGameKeyName, ReadKeyValue);
}

bool ParseMidiButtons(std::string_view text, MidiMap& map) noexcept {
    return ParseMap(text, map, ParseGameKeyName, ReadMidiValue);
}

// These overloads turn a null pointer into the empty text, which applies nothing and returns
// false.
bool ParseJoyButtons(const char* text, JoyMap& map) noexcept {
    return ParseJoyButtons(FromCString(text), map);
}

bool ParseXboxButtons(const char* text, XboxMap& map) noexcept {
    return ParseXboxButtons(FromCString(text), map);
}

bool ParseKeyButtons(const char* text, KeyMap& map) noexcept {
    return ParseKeyButtons(FromCString(text), map);
}

bool ParseMidiButtons(const char* text, MidiMap& map) noexcept {
    return ParseMidiButtons(FromCString(text), map);
}

std::string FormatJoyButtons(const JoyMap& map, std::span<const int32_t> order) {
    return FormatMap(map, order, PadButtonName, JoyValueText);
}

std::string FormatXboxButtons(const XboxMap& map, std::span<const int32_t> order) {
    return FormatMap(map, order, PadButtonName, XboxMaskName);
}

std::string FormatKeyButtons(const KeyMap& map, std::span<const int32_t> order) {
    return FormatMap(map, order, GameKeyName, KeyName);
}

std::string FormatMidiButtons(const MidiMap& map, std::span<const int32_t> order) {
    return FormatMap(map, order, GameKeyName, FormatMidiBinding);
}

// The overloads without an order use every index from 0 upward, taken from AllPadButtons and
// AllGameKeys.
std::string FormatJoyButtons(const JoyMap& map) { return FormatJoyButtons(map, AllPadButtons()); }

std::string FormatXboxButtons(const XboxMap& map) {
    return FormatXboxButtons(map, AllPadButtons());
}

std::string FormatKeyButtons(const KeyMap& map) { return FormatKeyButtons(map, AllGameKeys()); }

std::string FormatMidiButtons(const MidiMap& map) { return FormatMidiButtons(map, AllGameKeys()); }

}  // namespace input
