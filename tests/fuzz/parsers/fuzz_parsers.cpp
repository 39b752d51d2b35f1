// Feeds arbitrary bytes to every text parser of the controllers and checks that what they accept
// formats and parses back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "input/button_maps.h"
#include "input/key_names.h"
#include "input/midi_binding.h"

using input::FormatJoyButtons;
using input::FormatKeyButtons;
using input::FormatMidiBinding;
using input::FormatMidiButtons;
using input::FormatXboxButtons;
using input::JoyMap;
using input::kDefaultJoyMap;
using input::kDefaultKeyMap;
using input::kDefaultMidiMap;
using input::kDefaultXboxMap;
using input::KeyMap;
using input::KeyName;
using input::MidiBinding;
using input::MidiMap;
using input::ParseJoyButtons;
using input::ParseKeyButtons;
using input::ParseKeyName;
using input::ParseMidiBinding;
using input::ParseMidiButtons;
using input::ParseXboxButtons;
using input::XboxMap;

namespace {

// Aborts instead of throwing or returning, so the fuzzing engine records any broken expectation as
// a crash and keeps the input that caused it.
void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Parses the same bytes twice: once as a view that may hold embedded NULs, and once through
// c_str(), which ends the text at the first NUL.
template <typename Map, typename Parse, typename Format>
void CheckMap(std::string_view text, const std::string& cText, const Map& defaults, Parse parse,
              Format format) {
    Map fromView = defaults;
    Map fromCString = defaults;
    const bool applied = parse(text, fromView);
    parse(cText.c_str(), fromCString);
    // A parse that reports failure must leave the map exactly as it found it, here the defaults.
    Require(applied || fromView == defaults);
    // The two inputs are the same characters only when the text has no NUL, so only then must the
    // results agree; for "A\0B" the C string parse sees just "A".
    if (text.find('\0') == std::string_view::npos) {
        Require(fromView == fromCString);
    }
    // The round trip starts from a map of all 1s rather than the defaults, so an entry that the
    // formatted text leaves out keeps its 1 and fails the comparison unless it was already 1.
    Map again{};
    for (auto& value : again) {
        value = static_cast<typename Map::value_type>(1);
    }
    // Every map, including one whose parse failed, must format to text that parses successfully
    // and gives back the same map.
    Require(parse(std::string_view(format(fromView)), again));
    Require(again == fromView);
}

}  // namespace

// Builds both forms of the input once, then runs every parser over them in turn.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string cText(text);

    CheckMap(
        text, cText, kDefaultJoyMap, [](auto t, JoyMap& m) { return ParseJoyButtons(t, m); },
        [](const JoyMap& m) { return FormatJoyButtons(m); });
    CheckMap(
        text, cText, kDefaultXboxMap, [](auto t, XboxMap& m) { return ParseXboxButtons(t, m); },
        [](const XboxMap& m) { return FormatXboxButtons(m); });
    CheckMap(
        text, cText, kDefaultKeyMap, [](auto t, KeyMap& m) { return ParseKeyButtons(t, m); },
        [](const KeyMap& m) { return FormatKeyButtons(m); });
    CheckMap(
        text, cText, kDefaultMidiMap, [](auto t, MidiMap& m) { return ParseMidiButtons(t, m); },
        [](const MidiMap& m) { return FormatMidiButtons(m); });

    // For any input, ParseKeyName must return a code in 0..255, and the name of that code must
    // parse back to the same code.
    const int32_t code = ParseKeyName(text);
    Require(code >= 0 && code <= 255);
    Require(ParseKeyName(KeyName(static_cast<uint32_t>(code))) == code);

    // A zero binding means nothing was accepted; any other value must fall in one of two
    // 2048-value ranges and survive formatting.
    const MidiBinding binding = ParseMidiBinding(text);
    if (binding != 0) {
        Require((binding >= 0x1000 && binding <= 0x17FF) ||
                (binding >= 0x2000 && binding <= 0x27FF));
        Require(ParseMidiBinding(FormatMidiBinding(binding)) == binding);
    }
    return 0;
}
