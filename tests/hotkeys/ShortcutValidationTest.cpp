/*
 * Checks which bindings a user may choose. The validator takes a candidate and, optionally, the
 * other action's binding, and returns the first rule broken or nothing. The order of the rules
 * matters because a binding can break several: unsupported code, duplicate, shape of the binding,
 * reserved by the system, reserved by the application. Duplicates and reserved combinations are
 * recognised after normalising, so the order and repetition of modifiers make no difference.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hotkeys/ShortcutConfiguration.h"

namespace quillon {
namespace {

using Issue = ShortcutValidationIssue;

// Leaves the modifiers unsorted, so the rows below also test that validation normalises them
// itself.
ShortcutDescriptor keys(KeyCode primary, std::vector<KeyCode> modifiers = {},
                        ShortcutOrigin origin = ShortcutOrigin::user) {
    ShortcutDescriptor d;
    d.primaryKeyCode = primary;
    d.modifierKeyCodes = std::move(modifiers);
    d.origin = origin;
    d.displayLabel = "as recorded";
    return d;
}

// The two default bindings, taps of 61 and 62, mostly serve as the other binding that the
// candidate must not equal.
const ShortcutDescriptor rightOption = ShortcutDescriptor::defaultDictation(ShortcutOrigin::default_);
const ShortcutDescriptor rightControl = ShortcutDescriptor::defaultQuickAnswer(ShortcutOrigin::default_);

// The code range comes first: 130 is unsupported even when it equals the other binding. The same
// issue is also reported later for a modifier used as primary key together with modifiers, but
// only after the duplicate check, so 61 with {55} on both sides is a duplicate.
TEST(ShortcutValidation, RulesInOrder) {
    struct Case {
        const char* name;
        ShortcutDescriptor d;
        // Without another binding there is nothing to duplicate, and the remaining rules still
        // apply.
        std::optional<ShortcutDescriptor> other;
        // Empty means that the binding is accepted.
        std::optional<Issue> issue;
    };
    // Reserved combinations match by exact signature. Key 53 with {58, 55, 58} normalises to
    // "55+58:53", which is reserved, while {55, 61} gives "55+61:53", which mixes sides and is
    // free. An extra modifier also frees a combination: "59:12" is taken but "56+59:12" is not.
    // Used alone, a key passes only if it is a modifier or a function key; 36 has no name and 63
    // is not classed as a modifier, so both count as bare characters.
    const std::vector<Case> cases = {
        {"Right Alt against Right Control", rightOption, rightControl, std::nullopt},
        {"Right Control against Right Alt", rightControl, rightOption, std::nullopt},
        {"Right Alt alone", rightOption, std::nullopt, std::nullopt},
        {"two Right Alt taps, other origins", rightOption, keys(61, {}, ShortcutOrigin::migrated),
         Issue::duplicateBinding},
        {"duplicate with modifiers out of order", keys(0, {56, 55}), keys(0, {55, 56, 55}), Issue::duplicateBinding},
        {"Space alone", keys(49), rightControl, Issue::bareCharacter},
        {"Esc alone", keys(53), rightControl, Issue::bareCharacter},
        {"A alone", keys(0), rightControl, Issue::bareCharacter},
        {"Return alone (no name)", keys(36), rightControl, Issue::bareCharacter},
        {"Fn alone is not a modifier", keys(63), rightControl, Issue::bareCharacter},
        {"F5 alone", keys(96), rightControl, std::nullopt},
        {"F20 alone", keys(90), rightControl, std::nullopt},
        {"Right Alt with Left Super", keys(61, {55}), rightControl, Issue::unsupportedKey},
        {"key code 130", keys(130, {55}), rightControl, Issue::unsupportedKey},
        {"key code 130 duplicating the other", keys(130, {55}), keys(130, {55}), Issue::unsupportedKey},
        {"key code 128 alone", keys(128), std::nullopt, Issue::unsupportedKey},
        {"Left Super + Space", keys(49, {55}), rightOption, Issue::systemReserved},
        {"Right Control + Space", keys(49, {62}), rightOption, Issue::systemReserved},
        {"Right Super + Tab", keys(48, {54}), rightOption, Issue::systemReserved},
        {"Left Shift + Space is free", keys(49, {56}), rightOption, std::nullopt},
        {"Left Super + Right Alt + Esc is not reserved", keys(53, {55, 61}), rightOption, std::nullopt},
        {"Left Super + Left Alt + Esc", keys(53, {55, 58}), rightOption, Issue::systemReserved},
        {"58, 55, 58 with Esc normalised first", keys(53, {58, 55, 58}), rightOption, Issue::systemReserved},
        {"Right Super + Right Alt + Esc", keys(53, {61, 54}), rightOption, Issue::systemReserved},
        {"Left Super + Left Control + Q", keys(12, {59, 55}), rightOption, Issue::systemReserved},
        {"Left Super + Q", keys(12, {55}), rightOption, Issue::quillonReserved},
        {"Right Super + Q", keys(12, {54}), rightOption, Issue::quillonReserved},
        {"Left Alt + Q is free", keys(12, {58}), rightOption, std::nullopt},
        {"duplicate that is also reserved", keys(12, {55}), keys(12, {55}), Issue::duplicateBinding},
        // A duplicate is reported before the shape of the binding is judged.
        {"bare character duplicating the other", keys(0), keys(0), Issue::duplicateBinding},
        {"modifier with modifiers duplicating the other", keys(61, {55}), keys(61, {55}), Issue::duplicateBinding},
        {"Left Super + A", keys(0, {55}), rightOption, std::nullopt},
        // What the Linux desktop keeps, left with left and right with right.
        {"Left Alt + Tab", keys(48, {58}), rightOption, Issue::systemReserved},
        {"Right Alt + Tab", keys(48, {61}), rightControl, Issue::systemReserved},
        {"Left Alt + Left Shift + Tab", keys(48, {58, 56}), rightOption, Issue::systemReserved},
        {"Right Alt + Right Shift + Tab", keys(48, {60, 61}), rightControl, Issue::systemReserved},
        {"Left Alt + Right Shift + Tab is free", keys(48, {58, 60}), rightOption, std::nullopt},
        {"Left Alt + F4", keys(118, {58}), rightOption, Issue::systemReserved},
        {"Right Alt + F4", keys(118, {61}), rightControl, Issue::systemReserved},
        {"Left Ctrl + F4 is free", keys(118, {59}), rightOption, std::nullopt},
        {"Left Ctrl + Left Alt + Delete", keys(117, {59, 58}), rightOption, Issue::systemReserved},
        {"Right Ctrl + Right Alt + Delete", keys(117, {62, 61}), rightOption, Issue::systemReserved},
        {"Left Ctrl + Right Alt + Delete is free", keys(117, {59, 61}), rightOption, std::nullopt},
        {"Left Ctrl + Left Alt + Backspace", keys(51, {58, 59}), rightOption, Issue::systemReserved},
        {"Right Ctrl + Right Alt + Backspace", keys(51, {61, 62}), rightOption, Issue::systemReserved},
        {"Left Ctrl + Q quits Quillon", keys(12, {59}), rightOption, Issue::quillonReserved},
        {"Right Ctrl + Q quits Quillon", keys(12, {62}), rightOption, Issue::quillonReserved},
        {"Left Ctrl + Left Shift + Q is free", keys(12, {59, 56}), rightOption, std::nullopt},
        {"Super + Q with Ctrl is kept by the system first", keys(12, {55, 59}), rightOption, Issue::systemReserved},
    };
    for (const auto& c : cases) EXPECT_EQ(ShortcutConfiguration::validationIssue(c.d, c.other), c.issue) << c.name;
}

TEST(ShortcutValidation, ReservedTablesAndMessages) {
    // Entries are written with modifier codes ascending, as bindingSignature produces them. One
    // written as "58+55:53" could never match. Left and right variants need entries of their own,
    // since the signature keeps the side.
    EXPECT_EQ(
        systemReservedShortcutSignatures(),
        (std::set<std::string>{"55:49",    "54:49",    "59:49",     "62:49",     "55:48",    "54:48",    "55+58:53",
                               "54+61:53", "55+59:12", "54+62:12",  "58:48",     "61:48",    "56+58:48", "60+61:48",
                               "58:118",   "61:118",   "58+59:117", "61+62:117", "58+59:51", "61+62:51"}));
    // Shares no entry with the system set. Key 12 with {55, 59} is reported as the system's
    // because "55+59:12" is listed there and not here.
    EXPECT_EQ(quillonReservedShortcutSignatures(), (std::set<std::string>{"55:12", "54:12", "59:12", "62:12"}));

    // The messages name the system, not a particular one.
    EXPECT_EQ(errorDescription(Issue::unsupportedKey), "系统无法识别这个按键，请重新录入。");
    // The texts are compared in full, so any change of wording has to be made here as well.
    EXPECT_EQ(errorDescription(Issue::bareCharacter), "不能单独使用字母、数字、符号或空格，请搭配修饰键。");
    EXPECT_EQ(errorDescription(Issue::duplicateBinding), "听写和快问快答不能使用相同的快捷键。");
    EXPECT_EQ(errorDescription(Issue::systemReserved), "这个组合已被系统保留，请换一个快捷键。");
    EXPECT_EQ(errorDescription(Issue::quillonReserved), "这个组合已被 Quillon 使用，请换一个快捷键。");

    // The defaults must pass their own validation, or a fresh configuration would start out
    // invalid.
    EXPECT_EQ(ShortcutConfiguration::defaultConfiguration().firstValidationIssue(), std::nullopt);
    ShortcutConfiguration clash = ShortcutConfiguration::defaultConfiguration();
    // Gives the quick answer the key that dictation already uses by default, so the two actions
    // clash on signature "61".
    clash.quickAnswer = rightOption;
    EXPECT_EQ(clash.firstValidationIssue(), Issue::duplicateBinding);
}

}  // namespace
}  // namespace quillon
