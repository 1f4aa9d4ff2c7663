/*
 * Builds shortcut bindings and turns them into labels, comparison signatures, hashes and JSON.
 * Fixed tables keyed by key code supply the names and symbols, and small name tables carry the
 * enums to and from their stored words. A binding read by fromJson keeps its modifier order and
 * label as stored; normalized() sorts and dedupes the modifiers and rebuilds the label. Signatures
 * drop neither duplicates nor unknown codes, so bindings should be normalized before their
 * signatures are compared. The tables are function-local statics, built on first use and handed
 * out by const reference.
 */
#include "base/Json.h"
#include "hotkeys/ShortcutDescriptor.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace quillon {

namespace {

// Both rawValue and shortcutActionFromRaw read this table, so the two directions agree. An action
// without an entry here could not be found from its name.
const std::vector<std::pair<std::string_view, ShortcutAction>>& actionTable() {
    static const std::vector<std::pair<std::string_view, ShortcutAction>> t{
        {"dictation", ShortcutAction::dictation}, {"quickAnswer", ShortcutAction::quickAnswer}};
    return t;
}

const std::vector<std::pair<std::string_view, ShortcutTrigger>>& triggerTable() {
    static const std::vector<std::pair<std::string_view, ShortcutTrigger>> t{{"tapToggle", ShortcutTrigger::tapToggle}};
    return t;
}

// These words are written into stored bindings by toJson and looked up again by fromJson, so
// changing one makes bindings saved with the old word fail to decode.
const std::vector<std::pair<std::string_view, ShortcutOrigin>>& originTable() {
    static const std::vector<std::pair<std::string_view, ShortcutOrigin>> t{
        {"default", ShortcutOrigin::default_}, {"user", ShortcutOrigin::user}, {"migrated", ShortcutOrigin::migrated}};
    return t;
}

constexpr KeyCode kRightOption = 61;
constexpr KeyCode kRightControl = 62;

KeyCode decodeKeyCode(const Json& v, std::string_view what) {
    // Strict: a code outside 0...65535 or with a fraction fails the document rather than
    // wrapping into some other key.
    return static_cast<KeyCode>(json::asIntInRange(v, 0, 65535, what));
}

// The sort must come first, because std::unique drops only neighbouring duplicates: {58, 55, 58}
// becomes {55, 58, 58}, then {55, 58}.
std::vector<KeyCode> distinctAscending(std::vector<KeyCode> codes) {
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

}  // namespace

std::string_view rawValue(ShortcutAction action) {
    return json::enumName(action, actionTable());
}

// The match is exact and case-sensitive; an unknown name gives nullopt, not a default action.
std::optional<ShortcutAction> shortcutActionFromRaw(std::string_view raw) {
    for (const auto& [name, value] : actionTable())
        if (name == raw) return value;
    return std::nullopt;
}

// Assumes exactly two actions: whatever is not dictation maps to dictation, so a third action
// would need a new rule here.
ShortcutAction otherAction(ShortcutAction action) {
    return action == ShortcutAction::dictation ? ShortcutAction::quickAnswer : ShortcutAction::dictation;
}

std::string_view rawValue(ShortcutTrigger trigger) {
    return json::enumName(trigger, triggerTable());
}
std::string_view rawValue(ShortcutOrigin origin) {
    return json::enumName(origin, originTable());
}

const std::set<KeyCode>& shortcutModifierKeyCodes() {
    static const std::set<KeyCode> codes{55, 54, 56, 60, 58, 61, 59, 62};
    return codes;
}

const std::map<KeyCode, std::string>& shortcutFunctionKeyNames() {
    static const std::map<KeyCode, std::string> names{
        {122, "F1"},  {120, "F2"},  {99, "F3"},   {118, "F4"},  {96, "F5"},   {97, "F6"},   {98, "F7"},
        {100, "F8"},  {101, "F9"},  {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"}, {107, "F14"},
        {113, "F15"}, {106, "F16"}, {64, "F17"},  {79, "F18"},  {80, "F19"},  {90, "F20"}};
    return names;
}

// Derived from the name table, so a function key added there is recognised here too and the two
// cannot drift apart.
const std::set<KeyCode>& shortcutFunctionKeyCodes() {
    static const std::set<KeyCode> codes = [] {
        std::set<KeyCode> s;
        for (const auto& [code, name] : shortcutFunctionKeyNames()) s.insert(code);
        return s;
    }();
    return codes;
}

// Fn (63) and Caps Lock (57) have names here but are missing from the modifier set, so
// isModifierKeyCode is false for them and the recognizer handles them as ordinary keys.
const std::map<KeyCode, std::string>& shortcutKeyNames() {
    // clang-format off
    static const std::map<KeyCode, std::string> names{
        // modifiers and special keys
        {54, "Right Super"}, {55, "Left Super"}, {56, "Left Shift"}, {60, "Right Shift"},
        {58, "Left Alt"}, {61, "Right Alt"}, {59, "Left Control"}, {62, "Right Control"},
        {63, "Fn / 地球键"}, {57, "Caps Lock"}, {53, "Esc"}, {49, "Space"},
        // letters
        {0, "A"}, {1, "S"}, {2, "D"}, {3, "F"}, {4, "H"}, {5, "G"}, {6, "Z"}, {7, "X"}, {8, "C"}, {9, "V"},
        {11, "B"}, {12, "Q"}, {13, "W"}, {14, "E"}, {15, "R"}, {16, "Y"}, {17, "T"}, {31, "O"}, {32, "U"},
        {34, "I"}, {35, "P"}, {37, "L"}, {38, "J"}, {40, "K"}, {45, "N"}, {46, "M"},
        // digits
        {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}, {23, "5"}, {22, "6"}, {26, "7"}, {28, "8"}, {25, "9"},
        {29, "0"},
        // punctuation
        {24, "="}, {27, "-"}, {30, "]"}, {33, "["}, {39, "'"}, {41, ";"}, {42, "\\"}, {43, ","}, {44, "/"},
        {47, "."}, {50, "`"}};
    // clang-format on
    return names;
}

const std::map<KeyCode, std::string>& shortcutModifierSymbols() {
    static const std::map<KeyCode, std::string> symbols{{59, "⌃"}, {62, "⌃"}, {58, "⌥"}, {61, "⌥"},
                                                        {56, "⇧"}, {60, "⇧"}, {55, "⌘"}, {54, "⌘"}};
    return symbols;
}

// No code is in both tables, so the lookup order does not affect the result. A code in neither
// still gets a label: 36 gives "Key 36".
std::string ShortcutDescriptor::keyName(KeyCode code) {
    const auto& functionNames = shortcutFunctionKeyNames();
    if (auto it = functionNames.find(code); it != functionNames.end()) return it->second;
    const auto& names = shortcutKeyNames();
    if (auto it = names.find(code); it != names.end()) return it->second;
    return "Key " + std::to_string(code);
}

// Modifiers {58, 55} with key 40 sort to 55, 58 and give "⌘⌥ K". Duplicates would repeat their
// symbol, which is why normalized() removes them before calling this. Left and right count
// separately, so 54 with 55 gives "⌘⌘".
std::string ShortcutDescriptor::displayLabelFor(KeyCode primary, const std::vector<KeyCode>& modifiers) {
    if (modifiers.empty()) return keyName(primary);
    // Ascending code order, not the customary Control-Option-Shift-Command order: stored
    // labels were made this way and the set-up view compares against them.
    std::vector<KeyCode> sorted = modifiers;
    std::sort(sorted.begin(), sorted.end());
    std::string label;
    const auto& symbols = shortcutModifierSymbols();
    for (KeyCode code : sorted)
        if (auto it = symbols.find(code); it != symbols.end()) label += it->second;
    return label + " " + keyName(primary);
}

std::string ShortcutDescriptor::shownLabelFor(KeyCode primary, const std::vector<KeyCode>& modifiers) {
    // Left and right keys of one modifier share its name; the order is the one desktop
    // shortcut editors use, whatever order the codes were stored in.
    static constexpr std::array<std::pair<std::array<KeyCode, 2>, std::string_view>, 4> kNames{{
        {{59, 62}, "Ctrl"},
        {{58, 61}, "Alt"},
        {{56, 60}, "Shift"},
        {{55, 54}, "Super"},
    }};
    // Walking the names rather than the held codes fixes the order and merges both sides: {55, 56,
    // 54} with key 40 gives "Shift+Super+K".
    std::string label;
    for (const auto& [codes, name] : kNames) {
        const bool held = std::any_of(codes.begin(), codes.end(), [&](KeyCode code) {
            return std::find(modifiers.begin(), modifiers.end(), code) != modifiers.end();
        });
        if (held) label.append(name).append("+");
    }
    return label + keyName(primary);
}

bool ShortcutDescriptor::isModifierKeyCode(KeyCode code) {
    return shortcutModifierKeyCodes().contains(code);
}
bool ShortcutDescriptor::isFunctionKeyCode(KeyCode code) {
    return shortcutFunctionKeyCodes().contains(code);
}
bool ShortcutDescriptor::isSupportedKeyCode(KeyCode code) {
    return code < 128 || isFunctionKeyCode(code);
}

// Sorting a copy makes the signature independent of stored order. Only the key codes go in, so
// bindings that differ in origin, label or layout still match, while left and right keys of one
// modifier do not.
std::string ShortcutDescriptor::bindingSignature() const {
    std::vector<KeyCode> sorted = modifierKeyCodes;
    std::sort(sorted.begin(), sorted.end());
    std::string joined;
    for (KeyCode code : sorted) {
        if (!joined.empty()) joined += "+";
        joined += std::to_string(code);
    }
    if (joined.empty()) return std::to_string(primaryKeyCode);
    return joined + ":" + std::to_string(primaryKeyCode);
}

// Works on a copy and leaves the original alone. The modifiers are cleaned before the label is
// built from them, otherwise a duplicate would show up in the label. Without a new origin the old
// one stays, and the trigger and layout ID are carried over.
ShortcutDescriptor ShortcutDescriptor::normalized(std::optional<ShortcutOrigin> newOrigin) const {
    ShortcutDescriptor d = *this;
    d.modifierKeyCodes = distinctAscending(modifierKeyCodes);
    d.displayLabel = displayLabelFor(d.primaryKeyCode, d.modifierKeyCodes);
    if (newOrigin) d.origin = *newOrigin;
    return d;
}

// The modifier becomes the primary key and the modifier list stays empty, so a tap of 61 has the
// signature "61" and the label "Right Alt".
ShortcutDescriptor ShortcutDescriptor::modifierTap(KeyCode code, ShortcutOrigin origin) {
    ShortcutDescriptor d;
    d.primaryKeyCode = code;
    d.trigger = ShortcutTrigger::tapToggle;
    d.origin = origin;
    d.displayLabel = keyName(code);
    return d;
}

ShortcutDescriptor ShortcutDescriptor::defaultDictation(ShortcutOrigin origin) {
    return modifierTap(kRightOption, origin);
}

ShortcutDescriptor ShortcutDescriptor::defaultQuickAnswer(ShortcutOrigin origin) {
    return modifierTap(kRightControl, origin);
}

std::optional<ShortcutDescriptor> ShortcutDescriptor::legacyModifierTap(std::string_view name) {
    static const std::vector<std::pair<std::string_view, KeyCode>> legacyNames{
        {"rightOption", 61},  {"leftOption", 58},  {"rightCommand", 54}, {"leftCommand", 55},
        {"rightControl", 62}, {"leftControl", 59}, {"rightShift", 60},   {"leftShift", 56}};
    for (const auto& [legacy, code] : legacyNames)
        if (legacy == name) return modifierTap(code, ShortcutOrigin::migrated);
    return std::nullopt;
}

// The modifier array is written even when empty, because fromJson requires the field.
Json ShortcutDescriptor::toJson() const {
    Json modifiers = Json::array();
    for (KeyCode code : modifierKeyCodes) modifiers.push_back(code);
    Json j = Json::object();
    j["primaryKeyCode"] = primaryKeyCode;
    j["modifierKeyCodes"] = std::move(modifiers);
    j["trigger"] = std::string(rawValue(trigger));
    j["origin"] = std::string(rawValue(origin));
    j["displayLabel"] = displayLabel;
    // Left out when unset, so that it reads back as unset.
    if (keyboardLayoutID) j["keyboardLayoutID"] = *keyboardLayoutID;
    return j;
}

// Codes, order and label are taken as stored, with no normalizing, so writing a binding and
// reading it back gives an equal one.
ShortcutDescriptor ShortcutDescriptor::fromJson(const Json& j) {
    json::requireObject(j, "shortcut");
    ShortcutDescriptor d;
    d.primaryKeyCode = decodeKeyCode(json::requireField(j, "primaryKeyCode"), "primaryKeyCode");
    for (const Json& code : json::requireArray(json::requireField(j, "modifierKeyCodes"), "modifierKeyCodes"))
        d.modifierKeyCodes.push_back(decodeKeyCode(code, "modifierKeyCodes"));
    d.trigger = json::asEnum(json::requireField(j, "trigger"), triggerTable(), "trigger");
    d.origin = json::asEnum(json::requireField(j, "origin"), originTable(), "origin");
    d.displayLabel = json::requireString(j, "displayLabel");
    d.keyboardLayoutID = json::optionalString(j, "keyboardLayoutID");
    return d;
}

}  // namespace quillon

// Covers the same six fields as operator==, so equal bindings hash alike. A field added to the
// comparison may be left out here, but a field hashed here must also be compared.
std::size_t std::hash<quillon::ShortcutDescriptor>::operator()(const quillon::ShortcutDescriptor& d) const noexcept {
    std::size_t h = std::hash<std::uint16_t>{}(d.primaryKeyCode);
    // Each step also depends on the hash so far, so the order of the modifiers affects the result,
    // just as it does in operator==.
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(d.modifierKeyCodes.size());
    for (auto code : d.modifierKeyCodes) mix(std::hash<std::uint16_t>{}(code));
    mix(static_cast<std::size_t>(d.trigger));
    mix(static_cast<std::size_t>(d.origin));
    mix(std::hash<std::string>{}(d.displayLabel));
    // The + 1 keeps a layout ID whose hash is 0 apart from a missing one, which mixes in 0.
    mix(d.keyboardLayoutID ? std::hash<std::string>{}(*d.keyboardLayoutID) + 1 : 0);
    return h;
}
