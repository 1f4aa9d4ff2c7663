// The spare keycodes a typed text is pressed with: never one the last text used for another
// character, the least recently used first, and an order of use that outlives the poster.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/KeycodeChoice.h"

namespace quillon::platform {
namespace {

// Six spare keycodes; characters are their own keysyms here.
const std::vector<std::uint8_t> kSpare{10, 11, 12, 13, 14, 15};

// Each char is widened to one keysym, which holds for ASCII only: a UTF-8 text would give one
// value per byte, negative chars wrapping to huge ones.
std::vector<std::uint32_t> keysymsOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Each entry maps a keycode to its keysym and the number of the text that last pressed it; entries
// numbered lastText belong to the last text.
TypedKeys record(std::uint32_t lastText, std::map<std::uint8_t, TypedKey> keys) {
    return {lastText, std::move(keys)};
}

// The presses follow the text, repeats included, while remap lists just the keycodes whose keysym
// has to change. A character that is already mapped shows up in the first and not in the second.
struct Expected {
    std::vector<std::uint8_t> presses;
    std::map<std::uint8_t, std::uint32_t> remap;
};

TEST(KeycodeChoice, TheLastTextsKeycodesKeepTheirCharacters) {
    struct Case {
        std::string what;
        TypedKeys typed;
        std::string text;
        std::optional<Expected> expected;
    };
    // In the second case 13 and 14 carry the last text's number 3 and are barred. The empty 15
    // goes first, then 10 and 11 from text 1, the lower keycode first, then 12 from text 2. In
    // "ax" the one keycode outside the last text is 10, and it is needed for 'a' itself, so
    // nothing is left for 'x'.
    const std::vector<Case> cases{
        {"nothing typed yet: one keycode per character, in order",
         {},
         "abca",
         Expected{{10, 11, 12, 10}, {{10, 'a'}, {11, 'b'}, {12, 'c'}}}},
        {"fits beside the last text: empty keycodes first, then the least recently used",
         record(3, {{10, {'a', 1}}, {11, {'b', 1}}, {12, {'c', 2}}, {13, {'d', 3}}, {14, {'e', 3}}}), "xyzw",
         Expected{{15, 10, 11, 12}, {{15, 'x'}, {10, 'y'}, {11, 'z'}, {12, 'w'}}}},
        {"characters already mapped are pressed as they are, the last text's too",
         record(2, {{10, {'a', 2}}, {11, {'b', 2}}, {12, {'c', 1}}}), "bxac", Expected{{11, 13, 10, 12}, {{13, 'x'}}}},
        {"a keycode this text presses as it is is not taken for another character",
         record(2, {{10, {'a', 1}}, {11, {'b', 2}}, {12, {'c', 2}}, {13, {'d', 2}}, {14, {'e', 2}}, {15, {'f', 2}}}),
         "ax", std::nullopt},
        {"refused when it would need the last text's keycodes",
         record(1, {{10, {'a', 1}}, {11, {'b', 1}}, {12, {'c', 1}}, {13, {'d', 1}}}), "wxy", std::nullopt},
        {"the same text once more needs nothing remapped",
         record(1, {{10, {'a', 1}}, {11, {'b', 1}}, {12, {'c', 1}}, {13, {'d', 1}}}), "dcba",
         Expected{{13, 12, 11, 10}, {}}},
        {"refused with more characters than spare keycodes", {}, "abcdefg", std::nullopt},
        {"as many new characters as keycodes the last text left", record(4, {{10, {'a', 4}}, {11, {'b', 4}}}), "abwxyz",
         Expected{{10, 11, 12, 13, 14, 15}, {{12, 'w'}, {13, 'x'}, {14, 'y'}, {15, 'z'}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto keysyms = keysymsOf(c.text);
        const auto choice = chooseKeycodes(kSpare, c.typed, keysyms);
        // This has to stop the case on a mismatch, since the lines below dereference both
        // optionals.
        ASSERT_EQ(choice.has_value(), c.expected.has_value());
        if (!choice) continue;
        EXPECT_EQ(choice->presses, c.expected->presses);
        EXPECT_EQ(choice->remap, c.expected->remap);
        // The record names this text last, with every keycode it pressed.
        EXPECT_EQ(choice->typed.lastText, c.typed.lastText + 1);
        // A keycode pressed without being remapped gets the new number too. In "bxac" keycode 12
        // goes from text 1 to text 3 although only 13 changes; with its old number the next text
        // could take it while this one is still unread.
        for (std::size_t i = 0; i < keysyms.size(); ++i)
            EXPECT_EQ(choice->typed.keys.at(choice->presses[i]), (TypedKey{keysyms[i], choice->typed.lastText}));
    }
}

TEST(KeycodeChoice, ATextWhoseWindowHasNotReadItKeepsItsKeycodes) {
    // Text 1 took 10 and 11, text 2 took 12 and 13, text 3 (the last) 14; 15 is empty.
    const auto typed = record(3, {{10, {'a', 1}}, {11, {'b', 1}}, {12, {'c', 2}}, {13, {'d', 2}}, {14, {'e', 3}}});
    struct Case {
        std::string what;
        std::set<std::uint32_t> unread;
        std::optional<std::map<std::uint8_t, std::uint32_t>> remap;  // nothing: refused
    };
    // Three characters need three free keycodes. With text 1 unread, 10 and 11 are barred along
    // with the last text's 14, which leaves exactly 15, 12 and 13. With text 2 unread as well only
    // 15 is left.
    const std::vector<Case> cases{
        {"every window read its text: the least recently used", {}, {{{15, 'x'}, {10, 'y'}, {11, 'z'}}}},
        {"the first text unread: the second's instead", {1}, {{{15, 'x'}, {12, 'y'}, {13, 'z'}}}},
        {"the first two unread: refused", {1, 2}, std::nullopt},
        {"a text that has no keycode any more changes nothing", {7}, {{{15, 'x'}, {10, 'y'}, {11, 'z'}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto choice = chooseKeycodes(kSpare, typed, keysymsOf("xyz"), c.unread);
        ASSERT_EQ(choice.has_value(), c.remap.has_value());
        if (choice) {
            EXPECT_EQ(choice->remap, *c.remap);
        }
    }
}

TEST(KeycodeChoice, TextsInARowShareNoRemappedKeycodeThroughTheRecordAlone) {
    // Each text is chosen from the record as a new poster reads it back from the display.
    struct Step {
        std::string text;
        std::optional<std::map<std::uint8_t, std::uint32_t>> remap;  // nothing: refused
    };
    // The steps depend on each other. "abcd" takes 10 to 13 as text 1, so "wxyz" finds only 14 and
    // 15 and is refused. "wx" then becomes text 2, "pq" text 3 and "rs" text 4. For "tuw", 'w'
    // still sits on 14, so 't' takes 15 from text 2 and 'u' takes 10 from text 3.
    const std::vector<Step> steps{
        {"abcd", {{{10, 'a'}, {11, 'b'}, {12, 'c'}, {13, 'd'}}}},
        {"wxyz", std::nullopt},
        {"wx", {{{14, 'w'}, {15, 'x'}}}},
        {"pq", {{{10, 'p'}, {11, 'q'}}}},
        {"rs", {{{12, 'r'}, {13, 's'}}}},
        // 'w' is pressed as it is; the others take the least recently used keycodes.
        {"tuw", {{{15, 't'}, {10, 'u'}}}},
    };
    std::vector<std::uint32_t> onDisplay;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        const auto choice = chooseKeycodes(kSpare, decodeTypedKeys(onDisplay), keysymsOf(step.text));
        ASSERT_EQ(choice.has_value(), step.remap.has_value());
        // A refused text leaves the record as it was, so it uses up no text number.
        if (!choice) continue;
        EXPECT_EQ(choice->remap, *step.remap);
        onDisplay = encodeTypedKeys(choice->typed);
        EXPECT_EQ(decodeTypedKeys(onDisplay), choice->typed);
    }
}

TEST(KeycodeChoice, TheRecordIsReadInEitherFormat) {
    struct Case {
        std::string what;
        std::vector<std::uint32_t> values;
        TypedKeys typed;
    };
    // The marker that opens the second format is taken from an encoded empty record, so the cases
    // follow the encoder if its value changes.
    const std::uint32_t kSecondFormat = encodeTypedKeys({})[0];
    // The first format is plain pairs of keycode and keysym, and a keycode without its keysym is
    // dropped. The second has the marker, the last text's number, then triples of keycode, keysym
    // and text number. A text number of 9 with a last text of 5 is lowered to 5, which keeps that
    // keycode barred for the next text. Keycode 300 must be refused before it is narrowed to 8
    // bits, where it would turn into 44.
    const std::vector<Case> cases{
        {"no record", {}, {}},
        {"the first format: its keycodes are all the last text's",
         {19, 'a', 20, 'b'},
         record(1, {{19, {'a', 1}}, {20, {'b', 1}}})},
        {"the first format, a value short", {19, 'a', 20}, record(1, {{19, {'a', 1}}})},
        {"the second format", {kSecondFormat, 5, 19, 'a', 4, 20, 'b', 5}, record(5, {{19, {'a', 4}}, {20, {'b', 5}}})},
        {"a text numbered past the last counts as the last",
         {kSecondFormat, 5, 19, 'a', 9},
         record(5, {{19, {'a', 5}}})},
        {"keycodes X cannot have are left out",
         {kSecondFormat, 2, 300, 'a', 2, 20, 'b', 1},
         record(2, {{20, {'b', 1}}})},
        {"a format not known holds nothing", {0x7fffffff, 19, 'a'}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeTypedKeys(c.values), c.typed);
    }
}

}  // namespace
}  // namespace quillon::platform
