// Which keycodes a record of typed keys may name: only those that still show what typing mapped
// there, never a key of the user's layout, whatever the record says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/KeyboardMapping.h"

namespace quillon::platform {
namespace {

// These are X keysyms: the printable ASCII ones equal their character codes, while Return, Escape,
// BackSpace and the modifiers sit in the 0xff00 block and stand for no character typing would map.
constexpr std::uint32_t kSpace = 0x20, kReturn = 0xff0d, kEscape = 0xff1b, kBackSpace = 0xff08;
constexpr std::uint32_t kControlL = 0xffe3, kShiftL = 0xffe1, kF1 = 0xffbe, kKpEnter = 0xff8d;
// A character outside Latin-1 has the keysym 0x01000000 plus its code point, so U+4E2D gives
// 0x01004e2d.
constexpr std::uint32_t kDeadAcute = 0xfe51, kZhong = 0x01004e2d, kLetterA = 'a', kCapitalA = 'A';

// Keycodes 8 to 19 of a layout as Xvfb reports one (four columns a keycode), with what typing
// leaves on a spare keycode: its keysym in every column.
KeyboardMapping layout() {
    KeyboardMapping map;
    map.min = 8;
    map.perKeycode = 4;
    const std::vector<std::vector<std::uint32_t>> keys{
        {kEscape, 0, kEscape, 0},                          // 8
        {kBackSpace, kBackSpace, kBackSpace, kBackSpace},  // 9
        {kReturn, 0, kReturn, 0},                          // 10
        {kControlL, kControlL, kControlL, kControlL},      // 11: a modifier, typed as typing would
        {kShiftL, 0, kShiftL, 0},                          // 12
        {kSpace, 0, kSpace, 0},                            // 13
        {kLetterA, kCapitalA, kLetterA, kCapitalA},        // 14
        {0, 0, 0, 0},                                      // 15: spare
        {kZhong, kZhong, kZhong, kZhong},                  // 16: typing's
        {kSpace, kSpace, kSpace, kSpace},                  // 17: typing's, a space
        {kF1, kF1, kF1, kF1},                              // 18
        {kDeadAcute, kDeadAcute, kDeadAcute, kDeadAcute},  // 19
        {kKpEnter, kKpEnter, 0, 0},                        // 20
        {kZhong, kZhong, kLetterA, 0},                     // 21: remapped since by another program
    };
    // The rows are laid end to end, so their order decides the keycode: row i belongs to map.min +
    // i. Keycode 16 is row 8 and starts at index 32. A row put in the middle would shift each
    // keycode after it.
    for (const auto& key : keys) map.keysyms.insert(map.keysyms.end(), key.begin(), key.end());
    map.modifiers = {11, 12};
    return map;
}

TEST(KeyboardMapping, OnlyKeycodesThatShowWhatTypingMappedCountAsTypings) {
    struct Case {
        std::string what;
        std::uint8_t keycode;
        std::uint32_t keysym;
        bool typings;
    };
    // Keycodes 9, 15, 18 and 19 hold one value in every column and are no modifiers, so equal
    // columns alone would let them pass; what refuses them is that the value is no character
    // keysym. Keycode 13 does hold a character, but its empty columns tell it from 17. Keycode 21
    // fails on its third column alone.
    const std::vector<Case> cases{
        {"a character typing mapped", 16, kZhong, true},
        {"a space typing mapped", 17, kSpace, true},
        {"the layout's Escape", 8, kEscape, false},
        {"the layout's BackSpace, its keysym in every column", 9, kBackSpace, false},
        {"the layout's Return", 10, kReturn, false},
        {"a modifier's keycode, its keysym in every column", 11, kControlL, false},
        {"the layout's Shift", 12, kShiftL, false},
        {"the layout's space, its second level empty", 13, kSpace, false},
        {"a letter of the layout named by its first level", 14, kLetterA, false},
        {"an empty keycode", 15, 0, false},
        {"a keycode named with another character than it holds", 16, 0x01004e2e, false},
        {"a function key in every column", 18, kF1, false},
        {"a dead key in every column", 19, kDeadAcute, false},
        {"a keypad key", 20, kKpEnter, false},
        {"a keycode another program mapped since", 21, kZhong, false},
        {"a keycode outside the mapping", 200, kZhong, false},
        {"a keycode below the mapping", 7, kZhong, false},
    };
    const auto map = layout();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The key is recorded under text 2 while the last text is 3. The number 3 must survive
        // even when the key is dropped, or the numbering of texts would start over.
        const TypedKeys recorded{3, {{c.keycode, {c.keysym, 2}}}};
        const auto own = typingsOwnKeys(map, recorded);
        EXPECT_EQ(own.keys.count(c.keycode) == 1, c.typings);
        EXPECT_EQ(own.lastText, 3u);
    }
}

TEST(KeyboardMapping, CharacterKeysymsAreWhatTypingMaps) {
    struct Case {
        char32_t cp;
        std::uint32_t keysym;
    };
    // Up to U+00FF the keysym is the code point itself, as 0xe9 shows; above that 0x01000000 is
    // added, so U+1F600 becomes 0x0101f600.
    for (const Case& c : {Case{U' ', 0x20}, Case{U'~', 0x7e}, Case{U'\u00e9', 0xe9}, Case{U'\u4e2d', 0x01004e2d},
                          Case{U'\U0001F600', 0x0101f600}}) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.cp));
        EXPECT_EQ(characterKeysym(c.cp), c.keysym);
        EXPECT_TRUE(isCharacterKeysym(c.keysym));
    }
    // Mostly values at the edges of the accepted ranges: 0x1f and 0x7f on either side of printable
    // ASCII, 0x9f just under Latin-1's printable part, 0x0100d800 a surrogate, 0x01110000 one past
    // U+10FFFF.
    for (const std::uint32_t keysym : {0u, 0x1fu, 0x7fu, 0x9fu, kReturn, kShiftL, kF1, kDeadAcute, 0x0100001fu,
                                       0x0100d800u, 0x01110000u, 0x02000041u})
        EXPECT_FALSE(isCharacterKeysym(keysym)) << std::hex << keysym;
}

}  // namespace
}  // namespace quillon::platform
