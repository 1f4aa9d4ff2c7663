#include "base/Json.h"
#include "hotkeys/ShortcutConfiguration.h"

#include <limits>
#include <vector>

namespace quillon {

namespace {

constexpr KeyCode kRightCommand = 54;

ShortcutDescriptor keys(KeyCode primary, std::vector<KeyCode> modifiers) {
    ShortcutDescriptor d;
    d.primaryKeyCode = primary;
    d.modifierKeyCodes = std::move(modifiers);
    return d.normalized();
}

std::set<std::string> signaturesOf(const std::vector<ShortcutDescriptor>& descriptors) {
    std::set<std::string> out;
    for (const auto& d : descriptors) out.insert(d.bindingSignature());
    return out;
}

// A hand-edited file may carry the largest revision; saturate rather than overflow.
std::int64_t raised(std::int64_t revision) {
    return revision == std::numeric_limits<std::int64_t>::max() ? revision : revision + 1;
}

}  // namespace

std::string errorDescription(ShortcutValidationIssue issue) {
    switch (issue) {
        case ShortcutValidationIssue::unsupportedKey: return "系统无法识别这个按键，请重新录入。";
        case ShortcutValidationIssue::bareCharacter: return "不能单独使用字母、数字、符号或空格，请搭配修饰键。";
        case ShortcutValidationIssue::duplicateBinding: return "听写和快问快答不能使用相同的快捷键。";
        case ShortcutValidationIssue::systemReserved: return "这个组合已被系统保留，请换一个快捷键。";
        case ShortcutValidationIssue::quillonReserved: return "这个组合已被 Quillon 使用，请换一个快捷键。";
    }
    return {};
}

const std::set<std::string>& systemReservedShortcutSignatures() {
    static const std::set<std::string> signatures = signaturesOf({
        keys(49, {55}),      // Left Super + Space
        keys(49, {54}),      // Right Super + Space
        keys(49, {59}),      // Left Control + Space
        keys(49, {62}),      // Right Control + Space
        keys(48, {55}),      // Left Super + Tab
        keys(48, {54}),      // Right Super + Tab
        keys(53, {55, 58}),  // Left Super + Left Alt + Esc
        keys(53, {54, 61}),  // Right Super + Right Alt + Esc
        keys(12, {55, 59}),  // Left Super + Left Control + Q
        keys(12, {54, 62}),  // Right Super + Right Control + Q
        // What the Linux desktop keeps (Super stands for Command, Alt for Option).
        keys(48, {58}),       // Left Alt + Tab
        keys(48, {61}),       // Right Alt + Tab
        keys(48, {56, 58}),   // Left Alt + Left Shift + Tab
        keys(48, {60, 61}),   // Right Alt + Right Shift + Tab
        keys(118, {58}),      // Left Alt + F4
        keys(118, {61}),      // Right Alt + F4
        keys(117, {58, 59}),  // Left Ctrl + Left Alt + Delete
        keys(117, {61, 62}),  // Right Ctrl + Right Alt + Delete
        keys(51, {58, 59}),   // Left Ctrl + Left Alt + Backspace
        keys(51, {61, 62}),   // Right Ctrl + Right Alt + Backspace
    });
    return signatures;
}

const std::set<std::string>& quillonReservedShortcutSignatures() {
    // Command-Q, and Ctrl+Q as on Linux, quit the application.
    static const std::set<std::string> signatures =
        signaturesOf({keys(12, {55}), keys(12, {54}), keys(12, {59}), keys(12, {62})});
    return signatures;
}

ShortcutConfiguration ShortcutConfiguration::defaultConfiguration() {
    ShortcutConfiguration c;
    c.schemaVersion = kSchemaVersion;
    c.revision = 1;
    c.dictation = ShortcutDescriptor::defaultDictation(ShortcutOrigin::default_);
    c.quickAnswer = ShortcutDescriptor::defaultQuickAnswer(ShortcutOrigin::default_);
    c.needsReconfiguration = false;
    return c;
}

const ShortcutDescriptor& ShortcutConfiguration::descriptor(ShortcutAction action) const {
    return action == ShortcutAction::dictation ? dictation : quickAnswer;
}

ShortcutConfiguration ShortcutConfiguration::replacing(const ShortcutDescriptor& d, ShortcutAction action) const {
    ShortcutConfiguration c = *this;
    c.revision = raised(revision);
    c.needsReconfiguration = false;
    (action == ShortcutAction::dictation ? c.dictation : c.quickAnswer) = d.normalized(ShortcutOrigin::user);
    return c;
}

ShortcutConfiguration ShortcutConfiguration::upgradingQuickAnswerDefault() const {
    if (quickAnswer.origin != ShortcutOrigin::default_ ||
        quickAnswer.bindingSignature() !=
            ShortcutDescriptor::modifierTap(kRightCommand, ShortcutOrigin::default_).bindingSignature())
        return *this;
    ShortcutConfiguration c = *this;
    c.quickAnswer = ShortcutDescriptor::defaultQuickAnswer(ShortcutOrigin::default_);
    c.revision = raised(revision);
    return c;
}

std::optional<ShortcutValidationIssue> ShortcutConfiguration::validationIssue(
    const ShortcutDescriptor& descriptor, const std::optional<ShortcutDescriptor>& other) {
    const ShortcutDescriptor d = descriptor.normalized();
    if (!ShortcutDescriptor::isSupportedKeyCode(d.primaryKeyCode)) return ShortcutValidationIssue::unsupportedKey;
    const std::string signature = d.bindingSignature();
    if (other && other->normalized().bindingSignature() == signature) return ShortcutValidationIssue::duplicateBinding;
    if (ShortcutDescriptor::isModifierKeyCode(d.primaryKeyCode)) {
        // A modifier may only be used as a tap of its own.
        if (!d.modifierKeyCodes.empty()) return ShortcutValidationIssue::unsupportedKey;
    } else if (!ShortcutDescriptor::isFunctionKeyCode(d.primaryKeyCode) && d.modifierKeyCodes.empty()) {
        return ShortcutValidationIssue::bareCharacter;
    }
    if (systemReservedShortcutSignatures().contains(signature)) return ShortcutValidationIssue::systemReserved;
    if (quillonReservedShortcutSignatures().contains(signature)) return ShortcutValidationIssue::quillonReserved;
    return std::nullopt;
}

std::optional<ShortcutValidationIssue> ShortcutConfiguration::firstValidationIssue() const {
    if (auto issue = validationIssue(dictation, quickAnswer)) return issue;
    return validationIssue(quickAnswer, dictation);
}

Json ShortcutConfiguration::toJson() const {
    Json j = Json::object();
    j["schemaVersion"] = schemaVersion;
    j["revision"] = revision;
    j["dictation"] = dictation.toJson();
    j["quickAnswer"] = quickAnswer.toJson();
    j["needsReconfiguration"] = needsReconfiguration;
    return j;
}

ShortcutConfiguration ShortcutConfiguration::fromJson(const Json& j) {
    json::requireObject(j, "shortcut configuration");
    ShortcutConfiguration c;
    c.schemaVersion = json::requireInt64(j, "schemaVersion");
    c.revision = json::requireInt64(j, "revision");
    c.dictation = ShortcutDescriptor::fromJson(json::requireField(j, "dictation"));
    c.quickAnswer = ShortcutDescriptor::fromJson(json::requireField(j, "quickAnswer"));
    c.needsReconfiguration = json::requireBool(j, "needsReconfiguration");
    return c;
}

}  // namespace quillon
