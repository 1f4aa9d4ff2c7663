#pragma once
// Turns raw key events into completed bindings: a modifier tap (one modifier pressed and
// released alone, quickly) or a combination (an ordinary key pressed and released quickly,
// with the modifiers held when it went down). A binding completes on the release that ends
// it; long presses, rolled keys and auto-repeat never complete one.
//
// A plain value without threads: its owner feeds it from one queue and resets it whenever
// it changes mode.
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "base/Clock.h"
#include "hotkeys/ShortcutDescriptor.h"

namespace quillon {

enum class ShortcutKeyEventKind : int { keyDown = 0, keyUp = 1, modifierDown = 2, modifierUp = 3, reset = 4 };

struct ShortcutSequenceRecognizer {
    struct PrimaryCandidate {
        KeyCode keyCode = 0;
        std::vector<KeyCode> modifiers;  // held when the key went down, ascending
        Millis startedAt{0};
        bool invalid = false;
    };

    std::set<KeyCode> pressedModifiers;
    std::optional<KeyCode> modifierTapKey;
    std::optional<Millis> modifierTapStartedAt;
    bool modifierTapInvalid = false;
    std::optional<PrimaryCandidate> primary;
    // The longest press that still counts (inclusive).
    Millis maximumTapDuration{800};

    // Feeds one event. `timestamp` is the monotonic time of the event in whole milliseconds;
    // only differences matter. Returns the completed binding (origin `user`, modifiers
    // distinct and ascending, fresh label) on the release that completes one.
    std::optional<ShortcutDescriptor> handle(ShortcutKeyEventKind kind, KeyCode keyCode, bool isAutoRepeat,
                                             Millis timestamp);

    // No held modifiers, no tap, no primary; the tap duration stays.
    void reset();
    // Something other than a key (a pointer click) happened: a modifier held now can no
    // longer become a tap, so Ctrl + click is never taken for a tap of Ctrl.
    void spoilModifierTap() { modifierTapInvalid = true; }

private:
    void clearTapState();
    std::optional<ShortcutDescriptor> modifierDown(KeyCode k, Millis t);
    std::optional<ShortcutDescriptor> modifierUp(KeyCode k, Millis t);
    std::optional<ShortcutDescriptor> keyDown(KeyCode k, bool autoRepeat, Millis t);
    std::optional<ShortcutDescriptor> keyUp(KeyCode k, bool autoRepeat, Millis t);
};

}  // namespace quillon
