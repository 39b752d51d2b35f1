/*
 * Runs one learn pass. Begin or ApplyChoice fills the queue of map indexes to teach. Each Apply
 * call feeds one captured input to Teach, which writes it into the awaited entry, moves any other
 * holder of that value onto the old value, and advances the cursor until the queue is used up.
 */
#include "input/learn_sequence.h"

#include "input/pad_input.h"

namespace input {

void LearnSequence::Begin(std::int32_t index, std::span<const std::int32_t> allTargets) {
    std::vector<std::int32_t> next;
    if (index >= 0) {
        next.push_back(index);
    } else {
        next.assign(allTargets.begin(), allTargets.end());
    }
    queue = std::move(next);
    // An empty allTargets leaves the cursor at -1, so no pass runs.
    cursor = queue.empty() ? -1 : 0;
}

bool LearnSequence::ApplyChoice(std::int32_t choice, std::span<const std::int32_t> order) {
    if (choice == 0) {
        Cancel();
        return false;
    }
    // For example, choice 3 teaches order[1] alone; choice 1, a negative value or 2 + i past the
    // end teaches the whole order.
    const bool single = choice >= 2 && static_cast<std::size_t>(choice - 2) < order.size();
    Begin(single ? order[static_cast<std::size_t>(choice - 2)] : -1, order);
    return true;
}

template <typename Map, typename Value>
bool LearnSequence::Teach(Map& map, Value value) {
    const std::int32_t target = Target();
    // Only a queued entry of this map is taught; a stray index leaves the map alone.
    if (target < 0 || static_cast<std::size_t>(target) >= map.size()) return false;
    // This is a swap: if map {X, Y} has entry 0 taught Y, entry 1 gets X and the map becomes {Y,
    // X}.
    const auto old = map[static_cast<std::size_t>(target)];
    for (std::size_t j = 0; j < map.size(); ++j)
        if (j != static_cast<std::size_t>(target) && static_cast<Value>(map[j]) == value)
            map[j] = old;
    map[static_cast<std::size_t>(target)] = static_cast<typename Map::value_type>(value);
    // Moving past the last queued entry sets the cursor to -1, which ends the pass.
    cursor = static_cast<std::size_t>(cursor) + 1 < queue.size() ? cursor + 1 : -1;
    return true;
}

bool LearnSequence::ApplyPadCapture(const PadCapture& capture, JoyMap& joyMap, XboxMap& xboxMap) {
    if (!Running() || capture.kind == PadCaptureKind::None) return false;
    if (capture.kind == PadCaptureKind::JoystickButton) return Teach(joyMap, capture.value);
    // Xbox entries are compared with the capture as unsigned numbers.
    return Teach(xboxMap, static_cast<std::uint32_t>(capture.value));
}

bool LearnSequence::ApplyKey(std::int32_t code, KeyMap& keyMap) {
    // Zero or negative codes mean no key was pressed.
    if (!Running() || code <= 0) return false;
    return Teach(keyMap, static_cast<std::uint32_t>(code));
}

bool LearnSequence::ApplyMidi(MidiBinding binding, MidiMap& midiMap) {
    // 0 is the no-binding value that EncodeMidiBinding returns for invalid input.
    if (!Running() || binding == 0) return false;
    return Teach(midiMap, binding);
}

}  // namespace input
