/*
 * Looks up keycodes in a flat keysym table and filters a record of typed keys against it. Both
 * isEmpty and holdsTyped rely on columns() for the bounds checks, and typingsOwnKeys adds the
 * keysym and modifier tests.
 */
#include "platform/KeyboardMapping.h"

#include <algorithm>

namespace quillon::platform {

std::span<const std::uint32_t> KeyboardMapping::columns(std::uint8_t keycode) const {
    if (keycode < min || perKeycode == 0) return {};
    // With min 8 and perKeycode 4, keycode 10 starts at index 8 and covers entries 8 to 11.
    const std::size_t first = static_cast<std::size_t>(keycode - min) * perKeycode;
    if (first + perKeycode > keysyms.size()) return {};
    return std::span(keysyms).subspan(first, perKeycode);
}

bool KeyboardMapping::isEmpty(std::uint8_t keycode) const {
    const auto syms = columns(keycode);
    // all_of holds for an empty range, so a keycode outside the mapping must be ruled out first or
    // it would count as empty.
    return !syms.empty() && std::all_of(syms.begin(), syms.end(), [](std::uint32_t s) { return s == 0; });
}

bool KeyboardMapping::holdsTyped(std::uint8_t keycode, std::uint32_t keysym) const {
    const auto syms = columns(keycode);
    // A key of the layout that names one symbol alone (space, Return) leaves its second level empty.
    if (keysym == 0 || syms.size() < 2 || syms[0] != keysym || syms[1] != keysym) return false;
    // For keysym 0x61, the columns 61 61 0 0 pass and 61 61 41 0 fail.
    return std::all_of(syms.begin(), syms.end(), [&](std::uint32_t s) { return s == 0 || s == keysym; });
}

std::uint32_t characterKeysym(char32_t cp) {
    if ((cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff)) return cp;
    // U+20AC, for example, becomes 0x010020AC.
    return 0x01000000u | static_cast<std::uint32_t>(cp);
}

bool isCharacterKeysym(std::uint32_t keysym) {
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) return true;
    if ((keysym & 0xff000000u) != 0x01000000u) return false;
    const std::uint32_t cp = keysym & 0x00ffffffu;
    // Unicode keysyms start where Latin-1 ends; controls and surrogates name no character.
    return cp >= 0x100 && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
}

TypedKeys typingsOwnKeys(const KeyboardMapping& map, const TypedKeys& recorded) {
    // Copying the record keeps lastText even when every key is dropped, so the numbering of texts
    // carries on.
    TypedKeys own = recorded;
    std::erase_if(own.keys, [&](const auto& entry) {
        const auto& [code, key] = entry;
        return !isCharacterKeysym(key.keysym) || !map.holdsTyped(code, key.keysym) ||
               std::find(map.modifiers.begin(), map.modifiers.end(), code) != map.modifiers.end();
    });
    return own;
}

}  // namespace quillon::platform
