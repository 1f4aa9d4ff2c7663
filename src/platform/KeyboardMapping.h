#pragma once
// The keyboard mapping as X reports it, and which keycodes in it typing may call its own. Any
// client can write the record of typed keycodes, and a record outlives a crash: an entry counts
// only where the live mapping still shows what typing left there, so that no key of the user's
// layout is ever remapped or cleared for typing.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/KeycodeChoice.h"

namespace quillon::platform {

struct KeyboardMapping {
    std::uint8_t min = 0;
    std::uint8_t perKeycode = 0;
    std::vector<std::uint32_t> keysyms;   // perKeycode per keycode from min
    std::vector<std::uint8_t> modifiers;  // keycodes the modifier map names

    // Every keysym column of `keycode`; empty outside the mapping.
    std::span<const std::uint32_t> columns(std::uint8_t keycode) const;
    // True when `keycode` names no keysym at all.
    bool isEmpty(std::uint8_t keycode) const;
    // True when `keycode` shows what typing maps for `keysym`: the keysym at both levels typing
    // writes and nothing else in any further column, which the server fills with it or leaves empty.
    bool holdsTyped(std::uint8_t keycode, std::uint32_t keysym) const;
};

// The keysym typing maps for the character `cp`: Latin-1 characters are their own keysyms,
// everything else uses the Unicode keysym range.
std::uint32_t characterKeysym(char32_t cp);

// True when `keysym` is one characterKeysym gives for a printable character: never a function
// key, a modifier, a keypad or dead key.
bool isCharacterKeysym(std::uint32_t keysym);

// The entries of `recorded` that `map` shows as typing's: a character keysym on a keycode that
// holds it as typing maps it and that no modifier uses. The others are left out, so that they are
// neither pressed, remapped nor cleared.
TypedKeys typingsOwnKeys(const KeyboardMapping& map, const TypedKeys& recorded);

}  // namespace quillon::platform
