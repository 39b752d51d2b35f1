// Script lines for the MIDI input devices ("midi").

#include <charconv>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input_script.h"
#include "platform/ascii_text.h"
#include "script_devices.h"

namespace ffglhost {

namespace {

// Script device numbers run from 1 to this.
constexpr int kScriptDevices = 16;

using platform::ascii::Lower;

// The whole word must be a decimal int within [minimum, maximum], both ends included.
std::optional<int> ParseNumber(const std::string& word, int minimum, int maximum) {
    int value = 0;
    const char* end = word.data() + word.size();
    const auto [stop, status] = std::from_chars(word.data(), end, value);
    if (status != std::errc() || stop != end || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

// UTF-8 to UTF-16; a byte that starts no valid sequence becomes U+FFFD.
std::u16string Utf16(const std::string& text) {
    std::u16string wide;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4,
        // and anything else 0, which is invalid.
        const int length = byte < 0x80       ? 1
                           : byte >> 5 == 6  ? 2
                           : byte >> 4 == 14 ? 3
                           : byte >> 3 == 30 ? 4
                                             : 0;
        // Keeps the lead byte's payload bits, and each continuation byte adds six more, so é (C3
        // A9) becomes 0x03 << 6 | 0x29 = 0xE9.
        char32_t c = length == 1   ? byte
                     : length == 2 ? byte & 0x1F
                     : length == 3 ? byte & 0x0F
                                   : byte & 0x07;
        // A sequence cut off by the end of the text is invalid.
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = next >> 6 == 2;
            c = c << 6 | (next & 0x3F);
        }
        // An invalid sequence, a value past U+10FFFF or a surrogate gives one U+FFFD and skips
        // only the lead byte, so the following bytes are decoded afresh.
        if (!valid || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            wide += u'\uFFFD';
            ++i;
            continue;
        }
        // Above U+FFFF a surrogate pair is written: U+1F600 less 0x10000 is 0xF600, giving 0xD83D
        // then 0xDE00.
        if (c >= 0x10000) {
            wide += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            wide += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<char16_t>(c);
        }
        i += static_cast<std::size_t>(length);
    }
    return wide;
}

// Script device numbers to the simulated devices they plugged in.
using PluggedDevices = std::map<int, int>;

std::optional<ScriptAction> ParseMidi(const std::vector<std::string>& words, std::string& error) {
    if (words.size() < 2) {
        error = "midi needs a device 1-16 and a verb";
        return std::nullopt;
    }
    const auto number = ParseNumber(words[0], 1, kScriptDevices);
    if (!number) {
        error = "midi device \"" + words[0] + "\" is not a number 1-16";
        return std::nullopt;
    }
    // One map for the whole process, read and written by every action of every parsed script. It
    // maps script numbers to the ids PlugMidiDevice returned, and it changes only when actions
    // run, never while parsing.
    static const auto plugged = std::make_shared<PluggedDevices>();
    const int n = *number;
    const std::string verb = Lower(words[1]);
    const std::vector<std::string> args(words.begin() + 2, words.end());

    if (verb == "plug") {
        std::string name;
        // The remaining words joined by single spaces, or "MIDI N" when there are none.
        for (const std::string& arg : args) name += (name.empty() ? "" : " ") + arg;
        if (name.empty()) name = "MIDI " + std::to_string(n);
        return [n, wide = Utf16(name)] {
            // Plugging a number that is already plugged does nothing.
            if (!plugged->contains(n)) (*plugged)[n] = devices::PlugMidiDevice(wide);
        };
    }
    // Unplug takes no further words and acts only on a plugged number.
    if (verb == "unplug" && args.empty()) {
        return [n] {
            if (auto it = plugged->find(n); it != plugged->end()) {
                devices::UnplugMidiDevice(it->second);
                plugged->erase(it);
            }
        };
    }
    // on and off match in any case; the captured flag is true for on.
    if (verb == "busy" && args.size() == 1 && (Lower(args[0]) == "on" || Lower(args[0]) == "off")) {
        return [n, busy = Lower(args[0]) == "on"] {
            if (auto it = plugged->find(n); it != plugged->end())
                devices::SetMidiDeviceBusy(it->second, busy);
        };
    }
    const bool note = verb == "note", noteOff = verb == "noteoff", cc = verb == "cc";
    if (((note || cc) && args.size() == 3) || (noteOff && args.size() == 2)) {
        const auto channel = ParseNumber(args[0], 1, 16);
        const auto data1 = ParseNumber(args[1], 0, 127);
        // noteoff takes no third number and sends 0 in its place.
        const auto data2 = noteOff ? std::optional<int>(0) : ParseNumber(args[2], 0, 127);
        if (!channel || !data1 || !data2) {
            error = "midi " + verb + " needs a channel 1-16 and numbers 0-127";
            return std::nullopt;
        }
        // The status byte is the message type with channel - 1 in the low bits: a note on channel
        // 10 gives 0x90 | 9 = 0x99.
        const auto status = static_cast<std::uint8_t>((note      ? 0x90
                                                       : noteOff ? 0x80
                                                                 : 0xB0) |
                                                      (*channel - 1));
        return [n, status, data1 = static_cast<std::uint8_t>(*data1),
                data2 = static_cast<std::uint8_t>(*data2)] {
            // Messages for a number that is not plugged are dropped silently.
            auto it = plugged->find(n);
            if (it == plugged->end()) return;
            // The plugin's listener opens a device at its first scan after "MIDI" goes on.
            devices::WaitForMidiDeviceStarted(it->second, std::chrono::seconds(1));
            devices::SendMidi(it->second, status, data1, data2);
            // Delivered (or dropped, with no listener) before the render call that follows.
            devices::WaitForMidiDelivery(std::chrono::seconds(10));
        };
    }
    // Reached for unknown verbs, and for known verbs with the wrong count of words.
    error = "unknown or incomplete midi verb \"" + words[1] + "\"";
    return std::nullopt;
}

}  // namespace

void AddMidiScriptDevices(ScriptDevices& devices) {
    devices["midi"] = {
        ParseMidi,
        "  CALL midi N plug [NAME...]           MIDI input device N (1-16), listed in plug\n"
        "                                       order; events of a device not plugged do nothing\n"
        "  CALL midi N unplug\n"
        "  CALL midi N busy on|off              busy: the device cannot be opened\n"
        "  CALL midi N note CH NOTE VELOCITY    note on, channel 1-16, 0-127 (velocity 0\n"
        "                                       releases)\n"
        "  CALL midi N noteoff CH NOTE          note off\n"
        "  CALL midi N cc CH CONTROLLER VALUE   control change, 0-127 (held from 64); note,\n"
        "                                       noteoff and cc wait up to 1 s for the device\n"
        "                                       to be opened\n"};
}

}  // namespace ffglhost
