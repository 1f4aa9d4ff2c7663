#include "app/DeliveryDecision.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "app/UserMessages.h"
#include "base/Text.h"
#include "platform/Accessibility.h"
#include "platform/SecureInput.h"
#include "storage/AppLog.h"

namespace quillon {

namespace {

const char* boolText(bool value) {
    return value ? "true" : "false";
}

DeliveryMode copyOnly(const std::string& text, const DeliveryActions& actions) {
    return actions.copyToClipboard(text) ? DeliveryMode::copied : DeliveryMode::failed;
}

bool automaticAllowed(const DeliveryRequest& request, const DeliveryActions& actions) {
    if (!request.accessibilityAuthorizedAtStart || !request.target || request.pasteTargetChanged) return false;
    if (actions.secureInputActive(request.target) || !actions.accessibilityTrusted()) return false;
    if (request.target->appPID == actions.ownPID()) return false;
    return actions.isTargetUnchanged(*request.target);
}

}  // namespace

const char* deliveryModeName(DeliveryMode mode) {
    switch (mode) {
        case DeliveryMode::inserted: return "inserted";
        case DeliveryMode::pasted: return "pasted";
        case DeliveryMode::unconfirmed: return "unconfirmed";
        case DeliveryMode::copied: return "copied";
        case DeliveryMode::failed: return "failed";
    }
    return "failed";
}

std::optional<std::pair<std::string, double>> deliveryNotice(DeliveryMode mode) {
    switch (mode) {
        case DeliveryMode::unconfirmed: return std::pair<std::string, double>{UserMessages::kUnconfirmed, 5};
        case DeliveryMode::copied: return std::pair<std::string, double>{UserMessages::kCopiedPressPaste, 5};
        case DeliveryMode::failed: return std::pair<std::string, double>{UserMessages::kWriteFailed, 4};
        default: return std::nullopt;
    }
}

bool isSecureTextField(const platform::AccessibleElement& element) {
    return Injector::stringAttribute("AXSubrole", element) == std::optional<std::string>("AXSecureTextField");
}

bool secureInputActive(const std::optional<Injector::TargetSnapshot>& target) {
    if (target && target->focusedElement && isSecureTextField(*target->focusedElement)) return true;
    return secureEventInputActive(target);
}

bool secureEventInputActive(const std::optional<Injector::TargetSnapshot>& target) {
    if (!platform::hasSecureInput()) return false;
    switch (platform::secureInput().state()) {
        case platform::SecureInput::State::on: return true;
        case platform::SecureInput::State::off: return false;
        case platform::SecureInput::State::unknown: return target && !target->focusedElement;
    }
    return false;
}

bool isTerminalTarget(const Injector::TargetSnapshot& target) {
    static constexpr std::array<std::string_view, 16> terminals = {"xterm",
                                                                   "uxterm",
                                                                   "konsole",
                                                                   "org.kde.konsole",
                                                                   "gnome-terminal-server",
                                                                   "org.gnome.terminal",
                                                                   "org.gnome.console",
                                                                   "kgx",
                                                                   "xfce4-terminal",
                                                                   "alacritty",
                                                                   "kitty",
                                                                   "terminator",
                                                                   "tilix",
                                                                   "com.gexperts.tilix",
                                                                   "foot",
                                                                   "org.wezfurlong.wezterm"};
    const std::string id = text::lowercased(target.bundleIdentifier.value_or(""));
    if (std::find(terminals.begin(), terminals.end(), id) != terminals.end()) return true;
    return id.find("terminal") != std::string::npos ||
           text::lowercased(target.appName).find("terminal") != std::string::npos;
}

DeliveryMode deliver(const DeliveryRequest& request, const DeliveryActions& actions) {
    const bool unicode = actions.prefersUnicodeTyping(request.target);
    AppLog::write(std::string("[delivery] web_editor_unicode=") +
                  boolText(request.target && request.target->webEditorUnicode));
    AppLog::write(std::string("[delivery] unicode_compatibility=") + boolText(unicode) + " target_present=" +
                  boolText(request.target.has_value()) + " target_changed=" + boolText(request.pasteTargetChanged));
    if (!automaticAllowed(request, actions)) {
        AppLog::write("[delivery] automatic_blocked=true fallback=clipboard");
        return copyOnly(request.text, actions);
    }
    const Injector::TargetSnapshot& target = *request.target;
    if (target.focusedElement && actions.isSecureTextField(*target.focusedElement)) {
        AppLog::write("[delivery] secure_target=true fallback=clipboard");
        return copyOnly(request.text, actions);
    }
    // A line feed typed or pasted into a shell runs what came before it.
    if (request.text.find('\n') != std::string::npos && isTerminalTarget(target)) {
        AppLog::write("[delivery] terminal_multiline=true fallback=clipboard");
        return copyOnly(request.text, actions);
    }
    const Injector::DirectResult direct =
        unicode ? actions.typeUnicode(request.text, target) : actions.insertViaAccessibility(request.text, target);
    if (direct == Injector::DirectResult::submitted) {
        AppLog::write("[delivery] direct_submitted=true clipboard_untouched=true display_verified=false");
        return DeliveryMode::inserted;
    }
    if (direct == Injector::DirectResult::uncertain) {
        AppLog::write("[delivery] direct_uncertain=true automatic_retry=false");
        return DeliveryMode::unconfirmed;
    }
    AppLog::write(std::string("[delivery] route=clipboard_paste unicode_compatibility=") + boolText(unicode));
    const bool dispatched = actions.pasteAndVerify(request.text, target);
    AppLog::write(std::string("[paste] dispatched=") + boolText(dispatched) +
                  " display_verified=false app_only=" + boolText(target.appLevelOnly));
    return dispatched ? DeliveryMode::pasted : copyOnly(request.text, actions);
}

DeliveryActions DeliveryActions::live() {
    DeliveryActions a;
    a.accessibilityTrusted = [] { return platform::hasAccessibility() && platform::accessibility().isTrusted(); };
    // The target's own field is asked right after, by the decision itself: asking it here too
    // would only repeat the same read of the same element.
    a.secureInputActive = quillon::secureEventInputActive;
    a.ownPID = [] { return static_cast<std::int32_t>(::getpid()); };
    a.isTargetUnchanged = Injector::isTargetUnchanged;
    a.isSecureTextField = quillon::isSecureTextField;
    a.prefersUnicodeTyping = Injector::prefersUnicodeTyping;
    a.typeUnicode = Injector::typeUnicode;
    a.insertViaAccessibility = Injector::insertViaAccessibility;
    a.pasteAndVerify = Injector::pasteAndVerify;
    a.copyToClipboard = Injector::copyToClipboard;
    return a;
}

}  // namespace quillon
