#pragma once
// One global-shortcut binding, the actions it can serve, the fixed key tables every label
// is made from, and the binding signature by which bindings are compared everywhere.
//
// Key codes are the macOS virtual key codes (Carbon numbering). They are the stored form of
// a binding; a platform key source translates its own codes into them.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/JsonFwd.h"

namespace quillon {

using KeyCode = std::uint16_t;

enum class ShortcutAction { dictation, quickAnswer };

inline constexpr std::array<ShortcutAction, 2> allShortcutActions{ShortcutAction::dictation,
                                                                  ShortcutAction::quickAnswer};
// "dictation" / "quickAnswer".
std::string_view rawValue(ShortcutAction action);
std::optional<ShortcutAction> shortcutActionFromRaw(std::string_view raw);
ShortcutAction otherAction(ShortcutAction action);

enum class ShortcutTrigger { tapToggle };
std::string_view rawValue(ShortcutTrigger trigger);

// `default_` is the built-in binding (stored as "default"; the trailing underscore only
// avoids the keyword).
enum class ShortcutOrigin { default_, user, migrated };
std::string_view rawValue(ShortcutOrigin origin);

// The eight modifier keys (left/right Command, Shift, Option, Control). Fn and Caps Lock are
// not modifiers here.
const std::set<KeyCode>& shortcutModifierKeyCodes();
// F1 to F20 by code.
const std::map<KeyCode, std::string>& shortcutFunctionKeyNames();
const std::set<KeyCode>& shortcutFunctionKeyCodes();
// Every other named key (modifiers, Fn, Caps Lock, Esc, Space, letters, digits, punctuation).
const std::map<KeyCode, std::string>& shortcutKeyNames();
// Label symbols of the eight modifiers; left and right share a symbol.
const std::map<KeyCode, std::string>& shortcutModifierSymbols();

struct ShortcutDescriptor {
    KeyCode primaryKeyCode = 0;             // for a modifier tap, the modifier itself
    std::vector<KeyCode> modifierKeyCodes;  // held with the primary key; empty for a tap
    ShortcutTrigger trigger = ShortcutTrigger::tapToggle;
    ShortcutOrigin origin = ShortcutOrigin::user;
    std::string displayLabel;
    std::optional<std::string> keyboardLayoutID;  // kept as read, never set by us

    // All six fields, the modifier lists element by element. Whether two bindings mean the
    // same keys is bindingSignature's question, not this one's.
    bool operator==(const ShortcutDescriptor&) const = default;

    // The function-key name, else the key name, else "Key <code>".
    static std::string keyName(KeyCode code);
    // The label of a primary key with modifiers: the modifier symbols in ascending code
    // order (unknown codes left out), a space, the key name; the key name alone without
    // modifiers.
    static std::string displayLabelFor(KeyCode primary, const std::vector<KeyCode>& modifiers);
    // What the user is shown, in the desktop's own key names: "Ctrl+Alt+K", the modifiers
    // in Ctrl, Alt, Shift, Super order (left and right alike, each once, unknown codes left
    // out), then the key name; the key name alone without modifiers. Derived from the codes
    // only, so a stored `displayLabel` of any format shows the same way.
    static std::string shownLabelFor(KeyCode primary, const std::vector<KeyCode>& modifiers);
    std::string shownLabel() const { return shownLabelFor(primaryKeyCode, modifierKeyCodes); }
    static bool isModifierKeyCode(KeyCode code);
    static bool isFunctionKeyCode(KeyCode code);
    // Below 128, or a function key.
    static bool isSupportedKeyCode(KeyCode code);

    // "55+58:53" for modifiers with a key, "61" for a key alone; duplicates are kept.
    std::string bindingSignature() const;
    // Distinct ascending modifiers, a fresh label, and `origin` when given.
    ShortcutDescriptor normalized(std::optional<ShortcutOrigin> newOrigin = std::nullopt) const;

    static ShortcutDescriptor modifierTap(KeyCode code, ShortcutOrigin origin);
    static ShortcutDescriptor defaultDictation(ShortcutOrigin origin);    // Right Alt tap
    static ShortcutDescriptor defaultQuickAnswer(ShortcutOrigin origin);  // Right Control tap
    // The modifier tap named by an older configuration file ("rightOption", ...), origin
    // `migrated`; nothing for a name outside the table (matched exactly).
    static std::optional<ShortcutDescriptor> legacyModifierTap(std::string_view name);

    Json toJson() const;
    // Strict: the five required keys with their exact types, key codes 0...65535 as integers,
    // known trigger and origin; `keyboardLayoutID` may be missing. Throws DecodeError.
    static ShortcutDescriptor fromJson(const Json& j);
};

}  // namespace quillon

template <>
struct std::hash<quillon::ShortcutDescriptor> {
    std::size_t operator()(const quillon::ShortcutDescriptor& d) const noexcept;
};
