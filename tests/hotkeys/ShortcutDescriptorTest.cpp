/*
 * Checks the value type for a single key binding and the configuration that holds two of them, one
 * for dictation and one for the quick answer. Key codes are the source of truth: key names, the
 * stored label, the shown label and the binding signature are all computed from them. Most tests
 * are tables run in a loop, with the row's text or code usually printed on failure. Later tests
 * build on the earlier rules: normalising sorts the modifiers and rebuilds the label, JSON
 * decoding must reject codes that do not fit, and replacing a binding normalises it and raises the
 * revision.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/Json.h"
#include "hotkeys/ShortcutConfiguration.h"
#include "hotkeys/ShortcutDescriptor.h"

namespace quillon {
namespace {

// Keeps the modifiers exactly as given, unsorted and with duplicates, and sets a label that no key
// code produces. A test that later sees a proper label therefore knows it was recomputed rather
// than carried over.
ShortcutDescriptor keys(KeyCode primary, std::vector<KeyCode> modifiers, ShortcutOrigin origin = ShortcutOrigin::user) {
    ShortcutDescriptor d;
    d.primaryKeyCode = primary;
    d.modifierKeyCodes = std::move(modifiers);
    d.origin = origin;
    d.displayLabel = "hand-written";
    return d;
}

// A code without a table entry falls back to "Key " plus its decimal number, as in the last six
// rows. Code 200 gets such a name although it lies above the supported limit, so a name says
// nothing about whether a key can be bound.
TEST(ShortcutKeyTables, KeyNames) {
    struct Case {
        KeyCode code;
        const char* name;
    };
    const Case cases[] = {
        {61, "Right Alt"},
        {62, "Right Control"},
        {54, "Right Super"},
        {63, "Fn / 地球键"},
        {57, "Caps Lock"},
        {53, "Esc"},
        {49, "Space"},
        {0, "A"},
        {11, "B"},
        {46, "M"},
        {18, "1"},
        {23, "5"},
        {22, "6"},
        {29, "0"},
        {42, "\\"},
        {50, "`"},
        {44, "/"},
        {122, "F1"},
        {96, "F5"},
        {105, "F13"},
        {64, "F17"},
        {90, "F20"},
        {36, "Key 36"},
        {48, "Key 48"},
        {76, "Key 76"},
        {123, "Key 123"},
        {10, "Key 10"},
        {200, "Key 200"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShortcutDescriptor::keyName(c.code), c.name) << c.code;
}

TEST(ShortcutKeyTables, SizesAndClassification) {
    // Exact counts: adding or dropping a table entry has to be matched here.
    EXPECT_EQ(shortcutModifierKeyCodes().size(), 8u);
    EXPECT_EQ(shortcutFunctionKeyNames().size(), 20u);
    EXPECT_EQ(shortcutKeyNames().size(), 59u);
    EXPECT_EQ(shortcutModifierSymbols().size(), 8u);

    EXPECT_TRUE(ShortcutDescriptor::isModifierKeyCode(61));
    EXPECT_FALSE(ShortcutDescriptor::isModifierKeyCode(63));  // Fn is not a modifier here
    EXPECT_FALSE(ShortcutDescriptor::isModifierKeyCode(57));  // nor Caps Lock
    // The supported range ends at 127, while the key code type itself reaches at least 65535, so a
    // code can be stored and still be unusable.
    EXPECT_TRUE(ShortcutDescriptor::isSupportedKeyCode(127));
    EXPECT_FALSE(ShortcutDescriptor::isSupportedKeyCode(128));
    EXPECT_FALSE(ShortcutDescriptor::isSupportedKeyCode(65535));
    // A function key that has a name but falls outside the supported range could be labelled yet
    // never pass validation.
    for (const auto& [code, name] : shortcutFunctionKeyNames())
        EXPECT_TRUE(ShortcutDescriptor::isSupportedKeyCode(code));
}

// The label is the modifier symbols in ascending code order, one space, then the key name. With no
// modifiers the space is dropped too. For key 53 with {58, 55}, sorting gives 55, 58, hence "⌘⌥"
// and then " Esc".
TEST(ShortcutDescriptorLabel, Labels) {
    struct Case {
        KeyCode primary;
        std::vector<KeyCode> modifiers;
        std::string label;
    };
    // Left and right keys share a symbol: 59 and 62 both give "⌃", 55 and 54 both give "⌘". Two
    // different bindings can thus carry the same label, so labels must not be used to compare
    // bindings.
    const std::vector<Case> cases = {
        {61, {}, "Right Alt"},
        {96, {}, "F5"},
        {0, {}, "A"},
        {36, {}, "Key 36"},
        {0, {55, 56}, "⌘⇧ A"},  // ascending codes: 55 before 56
        {0, {59, 56}, "⇧⌃ A"},  // 56 sorts before 59
        {53, {58, 55}, "⌘⌥ Esc"},
        {49, {62}, "⌃ Space"},
        {0, {63, 55}, "⌘ A"},  // 63 has no symbol and is left out
        {0, {63}, " A"},       // only unknown codes: the space stays
        {36, {54, 61}, "⌘⌥ Key 36"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortcutDescriptor::displayLabelFor(c.primary, c.modifiers), c.label) << c.label;
}

// The order here is fixed as Ctrl, Alt, Shift, Super, whatever the codes, unlike the code-ordered
// symbols of the stored label. Names are joined by "+", and a modifier held on both sides appears
// once.
TEST(ShortcutDescriptorLabel, ShownLabelsUseTheDesktopKeyNames) {
    struct Case {
        KeyCode primary;
        std::vector<KeyCode> modifiers;
        std::string shown;
    };
    // For key 53 with {54, 60, 61, 62} the names come out reversed: 62 is Ctrl, 61 Alt, 60 Shift,
    // 54 Super. A modifier without a name adds neither text nor "+", so {63} with key 0 is plain
    // "A", without the leading space the stored label has.
    const std::vector<Case> cases = {
        {61, {}, "Right Alt"},  // a tap shows its key name
        {96, {}, "F5"},
        {40, {59, 58}, "Ctrl+Alt+K"},
        {40, {58, 59}, "Ctrl+Alt+K"},  // stored order does not matter
        {0, {55, 56}, "Shift+Super+A"},
        {53, {54, 60, 61, 62}, "Ctrl+Alt+Shift+Super+Esc"},  // right-hand keys, reversed
        {49, {59, 62}, "Ctrl+Space"},                         // left and right Ctrl: once
        {0, {63, 55}, "Super+A"},                             // Fn has no name here
        {0, {63}, "A"},
        {36, {56}, "Shift+Key 36"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShortcutDescriptor::shownLabelFor(c.primary, c.modifiers), c.shown) << c.shown;
        // The stored label plays no part, whatever format it has.
        ShortcutDescriptor d = keys(c.primary, c.modifiers);
        d.displayLabel = "⌃⌥ K";
        EXPECT_EQ(d.shownLabel(), c.shown) << c.shown;
    }
}

// The signature is the sorted modifier codes joined by "+", a colon, then the primary code;
// without modifiers it is the primary code alone, with no colon. Because duplicates stay in, {58,
// 55, 58} gives "55+58+58:53" and would not match "55+58:53". Normalise first when comparing
// bindings by signature.
TEST(ShortcutDescriptorSignature, Signatures) {
    struct Case {
        ShortcutDescriptor d;
        std::string signature;
    };
    const std::vector<Case> cases = {
        {ShortcutDescriptor::defaultDictation(ShortcutOrigin::default_), "61"},
        {ShortcutDescriptor::modifierTap(61, ShortcutOrigin::user), "61"},
        {keys(53, {58, 55}), "55+58:53"},
        {keys(53, {58, 55, 58}), "55+58+58:53"},  // duplicates are not removed here
        {keys(0, {}), "0"},
        {keys(12, {55}), "55:12"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.d.bindingSignature(), c.signature);

    // Origin, label and layout do not take part.
    ShortcutDescriptor recorded = keys(61, {}, ShortcutOrigin::migrated);
    recorded.keyboardLayoutID = "com.apple.keylayout.US";
    EXPECT_EQ(recorded.bindingSignature(),
              ShortcutDescriptor::defaultDictation(ShortcutOrigin::default_).bindingSignature());
    // Equality looks at more than the keys. These two have the same signature but are unequal, so
    // use signatures to ask whether two bindings clash.
    EXPECT_NE(recorded, ShortcutDescriptor::defaultDictation(ShortcutOrigin::default_));
}

// Normalising sorts the modifiers, removes duplicates and rebuilds the label from the result. The
// origin changes only when one is passed in; the primary key and the layout are left alone.
TEST(ShortcutDescriptorNormalized, NormalisesAndIsIdempotent) {
    struct Case {
        ShortcutDescriptor in;
        std::optional<ShortcutOrigin> origin;
        std::vector<KeyCode> modifiers;
        std::string label;
        ShortcutOrigin expectedOrigin;
    };
    // In the third row {62, 56, 62, 56} shrinks to {56, 62} and the passed origin replaces the
    // default one. In the last row code 63 survives although it has no symbol, which is why the
    // label starts with a space.
    const std::vector<Case> cases = {
        {keys(53, {58, 55, 58}), std::nullopt, {55, 58}, "⌘⌥ Esc", ShortcutOrigin::user},
        {keys(61, {}, ShortcutOrigin::default_), std::nullopt, {}, "Right Alt", ShortcutOrigin::default_},
        {keys(0, {62, 56, 62, 56}, ShortcutOrigin::default_),
         ShortcutOrigin::user,
         {56, 62},
         "⇧⌃ A",
         ShortcutOrigin::user},
        {keys(36, {63}), ShortcutOrigin::migrated, {63}, " Key 36", ShortcutOrigin::migrated},
    };
    for (const auto& c : cases) {
        ShortcutDescriptor in = c.in;
        in.keyboardLayoutID = "layout";
        const ShortcutDescriptor once = in.normalized(c.origin);
        EXPECT_EQ(once.primaryKeyCode, in.primaryKeyCode);
        EXPECT_EQ(once.modifierKeyCodes, c.modifiers);
        EXPECT_EQ(once.displayLabel, c.label);
        EXPECT_EQ(once.origin, c.expectedOrigin);
        EXPECT_EQ(once.keyboardLayoutID, std::optional<std::string>("layout"));
        // Compares whole descriptors, so a second pass may not change any compared field, label
        // included.
        EXPECT_EQ(once.normalized(), once) << c.label;
        EXPECT_EQ(once.normalized(ShortcutOrigin::default_).origin, ShortcutOrigin::default_);
    }
    // Six characters reach just past the second code. Had the duplicate 58 survived, the sixth
    // would be "+" instead of ":".
    EXPECT_EQ(keys(53, {58, 55, 58}).normalized().bindingSignature().substr(0, 6), "55+58:");
}

// Both defaults are taps of a lone modifier: the modifier sits in the primary key and the modifier
// list is empty. Legacy names are matched exactly, and an unknown or empty one yields no
// descriptor instead of a default.
TEST(ShortcutDescriptorFactories, DefaultsAndLegacyNames) {
    const auto dictation = ShortcutDescriptor::defaultDictation(ShortcutOrigin::default_);
    EXPECT_EQ(dictation.primaryKeyCode, 61);
    EXPECT_TRUE(dictation.modifierKeyCodes.empty());
    EXPECT_EQ(dictation.displayLabel, "Right Alt");
    EXPECT_FALSE(dictation.keyboardLayoutID.has_value());
    const auto quick = ShortcutDescriptor::defaultQuickAnswer(ShortcutOrigin::default_);
    EXPECT_EQ(quick.primaryKeyCode, 62);
    EXPECT_EQ(quick.displayLabel, "Right Control");

    // Each name fixes the side as well as the key, so leftOption is 58 and rightOption 61.
    const std::pair<const char*, KeyCode> names[] = {{"rightOption", 61}, {"leftOption", 58},   {"rightCommand", 54},
                                                     {"leftCommand", 55}, {"rightControl", 62}, {"leftControl", 59},
                                                     {"rightShift", 60},  {"leftShift", 56}};
    for (const auto& [name, code] : names) {
        auto d = ShortcutDescriptor::legacyModifierTap(name);
        // Stops the test here on an empty result, since the next line dereferences it.
        ASSERT_TRUE(d) << name;
        EXPECT_EQ(*d, ShortcutDescriptor::modifierTap(code, ShortcutOrigin::migrated));
    }
    EXPECT_FALSE(ShortcutDescriptor::legacyModifierTap("RightOption"));  // case-sensitive
    EXPECT_FALSE(ShortcutDescriptor::legacyModifierTap("fn"));
    EXPECT_FALSE(ShortcutDescriptor::legacyModifierTap(""));
}

// The raw strings are spelled like the configuration's JSON keys, and parsing them is
// case-sensitive. Applying otherAction twice leads back to the starting action.
TEST(ShortcutActionTest, RawValuesAndOther) {
    EXPECT_EQ(rawValue(ShortcutAction::dictation), "dictation");
    EXPECT_EQ(rawValue(ShortcutAction::quickAnswer), "quickAnswer");
    EXPECT_EQ(otherAction(ShortcutAction::dictation), ShortcutAction::quickAnswer);
    EXPECT_EQ(otherAction(ShortcutAction::quickAnswer), ShortcutAction::dictation);
    EXPECT_EQ(shortcutActionFromRaw("quickAnswer"), ShortcutAction::quickAnswer);
    EXPECT_FALSE(shortcutActionFromRaw("Dictation"));
}

// A descriptor object that decodes; each case below edits one key of it.
Json validDescriptorJson() {
    // Parsed afresh on each call, so one case's edit cannot leak into the next.
    return Json::parse(R"({"primaryKeyCode": 0, "modifierKeyCodes": [55, 56], "trigger": "tapToggle",
                          "origin": "user", "displayLabel": "⌘⇧ A", "keyboardLayoutID": "com.apple.keylayout.ABC"})");
}

// Decoding checks type and range, not usability: 65535 decodes although it is not a supported key
// code. The layout is the one optional key, and null counts as absent.
TEST(ShortcutDescriptorJson, DecodeTable) {
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        bool decodes;
    };
    // Numbers must be whole and within 0 to 65535 before they are narrowed. 65597 is 65536 + 61,
    // so keeping just the low 16 bits would turn it into Right Alt. 61.0 is accepted as 61, but
    // 61.7 is refused rather than cut to 61, and true is not read as 1.
    const std::vector<Case> cases = {
        {"as written", [](Json&) {}, true},
        {"no keyboardLayoutID", [](Json& j) { j.erase("keyboardLayoutID"); }, true},
        {"null keyboardLayoutID", [](Json& j) { j["keyboardLayoutID"] = nullptr; }, true},
        {"largest key code", [](Json& j) { j["primaryKeyCode"] = 65535; }, true},
        {"whole number with fraction part", [](Json& j) { j["primaryKeyCode"] = 61.0; }, true},
        {"no displayLabel", [](Json& j) { j.erase("displayLabel"); }, false},
        {"no primaryKeyCode", [](Json& j) { j.erase("primaryKeyCode"); }, false},
        {"no modifierKeyCodes", [](Json& j) { j.erase("modifierKeyCodes"); }, false},
        {"no trigger", [](Json& j) { j.erase("trigger"); }, false},
        {"no origin", [](Json& j) { j.erase("origin"); }, false},
        {"unknown origin", [](Json& j) { j["origin"] = "recorded"; }, false},
        {"unknown trigger", [](Json& j) { j["trigger"] = "hold"; }, false},
        {"key code 65536", [](Json& j) { j["primaryKeyCode"] = 65536; }, false},
        {"key code 65597", [](Json& j) { j["primaryKeyCode"] = 65597; }, false},
        {"negative key code", [](Json& j) { j["primaryKeyCode"] = -1; }, false},
        {"fractional key code", [](Json& j) { j["primaryKeyCode"] = 61.7; }, false},
        {"key code as text", [](Json& j) { j["primaryKeyCode"] = "61"; }, false},
        {"key code as bool", [](Json& j) { j["primaryKeyCode"] = true; }, false},
        {"modifier out of range",
         [](Json& j) {
             // One bad element fails the whole descriptor; 55 is not kept on its own.
             j["modifierKeyCodes"] = Json::array({55, 70000});
         },
         false},
        {"negative modifier", [](Json& j) { j["modifierKeyCodes"] = Json::array({-55}); }, false},
        {"fractional modifier", [](Json& j) { j["modifierKeyCodes"] = Json::array({55.5}); }, false},
        {"modifiers not an array", [](Json& j) { j["modifierKeyCodes"] = 55; }, false},
        {"label not text", [](Json& j) { j["displayLabel"] = 3; }, false},
        {"layout not text", [](Json& j) { j["keyboardLayoutID"] = 3; }, false},
    };
    for (const auto& c : cases) {
        Json j = validDescriptorJson();
        c.edit(j);
        bool decoded = true;
        // Only DecodeError counts as a refusal. Another exception type escapes the loop and fails
        // the test, so fromJson has to report bad input through this type.
        try {
            (void)ShortcutDescriptor::fromJson(j);
        } catch (const DecodeError&) {
            decoded = false;
        }
        EXPECT_EQ(decoded, c.decodes) << c.name;

        // The configuration holding it fails (or not) with it.
        Json config = ShortcutConfiguration::defaultConfiguration().toJson();
        // Puts the edited descriptor into an otherwise valid configuration, so any failure must
        // come from it. A broken binding is not quietly replaced by the default.
        config["quickAnswer"] = j;
        bool configDecoded = true;
        try {
            (void)ShortcutConfiguration::fromJson(config);
        } catch (const DecodeError&) {
            configDecoded = false;
        }
        EXPECT_EQ(configDecoded, c.decodes) << "configuration with " << c.name;
    }
}

// Dictation is given a layout and the quick answer has none, so the round trip covers both the
// written and the omitted form of the optional key.
TEST(ShortcutConfigurationJson, RoundTripAndRequiredKeys) {
    ShortcutConfiguration c = ShortcutConfiguration::defaultConfiguration();
    c.revision = 12;
    c.needsReconfiguration = true;
    c.dictation = keys(0, {55, 56}).normalized();
    c.dictation.keyboardLayoutID = "com.apple.keylayout.US";
    const Json j = c.toJson();
    EXPECT_FALSE(j["quickAnswer"].contains("keyboardLayoutID"));  // absent is left out
    EXPECT_EQ(j["dictation"]["origin"], "user");
    EXPECT_EQ(j["quickAnswer"]["origin"], "default");
    EXPECT_EQ(ShortcutConfiguration::fromJson(j), c);

    // Each key is removed from a fresh copy, so the throw is due to that key alone. No top-level
    // key falls back to a default.
    for (const char* key : {"schemaVersion", "revision", "dictation", "quickAnswer", "needsReconfiguration"}) {
        Json missing = j;
        missing.erase(key);
        EXPECT_THROW((void)ShortcutConfiguration::fromJson(missing), DecodeError) << key;
    }
    Json wrongType = j;
    // A number is not accepted as a boolean, not even 0 for false.
    wrongType["needsReconfiguration"] = 0;
    EXPECT_THROW((void)ShortcutConfiguration::fromJson(wrongType), DecodeError);
    Json fractionalRevision = j;
    fractionalRevision["revision"] = 1.5;
    EXPECT_THROW((void)ShortcutConfiguration::fromJson(fractionalRevision), DecodeError);
}

// Both operations return a new configuration and leave the one they are called on untouched.
TEST(ShortcutConfigurationTest, ReplacingAndUpgrade) {
    ShortcutConfiguration c = ShortcutConfiguration::defaultConfiguration();
    c.revision = 7;
    c.needsReconfiguration = true;
    // Replacing normalises the incoming binding and marks it as the user's, whatever origin it
    // had. Here {58, 55, 58} becomes {55, 58}, migrated becomes user, revision 7 becomes 8 and the
    // reconfiguration flag is cleared. The other action's binding stays as it was.
    const auto replaced = c.replacing(keys(0, {58, 55, 58}, ShortcutOrigin::migrated), ShortcutAction::quickAnswer);
    EXPECT_EQ(replaced.revision, 8);
    EXPECT_FALSE(replaced.needsReconfiguration);
    EXPECT_EQ(replaced.quickAnswer.origin, ShortcutOrigin::user);
    EXPECT_EQ(replaced.quickAnswer.modifierKeyCodes, (std::vector<KeyCode>{55, 58}));
    EXPECT_EQ(replaced.quickAnswer.displayLabel, "⌘⌥ A");
    EXPECT_EQ(replaced.dictation, c.dictation);
    EXPECT_EQ(replaced.schemaVersion, 1);

    // The old default quick answer (a tap of Right Super) becomes Right Control.
    ShortcutConfiguration old = ShortcutConfiguration::defaultConfiguration();
    old.revision = 3;
    // The upgrade needs both this key and the default origin.
    old.quickAnswer = ShortcutDescriptor::modifierTap(54, ShortcutOrigin::default_);
    const auto upgraded = old.upgradingQuickAnswerDefault();
    EXPECT_EQ(upgraded.quickAnswer, ShortcutDescriptor::defaultQuickAnswer(ShortcutOrigin::default_));
    EXPECT_EQ(upgraded.revision, 4);
    EXPECT_EQ(upgraded.dictation, old.dictation);

    // The same key with another origin counts as a choice and is kept. Comparing whole
    // configurations also shows that the revision does not move.
    for (auto origin : {ShortcutOrigin::user, ShortcutOrigin::migrated}) {
        ShortcutConfiguration chosen = old;
        chosen.quickAnswer.origin = origin;
        EXPECT_EQ(chosen.upgradingQuickAnswerDefault(), chosen);
    }
    // With the current default nothing changes, so repeating the upgrade does not raise the
    // revision again.
    EXPECT_EQ(ShortcutConfiguration::defaultConfiguration().upgradingQuickAnswerDefault(),
              ShortcutConfiguration::defaultConfiguration());
}

}  // namespace
}  // namespace quillon
