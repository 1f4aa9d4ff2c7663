#include "app/DeliveryDecision.h"

#include <unistd.h>

#include "app/UserMessages.h"
#include "base/Text.h"
#include "platform/Accessibility.h"
#include "platform/SecureInput.h"
#include "platform/TerminalApplications.h"
#include "storage/AppLog.h"

namespace quillon {

namespace {

const char* boolText(bool value) {
    return value ? "true" : "false";
}

DeliveryMode copyOnly(const std::string& text, const DeliveryActions& actions) {
    return actions.copyToClipboard(text) ? DeliveryMode::copied : DeliveryMode::failed;
}

bool automaticAllowed(const DeliveryRequest& request, const DeliveryActions& actions, Injector::TargetWait& wait) {
    if (!request.accessibilityAuthorizedAtStart || !request.target || request.pasteTargetChanged) return false;
    if (actions.secureInputActive(request.target) || !actions.accessibilityTrusted()) return false;
    if (request.target->appPID == actions.ownPID()) return false;
    return actions.isTargetUnchanged(*request.target, &wait);
}

// The mode of a direct route that answered; nothing when it did not try.
std::optional<DeliveryMode> directOutcome(Injector::DirectResult direct) {
    if (direct == Injector::DirectResult::submitted || direct == Injector::DirectResult::shown) {
        AppLog::write(std::string("[delivery] direct_submitted=true clipboard_untouched=true display_verified=") +
                      boolText(direct == Injector::DirectResult::shown));
        return DeliveryMode::inserted;
    }
    if (direct == Injector::DirectResult::ignored) {
        // The application said yes and the field did not change: nothing landed, so the next
        // route may write it without doubling anything.
        AppLog::write("[delivery] direct_submitted=true field_unchanged=true fallback=clipboard_paste");
        return std::nullopt;
    }
    if (direct == Injector::DirectResult::uncertain) {
        AppLog::write("[delivery] direct_uncertain=true automatic_retry=false");
        return DeliveryMode::unconfirmed;
    }
    return std::nullopt;
}

// Terminals get the text typed: a paste key the terminal does not bind would leave the text
// nowhere and the user's clipboard replaced, while typing touches no clipboard at all. Text that
// cannot be typed is only copied, for the same reason.
DeliveryMode typeIntoTerminal(const std::string& text, const Injector::TargetSnapshot& target,
                              const DeliveryActions& actions, Injector::TargetWait& wait) {
    AppLog::write("[delivery] route=terminal_typing");
    if (auto mode = directOutcome(actions.typeUnicode(text, target, &wait))) return *mode;
    AppLog::write("[delivery] terminal_typing=false fallback=clipboard");
    return copyOnly(text, actions);
}

}  // namespace

const char* deliveryModeName(DeliveryMode mode) {
    switch (mode) {
        case DeliveryMode::inserted: return "inserted";
        case DeliveryMode::pasted: return "pasted";
        case DeliveryMode::unconfirmed: return "unconfirmed";
        case DeliveryMode::copied: return "copied";
        case DeliveryMode::failed: return "failed";
        case DeliveryMode::pastedUnwatched: return "pasted_unwatched";
    }
    return "failed";
}

std::optional<std::pair<std::string, double>> deliveryNotice(DeliveryMode mode) {
    switch (mode) {
        case DeliveryMode::unconfirmed: return std::pair<std::string, double>{UserMessages::kUnconfirmed, 5};
        case DeliveryMode::copied: return std::pair<std::string, double>{UserMessages::kCopiedPressPaste, 5};
        case DeliveryMode::failed: return std::pair<std::string, double>{UserMessages::kWriteFailed, 4};
        case DeliveryMode::pastedUnwatched: return std::pair<std::string, double>{UserMessages::kPastedUnwatched, 5};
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
    // Only a password field that is seen counts. A focus nobody can read (a terminal, a window
    // that has just appeared) is ordinary input: refusing it would refuse most of the desktop.
    // With a target, the desktop's focused field counts when it is the target application's,
    // whatever element was captured: the capture may have caught a menu that the shortcut's own
    // key opened, or a focus announced late. A password field of another application is not the
    // target's and gets no text anyway.
    if (!platform::hasSecureInput()) return false;
    auto& secure = platform::secureInput();
    const auto state = target ? secure.stateOfApplication(target->appPID) : secure.state();
    return state == platform::SecureInput::State::on;
}

bool isTerminalTarget(const Injector::TargetSnapshot& target) {
    return platform::isTerminalApplication(target.bundleIdentifier.value_or(""), target.appName);
}

DeliveryMode deliver(const DeliveryRequest& request, const DeliveryActions& actions) {
    const bool unicode = actions.prefersUnicodeTyping(request.target);
    AppLog::write(std::string("[delivery] web_editor_unicode=") +
                  boolText(request.target && request.target->webEditorUnicode));
    AppLog::write(std::string("[delivery] unicode_compatibility=") + boolText(unicode) + " target_present=" +
                  boolText(request.target.has_value()) + " target_changed=" + boolText(request.pasteTargetChanged));
    // One wait for the target across every check of this delivery, from its first look to the
    // last before the keys.
    Injector::TargetWait wait;
    if (!automaticAllowed(request, actions, wait)) {
        AppLog::write("[delivery] automatic_blocked=true fallback=clipboard");
        return copyOnly(request.text, actions);
    }
    Injector::TargetSnapshot target = *request.target;
    if (target.focusedElement && actions.isSecureTextField(*target.focusedElement)) {
        AppLog::write("[delivery] secure_target=true fallback=clipboard");
        return copyOnly(request.text, actions);
    }
    if (isTerminalTarget(target)) {
        // A line feed typed or pasted into a shell runs what came before it.
        if (request.text.find('\n') != std::string::npos) {
            AppLog::write("[delivery] terminal_multiline=true fallback=clipboard");
            return copyOnly(request.text, actions);
        }
        return typeIntoTerminal(request.text, target, actions, wait);
    }
    if (target.focusedElement && !target.selectedRange) {
        // A field may hide its caret while the session starts: Firefox does while its menu bar,
        // opened by a lone Alt (the shortcut's own tap among them), has the focus. The target
        // check has just found the same element focused, so its selection now is where the text
        // goes, and the routes can insert and watch.
        target.selectedRange = actions.selectedRange(*target.focusedElement);
        AppLog::write(std::string("[delivery] selection_read_late=") + boolText(target.selectedRange.has_value()));
    }
    const Injector::DirectResult direct = unicode ? actions.typeUnicode(request.text, target, &wait)
                                                  : actions.insertViaAccessibility(request.text, target, &wait);
    if (auto mode = directOutcome(direct)) return *mode;
    AppLog::write(std::string("[delivery] route=clipboard_paste unicode_compatibility=") + boolText(unicode));
    const Injector::PasteOutcome paste = actions.pasteAndVerify(request.text, target, &wait, request.pasteUnseen);
    const bool dispatched = paste != Injector::PasteOutcome::notDispatched;
    AppLog::write(std::string("[paste] dispatched=") + boolText(dispatched) +
                  " display_verified=false app_only=" + boolText(target.appLevelOnly));
    if (!dispatched) return copyOnly(request.text, actions);
    if (paste == Injector::PasteOutcome::unwatched) {
        // Nobody will see whether the text landed, and it now stands on the user's clipboard: the
        // keys went out, so the text may be there already, or arrive once the target gets to them.
        AppLog::write("[delivery] paste_unverified=true clipboard_holds_text=true");
        return DeliveryMode::pastedUnwatched;
    }
    return DeliveryMode::pasted;
}

DeliveryActions DeliveryActions::live() {
    DeliveryActions a;
    a.accessibilityTrusted = [] { return platform::hasAccessibility() && platform::accessibility().isTrusted(); };
    // The target's own field is asked right after, by the decision itself, and any other element
    // focused now fails the target check: the desktop is asked only without a target, which
    // spares every delivery a call into the target. The session's start asks it in any case.
    a.secureInputActive = [](const std::optional<Injector::TargetSnapshot>& target) {
        return !target && secureEventInputActive(target);
    };
    a.ownPID = [] { return static_cast<std::int32_t>(::getpid()); };
    a.isTargetUnchanged = Injector::isTargetUnchanged;
    a.isSecureTextField = quillon::isSecureTextField;
    a.selectedRange = Injector::selectedRange;
    a.prefersUnicodeTyping = Injector::prefersUnicodeTyping;
    a.typeUnicode = Injector::typeUnicode;
    a.insertViaAccessibility = Injector::insertViaAccessibility;
    a.pasteAndVerify = Injector::pasteAndVerify;
    a.copyToClipboard = Injector::copyToClipboard;
    return a;
}

}  // namespace quillon
