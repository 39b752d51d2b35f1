#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "input/button_maps.h"

namespace input {

struct PadCapture;

// One learn pass: the map entries still to teach, and the one taught next.
struct LearnSequence {
    std::vector<std::int32_t> queue;
    std::int32_t cursor = -1;  // position in queue; outside it no pass runs

    bool Running() const noexcept {
        return cursor >= 0 && static_cast<std::size_t>(cursor) < queue.size();
    }
    // The entry awaited now; -1 while idle.
    std::int32_t Target() const noexcept { return Running() ? queue[cursor] : -1; }

    // A non-negative index teaches that entry alone, a negative one every entry of allTargets in
    // its order. Replaces any pass in progress.
    void Begin(std::int32_t index, std::span<const std::int32_t> allTargets);
    void Cancel() noexcept { cursor = -1; }

    // What a "Map" option value asks for: 0 cancels, 1 teaches the whole order, 2 + i the entry at
    // position i, anything else the whole order again. True when a pass was started.
    bool ApplyChoice(std::int32_t choice, std::span<const std::int32_t> order);

    // One step: the press goes to the awaited entry, and every other entry that held it gets the
    // entry's old value. True when the map changed and the pass moved on; false, with nothing
    // written, for no press, no pass or an awaited entry outside the map.
    bool ApplyPadCapture(const PadCapture& capture, JoyMap& joyMap, XboxMap& xboxMap);
    bool ApplyKey(std::int32_t code, KeyMap& keyMap);
    bool ApplyMidi(MidiBinding binding, MidiMap& midiMap);

  private:
    template <typename Map, typename Value>
    bool Teach(Map& map, Value value);
};

}  // namespace input
