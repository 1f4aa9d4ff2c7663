#pragma once
// Which spare keycodes a typed text is pressed with. A client turns a key into a character with
// the keymap it has when it gets to the key, and X never tells when that was: a keycode the text
// before used may still be unread, so it keeps its character while this text is typed. Spare
// keycodes are taken least recently used first, so that texts in a row share no remapped keycode
// while the spare keycodes hold them both; one that already names a character is pressed as it
// is. The order of use lives in a record on the display, shared by every poster there.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace quillon::platform {

// A keycode typing mapped: the character it names and the number of the last text that used it.
struct TypedKey {
    std::uint32_t keysym = 0;
    std::uint32_t text = 0;
    bool operator==(const TypedKey&) const = default;
};

// What typing mapped on a display, by keycode, and the number of the text typed last.
struct TypedKeys {
    std::uint32_t lastText = 0;
    std::map<std::uint8_t, TypedKey> keys;
    bool operator==(const TypedKeys&) const = default;
};

// The keys of a text and what to map before pressing them.
struct KeycodeChoice {
    std::vector<std::uint8_t> presses;            // a keycode for each character, in order
    std::map<std::uint8_t, std::uint32_t> remap;  // keycodes to map first, with their keysyms
    TypedKeys typed;                              // the record once the text is typed
};

// Keycodes for `keysyms` (one per character) among `spare`, the keycodes without any keysym and
// those in `typed`. Nothing when the text would need a keycode the last text, or a text in
// `unread` (texts whose window has not shown that it read their keys), used for another
// character, or more keycodes than there are.
std::optional<KeycodeChoice> chooseKeycodes(std::span<const std::uint8_t> spare, const TypedKeys& typed,
                                            std::span<const std::uint32_t> keysyms,
                                            const std::set<std::uint32_t>& unread = {});

// The record as the root window's property holds it, and back. The first format held only
// keycode and keysym by turns: its keycodes all count as the last text's, which may be unread.
std::vector<std::uint32_t> encodeTypedKeys(const TypedKeys& typed);
TypedKeys decodeTypedKeys(std::span<const std::uint32_t> values);

}  // namespace quillon::platform
