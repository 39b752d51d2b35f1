/*
 * Declares the host parameters and answers the host's float and text reads and writes.
 * DeclareParameters walks kParams in order and stores each default. It declares each parameter
 * either through an index-specific case or by its kind. Index cases build option lists (audio
 * devices, pad device choices, keyboard modes, learn choices) and text values from the current
 * button maps. SetFloatParameter stores any in-range value, updates volume, flags an audio reopen,
 * and turns Save, Load and Reset into edge-triggered actions. SetTextParameter parses button-map
 * text into the maps or flags a ROM/core reload. GetTextParameter returns pointers into the stored
 * strings.
 */
#include <cmath>
#include <string>
#include <vector>

#include "input/button_maps.h"
#include "input/device_choice.h"
#include "input/input_bits.h"
#include "input/keyboard_mode.h"
#include "plugin/option_index.h"
#include "plugin/plugin_lists.h"
#include "plugin/tessaramund.h"

namespace plugin {

namespace {

// File, Option and Text parameters are all declared by the index switch in DeclareParameters; the
// kind switch there only handles Boolean, Event and Standard.
enum class Kind { File, Boolean, Event, Standard, Option, Text };

// hidden is honoured only for parameters that get past the index switch, which here are all
// Booleans.
struct ParamDeclaration {
    ParamIndex index;
    const char* name;
    Kind kind;
    float defaultValue;
    bool hidden;
};

// The parameters in index order; option elements and text defaults are built by DeclareParameters.
constexpr ParamDeclaration kParams[kParamCount] = {
    {ParamIndex::Rom, "ROM", Kind::File, 0.0f, false},
    {ParamIndex::Core, "Core", Kind::File, 0.0f, false},
    {ParamIndex::Up, "Up", Kind::Boolean, 0.0f, true},
    {ParamIndex::Down, "Down", Kind::Boolean, 0.0f, true},
    {ParamIndex::Left, "Left", Kind::Boolean, 0.0f, true},
    {ParamIndex::Right, "Right", Kind::Boolean, 0.0f, true},
    {ParamIndex::A, "A", Kind::Boolean, 0.0f, true},
    {ParamIndex::B, "B", Kind::Boolean, 0.0f, true},
    {ParamIndex::X, "X", Kind::Boolean, 0.0f, true},
    {ParamIndex::Y, "Y", Kind::Boolean, 0.0f, true},
    {ParamIndex::L, "L", Kind::Boolean, 0.0f, true},
    {ParamIndex::R, "R", Kind::Boolean, 0.0f, true},
    {ParamIndex::Start, "Start", Kind::Boolean, 0.0f, true},
    {ParamIndex::Select, "Select", Kind::Boolean, 0.0f, true},
    {ParamIndex::Reset, "Reset", Kind::Event, 0.0f, false},
    {ParamIndex::Pause, "Pause", Kind::Boolean, 0.0f, false},
    {ParamIndex::Speed, "Speed", Kind::Standard, 0.5f, false},
    {ParamIndex::KeepAspect, "Keep Aspect", Kind::Boolean, 1.0f, false},
    {ParamIndex::Smooth, "Smooth", Kind::Boolean, 0.0f, true},
    {ParamIndex::Volume, "Volume", Kind::Standard, 0.8f, false},
    {ParamIndex::Mute, "Mute", Kind::Boolean, 1.0f, false},
    {ParamIndex::AudioOut, "Audio Out", Kind::Option, 0.0f, false},
    {ParamIndex::PadP1, "Pad P1", Kind::Option, 1.0f, false},
    {ParamIndex::PadP2, "Pad P2", Kind::Option, 0.0f, false},
    {ParamIndex::JoyButtons, "Joy Buttons", Kind::Text, 0.0f, false},
    {ParamIndex::XboxButtons, "Xbox Buttons", Kind::Text, 0.0f, false},
    {ParamIndex::MapPad, "Map Pad", Kind::Option, 0.0f, false},
    {ParamIndex::AutoMute, "Auto Mute", Kind::Boolean, 1.0f, false},
    {ParamIndex::SaveState, "Save State", Kind::Event, 0.0f, false},
    {ParamIndex::LoadState, "Load State", Kind::Event, 0.0f, false},
    {ParamIndex::Keyboard, "Keyboard", Kind::Option, 1.0f, false},
    {ParamIndex::KeyButtons, "Key Buttons", Kind::Text, 0.0f, false},
    {ParamIndex::MapKeys, "Map Keys", Kind::Option, 0.0f, false},
    {ParamIndex::Midi, "MIDI", Kind::Option, 0.0f, false},
    {ParamIndex::MidiButtons, "MIDI Buttons", Kind::Text, 0.0f, false},
    {ParamIndex::MapMidi, "Map MIDI", Kind::Option, 0.0f, false},
};

// Option elements for pad devices and keyboard modes are numbered 0 to count-1, each with its own
// index as value.
constexpr std::uint32_t kDeviceChoiceCount = 10;
constexpr std::uint32_t kKeyboardModeCount = 3;

}  // namespace

// Each index-specific case ends in continue, skipping both the kind switch and the visibility
// call.
void Tessaramund::DeclareParameters() {
    const auto& padOrder = GetPadLearnOrder();
    const auto& keyOrder = GetKeyLearnOrder();

    // Element i gets the value i, so OptionIndex of a stored value gives back the element's
    // position; the default is passed as given.
    auto declareOptions = [this](const ParamDeclaration& param,
                                 const std::vector<std::string>& elements) {
        const auto index = ToIndex(param.index);
        SetOptionParamInfo(index, param.name, static_cast<unsigned>(elements.size()),
                           param.defaultValue);
        for (std::size_t i = 0; i < elements.size(); ++i)
            SetParamElementInfo(index, static_cast<unsigned>(i), elements[i].c_str(),
                                static_cast<float>(i));
    };
    // Element 0 is "Off", 1 is "Map All", and learn entry order[i] becomes element i+2. For
    // example, a 12-entry order gives 14 elements.
    auto learnChoices = [](const std::vector<std::int32_t>& order, auto nameOf) {
        std::vector<std::string> names{"Off", "Map All"};
        for (std::int32_t entry : order) names.emplace_back(nameOf(entry));
        return names;
    };

    for (const ParamDeclaration& param : kParams) {
        const auto index = ToIndex(param.index);
        // Storing the default first means GetFloatParameter answers it before the host writes
        // anything.
        paramValues[index] = param.defaultValue;
        switch (param.index) {
            case ParamIndex::Rom:
                SetFileParamInfo(index, param.name, GetRomExtensions(), "");
                continue;
            case ParamIndex::Core:
                SetFileParamInfo(index, param.name, GetCoreExtensions(), "");
                continue;
            case ParamIndex::AudioOut: {
                std::vector<std::string> names{"Default"};
                // "Default" always comes first. The size check runs before each push, so the list
                // stops at 31 elements: Default plus at most 30 devices.
                for (std::string& device : audio::AudioOutput::ListPlaybackDevices()) {
                    if (names.size() > kMaxAudioOutChoices) break;
                    names.push_back(std::move(device));
                }
                declareOptions(param, names);
                continue;
            }
            case ParamIndex::PadP1:
            case ParamIndex::PadP2: {
                std::vector<std::string> names;
                for (std::uint32_t i = 0; i < kDeviceChoiceCount; ++i)
                    names.emplace_back(input::DeviceChoiceName(static_cast<int>(i)));
                declareOptions(param, names);
                continue;
            }
            case ParamIndex::Keyboard: {
                std::vector<std::string> names;
                for (std::uint32_t i = 0; i < kKeyboardModeCount; ++i)
                    names.emplace_back(input::KeyboardModeName(static_cast<int>(i)));
                declareOptions(param, names);
                continue;
            }
            case ParamIndex::Midi:
                // Two elements, values 0 and 1, matching MidiSwitchedOn's 0.5 threshold.
                declareOptions(param, {"Off", "On"});
                continue;
            case ParamIndex::MapPad:
                declareOptions(param, learnChoices(padOrder, [](std::int32_t b) {
                                   return std::string(input::PadButtonName(b));
                               }));
                continue;
            case ParamIndex::MapKeys:
            case ParamIndex::MapMidi:
                declareOptions(param, learnChoices(keyOrder, [](std::int32_t k) {
                                   return std::string(input::GameKeyName(k));
                               }));
                continue;
            case ParamIndex::JoyButtons:
                // Each text parameter starts as its current map formatted in learn order, with the
                // member string's buffer passed to the host.
                joyButtonsText = input::FormatJoyButtons(joyMap, padOrder);
                SetParamInfo(index, param.name, FF_TYPE_TEXT, joyButtonsText.c_str());
                continue;
            case ParamIndex::XboxButtons:
                xboxButtonsText = input::FormatXboxButtons(xboxMap, padOrder);
                SetParamInfo(index, param.name, FF_TYPE_TEXT, xboxButtonsText.c_str());
                continue;
            case ParamIndex::KeyButtons:
                keyButtonsText = input::FormatKeyButtons(keyMap, keyOrder);
                SetParamInfo(index, param.name, FF_TYPE_TEXT, keyButtonsText.c_str());
                continue;
            case ParamIndex::MidiButtons:
                midiButtonsText = input::FormatMidiButtons(midiMap, keyOrder);
                SetParamInfo(index, param.name, FF_TYPE_TEXT, midiButtonsText.c_str());
                continue;
            default:
                break;
        }
        switch (param.kind) {
            case Kind::Boolean:
                // Boolean and Event defaults become true only above 0.5, so Keep Aspect, Mute and
                // Auto Mute start true.
                SetParamInfo(index, param.name, FF_TYPE_BOOLEAN, param.defaultValue > 0.5f);
                break;
            case Kind::Event:
                SetParamInfo(index, param.name, FF_TYPE_EVENT, param.defaultValue > 0.5f);
                break;
            case Kind::Standard:
                SetParamInfo(index, param.name, FF_TYPE_STANDARD, param.defaultValue);
                break;
            default:
                break;
        }
        if (param.hidden) SetParamVisibility(index, false, false);
    }
}

void Tessaramund::UpdateVolume() noexcept {
    // Mute above 0.5 forces 0 whatever Volume holds; the old value returned by exchange is
    // discarded.
    const float volume = Param(ParamIndex::Mute) > 0.5f ? 0.0f : Param(ParamIndex::Volume);
    audioOutput.volume.exchange(volume);
}

FFResult Tessaramund::SetFloatParameter(unsigned int index, float value) {
    if (index >= kParamCount) return FF_FAIL;
    // Every in-range index is stored, including file and text indices that carry no float meaning.
    paramValues[index] = value;
    const bool pressed = value > 0.5f;
    switch (static_cast<ParamIndex>(index)) {
        case ParamIndex::Volume:
        case ParamIndex::Mute:
            UpdateVolume();
            break;
        case ParamIndex::AudioOut:
            // An output change only flags a reopen, and only while a game is loaded.
            if (host.gameLoaded) audioReopenPending = true;
            break;
        case ParamIndex::SaveState:
            // A request is raised only on a rise across 0.5. For example, the values 0, 1, 1, 0, 1
            // raise two requests.
            if (pressed && !saveHeld) saveRequested = true;
            saveHeld = pressed;
            break;
        case ParamIndex::LoadState:
            if (pressed && !loadHeld) loadRequested = true;
            loadHeld = pressed;
            break;
        case ParamIndex::Reset:
            // Reset acts immediately through host.Reset, whereas save and load only set flags for
            // later.
            if (pressed && !resetHeld) host.Reset();
            resetHeld = pressed;
            break;
        default:
            break;
    }
    return FF_SUCCESS;
}

float Tessaramund::GetFloatParameter(unsigned int index) {
    // An out-of-range index reads 0.
    return index < kParamCount ? paramValues[index] : 0.0f;
}

FFResult Tessaramund::SetTextParameter(unsigned int index, const char* text) {
    // A null pointer counts as empty text.
    const std::string value = text != nullptr ? text : "";
    switch (static_cast<ParamIndex>(index)) {
        case ParamIndex::Rom:
        case ParamIndex::Core: {
            std::string& stored = index == ToIndex(ParamIndex::Rom) ? romText : coreText;
            // Only a different path sets loadPending; writing the same path again leaves it
            // untouched.
            if (value != stored) {
                stored = value;
                loadPending = true;
            }
            return FF_SUCCESS;
        }
        case ParamIndex::JoyButtons:
            // Each map is reset to its defaults before parsing, so entries the text leaves out
            // keep default bindings. The text is then stored exactly as given, not reformatted.
            joyMap = input::kDefaultJoyMap;
            input::ParseJoyButtons(value, joyMap);
            pads.SetJoyMap(joyMap);
            joyButtonsText = value;
            return FF_SUCCESS;
        case ParamIndex::XboxButtons:
            xboxMap = input::kDefaultXboxMap;
            input::ParseXboxButtons(value, xboxMap);
            pads.SetXboxMap(xboxMap);
            xboxButtonsText = value;
            return FF_SUCCESS;
        case ParamIndex::KeyButtons:
            // The keyboard object is not told here; TickKeyboard passes keyMap to Configure on
            // every call.
            keyMap = input::kDefaultKeyMap;
            input::ParseKeyButtons(value, keyMap);
            keyButtonsText = value;
            return FF_SUCCESS;
        case ParamIndex::MidiButtons:
            // The MIDI map starts all-zero rather than from a default table.
            midiMap.fill(0);
            input::ParseMidiButtons(value, midiMap);
            midiButtonsText = value;
            return FF_SUCCESS;
        default:
            // Float-only indices and out-of-range indices fail.
            return FF_FAIL;
    }
}

char* Tessaramund::GetTextParameter(unsigned int index) {
    const std::string* text = nullptr;
    switch (static_cast<ParamIndex>(index)) {
        case ParamIndex::Rom:
            text = &romText;
            break;
        case ParamIndex::Core:
            text = &coreText;
            break;
        case ParamIndex::JoyButtons:
            text = &joyButtonsText;
            break;
        case ParamIndex::XboxButtons:
            text = &xboxButtonsText;
            break;
        case ParamIndex::KeyButtons:
            text = &keyButtonsText;
            break;
        case ParamIndex::MidiButtons:
            text = &midiButtonsText;
            break;
        default:
            return nullptr;
    }
    // The pointer aims into the member string and stays valid only until that string next changes;
    // any non-text index gives nullptr.
    return const_cast<char*>(text->c_str());
}

}  // namespace plugin
