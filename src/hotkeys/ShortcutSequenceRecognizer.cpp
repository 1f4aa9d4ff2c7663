#include "hotkeys/ShortcutSequenceRecognizer.h"

namespace quillon {

std::optional<ShortcutDescriptor> ShortcutSequenceRecognizer::handle(ShortcutKeyEventKind kind, KeyCode keyCode,
                                                                     bool isAutoRepeat, Millis timestamp) {
    switch (kind) {
        case ShortcutKeyEventKind::keyDown: return keyDown(keyCode, isAutoRepeat, timestamp);
        case ShortcutKeyEventKind::keyUp: return keyUp(keyCode, isAutoRepeat, timestamp);
        case ShortcutKeyEventKind::modifierDown: return modifierDown(keyCode, timestamp);
        case ShortcutKeyEventKind::modifierUp: return modifierUp(keyCode, timestamp);
        case ShortcutKeyEventKind::reset: reset(); return std::nullopt;
    }
    return std::nullopt;  // a kind from outside the five changes nothing
}

void ShortcutSequenceRecognizer::reset() {
    pressedModifiers.clear();
    clearTapState();
    primary.reset();
}

void ShortcutSequenceRecognizer::clearTapState() {
    modifierTapKey.reset();
    modifierTapStartedAt.reset();
    modifierTapInvalid = false;
}

std::optional<ShortcutDescriptor> ShortcutSequenceRecognizer::modifierDown(KeyCode k, Millis t) {
    if (!ShortcutDescriptor::isModifierKeyCode(k)) return std::nullopt;
    if (!pressedModifiers.empty()) {
        // Two modifiers together are never a tap.
        if (!pressedModifiers.contains(k)) {
            modifierTapInvalid = true;
            pressedModifiers.insert(k);
        }
        return std::nullopt;
    }
    if (primary) {
        modifierTapInvalid = true;
    } else {
        modifierTapKey = k;
        modifierTapStartedAt = t;
        modifierTapInvalid = false;
    }
    pressedModifiers.insert(k);
    return std::nullopt;
}

std::optional<ShortcutDescriptor> ShortcutSequenceRecognizer::modifierUp(KeyCode k, Millis t) {
    if (!ShortcutDescriptor::isModifierKeyCode(k)) return std::nullopt;
    if (pressedModifiers.erase(k) == 0) {
        // We lost track (e.g. the modifier was held before listening began): start clean.
        reset();
        return std::nullopt;
    }
    if (primary) {
        if (pressedModifiers.empty()) clearTapState();
        return std::nullopt;
    }
    if (!pressedModifiers.empty()) return std::nullopt;
    const bool completes = modifierTapKey == k && modifierTapStartedAt && !modifierTapInvalid &&
                           t - *modifierTapStartedAt <= maximumTapDuration;
    clearTapState();
    if (!completes) return std::nullopt;
    return ShortcutDescriptor::modifierTap(k, ShortcutOrigin::user);
}

std::optional<ShortcutDescriptor> ShortcutSequenceRecognizer::keyDown(KeyCode k, bool autoRepeat, Millis t) {
    // Modifiers arrive only as modifierDown / modifierUp.
    if (ShortcutDescriptor::isModifierKeyCode(k)) return std::nullopt;
    modifierTapInvalid = true;
    if (autoRepeat) {
        // The key is being held: no combination can come of it.
        if (primary) primary->invalid = true;
        return std::nullopt;
    }
    if (primary) {
        primary->invalid = true;  // a second ordinary key spoils the combination
    } else {
        primary = PrimaryCandidate{k, {pressedModifiers.begin(), pressedModifiers.end()}, t, false};
    }
    return std::nullopt;
}

std::optional<ShortcutDescriptor> ShortcutSequenceRecognizer::keyUp(KeyCode k, bool autoRepeat, Millis t) {
    if (!primary) return std::nullopt;
    if (primary->keyCode != k) {
        primary.reset();  // releasing another key ends the attempt
        return std::nullopt;
    }
    const PrimaryCandidate candidate = std::move(*primary);
    primary.reset();
    if (autoRepeat || t - candidate.startedAt > maximumTapDuration || candidate.invalid) return std::nullopt;
    ShortcutDescriptor d;
    d.primaryKeyCode = k;
    d.modifierKeyCodes = candidate.modifiers;
    d.trigger = ShortcutTrigger::tapToggle;
    // Modifiers released before the key still count: they were recorded at key down.
    return d.normalized(ShortcutOrigin::user);
}

}  // namespace quillon
