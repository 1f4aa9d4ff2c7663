#pragma once
// The pair of bindings (dictation and quick answer), its JSON form and the validation of
// one binding against the other action's binding.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "base/JsonFwd.h"
#include "hotkeys/ShortcutDescriptor.h"

namespace quillon {

// The rules a binding can break. validationIssue checks them in a fixed order of its own:
// key support, duplicate, the shape of the binding (a bare character, or a modifier key held
// with others), the reserved lists.
enum class ShortcutValidationIssue { unsupportedKey, bareCharacter, duplicateBinding, systemReserved, quillonReserved };

// The user's message for the issue.
std::string errorDescription(ShortcutValidationIssue issue);

// Combinations the desktop keeps for itself and the ones this application uses, as binding
// signatures (left keys pair with left keys, right with right).
const std::set<std::string>& systemReservedShortcutSignatures();
const std::set<std::string>& quillonReservedShortcutSignatures();

struct ShortcutConfiguration {
    static constexpr std::int64_t kSchemaVersion = 1;

    std::int64_t schemaVersion = kSchemaVersion;
    std::int64_t revision = 1;  // raised by 1 on every accepted change
    ShortcutDescriptor dictation;
    ShortcutDescriptor quickAnswer;
    bool needsReconfiguration = false;  // the migration could not take both bindings over cleanly

    bool operator==(const ShortcutConfiguration&) const = default;

    // Schema 1, revision 1, the default taps (Right Alt, Right Control), no flag.
    static ShortcutConfiguration defaultConfiguration();

    const ShortcutDescriptor& descriptor(ShortcutAction action) const;
    // A copy with the action's binding replaced by `d` normalised as a user binding, the
    // revision raised and the reconfiguration flag cleared.
    ShortcutConfiguration replacing(const ShortcutDescriptor& d, ShortcutAction action) const;
    // An old default quick-answer tap of Right Super becomes the current default (a tap of
    // Right Control) with the revision raised; anything else is returned unchanged.
    ShortcutConfiguration upgradingQuickAnswerDefault() const;

    // The first rule `d` breaks when checked against `other` (the other action's binding),
    // or nothing when it may be used. A whole pair is acceptable when both directions pass.
    static std::optional<ShortcutValidationIssue> validationIssue(const ShortcutDescriptor& d,
                                                                  const std::optional<ShortcutDescriptor>& other);
    // Dictation against quick answer, then quick answer against dictation.
    std::optional<ShortcutValidationIssue> firstValidationIssue() const;

    Json toJson() const;
    // Strict: all five keys required with their exact types. Throws DecodeError.
    static ShortcutConfiguration fromJson(const Json& j);
};

}  // namespace quillon
