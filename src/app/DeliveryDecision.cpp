#include "app/DeliveryDecision.h"

#include <unistd.h>

#include <memory>
#include <string>

#include "app/UserMessages.h"
#include "base/Clock.h"
#include "base/Text.h"
#include "delivery/UnreadPaste.h"
#include "platform/Accessibility.h"
#include "platform/SecureInput.h"
#include "platform/TerminalApplications.h"
#include "platform/Workspace.h"
#include "storage/AppLog.h"

namespace quillon {

namespace {

const char* boolText(bool value) {
    return value ? "true" : "false";
}

// Copies the text, telling `why` it was only copied. The notice names the paste key of the
// application the user is in: where that key pastes the primary selection (xterm, Eterm), the
// text goes there too, replacing the user's last selection as any selection would, so that the
// key pastes it and not whatever was selected before.
DeliveryMode copyOnly(const std::string& text, const DeliveryActions& actions, CopyReason reason, CopyReason* why) {
    if (why) *why = reason;
    if (!actions.copyToClipboard(text)) return DeliveryMode::failed;
    if (actions.pasteKeyInFront() != platform::PasteKey::shiftInsertPrimary) return DeliveryMode::copied;
    const bool selected = actions.copyToPrimarySelection(text);
    AppLog::write(std::string("[delivery] primary_selection_written=") + boolText(selected));
    return selected ? DeliveryMode::copied : DeliveryMode::failed;
}

// Why a check that waited out the delivery's bound refused the target: it stayed silent, or it
// answered with its own menu holding the focus, which is a focus away from the field.
CopyReason afterWaiting(const Injector::TargetWait& wait) {
    return wait.targetSilent() ? CopyReason::targetSilent : CopyReason::targetChanged;
}

// Why nothing more was tried after a check or a route refused the target: it was waited out
// (see afterWaiting), or no route could write there.
CopyReason afterRefusal(const Injector::TargetWait& wait) {
    return wait.gaveUp() ? afterWaiting(wait) : CopyReason::notWritten;
}

// Whether the routes may write to the target; why not when they may not.
std::optional<CopyReason> automaticRefused(const DeliveryRequest& request, const DeliveryActions& actions,
                                           Injector::TargetWait& wait) {
    if (request.pasteTargetChanged) return CopyReason::targetChanged;
    if (!request.accessibilityAuthorizedAtStart || !request.target) return CopyReason::notWritten;
    if (actions.secureInputActive(request.target) || !actions.accessibilityTrusted()) return CopyReason::notWritten;
    if (request.target->appPID == actions.ownPID()) return CopyReason::notWritten;
    if (actions.isTargetUnchanged(*request.target, &wait)) return std::nullopt;
    return afterWaiting(wait);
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

// A delivery on its way: its completion, its wait for the target, shared by every check and by
// the paste keys that may go out later, and the handle of a paste that waits for the target.
struct Delivery {
    DeliveryDone done;
    std::shared_ptr<Injector::TargetWait> wait = std::make_shared<Injector::TargetWait>();
    Injector::PendingDelivery pending;
};

// How a paste ended, as a mode; copy only when the keys could not go out.
DeliveryMode afterPaste(Injector::PasteOutcome paste, const std::string& text, const Injector::TargetSnapshot& target,
                        const DeliveryActions& actions, const Injector::TargetWait& wait, CopyReason* why) {
    if (paste == Injector::PasteOutcome::abandoned) {
        // Ended before the keys (a quit): nothing went out, and the user's clipboard is back.
        AppLog::write("[paste] dispatched=false abandoned=true");
        return DeliveryMode::failed;
    }
    const bool dispatched = paste != Injector::PasteOutcome::notDispatched;
    AppLog::write(std::string("[paste] dispatched=") + boolText(dispatched) +
                  " display_verified=false app_only=" + boolText(target.appLevelOnly));
    if (!dispatched) return copyOnly(text, actions, afterRefusal(wait), why);
    if (paste == Injector::PasteOutcome::unwatched) {
        // Nobody will see whether the text landed, and it now stands on the user's clipboard: the
        // keys went out, so the text may be there already, or arrive once the target gets to them.
        AppLog::write("[delivery] paste_unverified=true clipboard_holds_text=true");
        return DeliveryMode::pastedUnwatched;
    }
    return DeliveryMode::pasted;
}

// The paste keys, the field watched where it can be; copy only when they could not go out. The
// paste tells the delivery's completion itself, at once or once its wait for the target is over.
void pasteOrCopy(const std::string& text, const Injector::TargetSnapshot& target, const DeliveryActions& actions,
                 Delivery& delivery, const Injector::PasteUnseen& unseen) {
    // The completion owns the delivery's wait, which the paste reads until it has told it.
    auto pasted = [text, target, actions, wait = delivery.wait, done = delivery.done](Injector::PasteOutcome paste) {
        CopyReason why = CopyReason::notWritten;
        const DeliveryMode mode = afterPaste(paste, text, target, actions, *wait, &why);
        done(mode, why);
    };
    const auto outcome =
        actions.pasteAndVerify(text, target, delivery.wait.get(), unseen, std::move(pasted), &delivery.pending);
    // The keys now wait for the target's question to the new owner; a quit meanwhile ends the wait.
    if (outcome == Injector::PasteOutcome::waiting)
        AppLog::write("[paste] keys_wait_for_target=true limit_ms=" +
                      std::to_string(Injector::kNewOwnerAskWait.count()));
}

// Why a text must not reach a terminal, typed or pasted; nothing when it may. The text comes from
// the backend, and a shell acts on what it holds: a line end (a lone CR as much as a line feed),
// typed or pasted without brackets, runs what came before it; an escape sequence can end a
// bracketed paste or drive the terminal; Ctrl+C, Ctrl+D or a TAB act as their keys.
std::optional<CopyReason> refusedByTerminal(const std::string& text) {
    switch (Injector::terminalControls(text)) {
        case Injector::TerminalControls::none: return std::nullopt;
        case Injector::TerminalControls::lineBreaks:
            AppLog::write("[delivery] terminal_multiline=true fallback=clipboard");
            return CopyReason::multiLine;
        case Injector::TerminalControls::other: break;
    }
    AppLog::write("[delivery] terminal_control_character=true fallback=clipboard");
    return CopyReason::controlCharacter;
}

// Whether text typed into the target before is not yet shown read there. Typing queues its keys
// behind that text's; any other route (the paste keys, a write through accessibility) could
// overtake it: a window that reads nothing for a while (stopped, frozen) may fetch a paste ahead
// of the keys before it (Konsole does).
bool behindUnreadTyping(const Injector::TargetSnapshot& target, const DeliveryActions& actions) {
    if (!actions.typedTextUnread || !actions.typedTextUnread(target)) return false;
    AppLog::write("[delivery] previous_typing_unread=true clipboard_untouched=true");
    return true;
}

// Terminals get the text typed, which touches no clipboard, when one keymap holds it: typed keys
// are read with the keymap of the moment the terminal gets to them, so a text that needs the
// keys mapped twice could show the second mapping's characters. Longer text, and text that would
// remap the keys the text before was typed with, goes in with the terminal's own key for the
// clipboard. xterm and Eterm have none (their keys paste the primary selection), and a terminal
// whose key is not known gets no key at all, so there it is only copied.
std::optional<DeliveryMode> deliverToTerminal(const DeliveryRequest& request, const Injector::TargetSnapshot& target,
                                              const DeliveryActions& actions, Delivery& delivery, CopyReason* why) {
    Injector::TargetWait& wait = *delivery.wait;
    AppLog::write("[delivery] route=terminal_typing");
    if (auto mode = directOutcome(actions.typeUnicode(request.text, target, &wait))) return *mode;
    if (platform::pastesClipboard(Injector::pasteKeyOf(target)) && !wait.gaveUp()) {
        if (behindUnreadTyping(target, actions)) return DeliveryMode::heldBehindTyping;
        AppLog::write("[delivery] terminal_typing=false fallback=clipboard_paste");
        pasteOrCopy(request.text, target, actions, delivery, request.pasteUnseen);
        return std::nullopt;
    }
    AppLog::write("[delivery] terminal_typing=false fallback=clipboard");
    return copyOnly(request.text, actions, afterRefusal(wait), why);
}

// How to paste the copied text where the user is: its key, or the terminal's own way where no key is known.
std::string pasteInstruction(platform::PasteKey key) {
    const char* name = platform::pasteKeyName(key);
    if (!name) return UserMessages::kPasteAsTheTerminalDoes;
    return std::string("请按 ") + name + " 粘贴";
}

// `lead`, then that the text is copied and how to paste it.
std::string copiedNotice(const char* lead, platform::PasteKey key) {
    return std::string(lead) + "已复制，" + pasteInstruction(key) + "。";
}

// The role of the focused element of the application `pid`, which tells a terminal whose class
// names none, and a text field in a window named like a terminal; nothing when it cannot be read.
// One read, not waited for beyond its own call.
std::optional<std::string> focusedRoleOf(std::int32_t pid) {
    if (!platform::hasAccessibility() || !platform::accessibility().isTrusted()) return std::nullopt;
    const auto now = Clock::shared().now();
    const auto read = platform::accessibility().focusedElementOfApplication(pid, now);
    if (read.status != platform::AccessibilityStatus::success || !read.element) return std::nullopt;
    return Injector::stringAttribute("AXRole", *read.element);
}

// Why a text was refused for a terminal, then how to paste it once checked; nothing for another reason.
std::optional<Notice> terminalRefusalNotice(CopyReason why, platform::PasteKey key) {
    const char* lead = nullptr;
    if (why == CopyReason::multiLine) lead = UserMessages::kMultiLineForTerminal;
    if (why == CopyReason::controlCharacter) lead = UserMessages::kControlCharacterForTerminal;
    if (!lead) return std::nullopt;
    return Notice{std::string(lead) + pasteInstruction(key) + "。", 5};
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
        case DeliveryMode::heldBehindPaste: return "held_behind_paste";
        case DeliveryMode::heldBehindTyping: return "held_behind_typing";
    }
    return "failed";
}

std::optional<Notice> deliveryNotice(DeliveryMode mode, CopyReason why, platform::PasteKey key) {
    switch (mode) {
        case DeliveryMode::unconfirmed: return Notice{UserMessages::kUnconfirmed, 5};
        case DeliveryMode::copied:
            if (auto refused = terminalRefusalNotice(why, key)) return refused;
            return Notice{copiedNotice(UserMessages::kNotWrittenText, key), 5};
        case DeliveryMode::failed: return Notice{UserMessages::kWriteFailed, 4};
        case DeliveryMode::pastedUnwatched:
            return Notice{std::string(UserMessages::kPastedUnwatched) + pasteInstruction(key) + "。", 5};
        case DeliveryMode::heldBehindPaste: return Notice{UserMessages::kHeldBehindPaste, 5};
        case DeliveryMode::heldBehindTyping: return Notice{UserMessages::kHeldBehindTyping, 5};
        default: return std::nullopt;
    }
}

std::optional<Notice> rewriteNotice(DeliveryMode mode, CopyReason why, platform::PasteKey key) {
    if (mode == DeliveryMode::unconfirmed) return Notice{UserMessages::kRewriteUnconfirmed, 5};
    if (mode == DeliveryMode::heldBehindPaste) return Notice{UserMessages::kRewriteHeldBehindPaste, 5};
    if (mode == DeliveryMode::heldBehindTyping) return Notice{UserMessages::kRewriteHeldBehindTyping, 5};
    if (mode != DeliveryMode::copied) return deliveryNotice(mode, why, key);
    switch (why) {
        case CopyReason::targetChanged: return Notice{UserMessages::kFocusChangedCopied, 4};
        case CopyReason::targetSilent: return Notice{copiedNotice(UserMessages::kTargetSilentCopied, key), 4};
        case CopyReason::multiLine:
        case CopyReason::controlCharacter: return terminalRefusalNotice(why, key);
        case CopyReason::notWritten: break;
    }
    return Notice{copiedNotice(UserMessages::kNotWrittenResult, key), 4};
}

platform::PasteKey pasteKeyInFront() {
    if (!platform::hasWorkspace()) return platform::PasteKey::controlV;
    const auto front = platform::workspace().frontmostApplication();
    if (!front) return platform::PasteKey::controlV;
    const std::string identifier = front->bundleIdentifier.value_or("");
    // A process named like a terminal that holds a pseudo-terminal is one beyond doubt: its focus is
    // not read, which a stopped terminal would keep the main thread waiting on for a call's time.
    const bool plainlyTerminal = front->holdsPseudoTerminal && platform::isTerminalWindow(identifier, front->name);
    const auto role = plainlyTerminal ? std::nullopt : focusedRoleOf(front->pid);
    return platform::pasteKeyOf(identifier, front->name, role, front->holdsPseudoTerminal);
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

namespace {

// Every route but the paste, which tells `delivery.done` itself (nothing returned then).
std::optional<DeliveryMode> route(const DeliveryRequest& request, const DeliveryActions& actions, Delivery& delivery,
                                  CopyReason* why) {
    const bool unicode = actions.prefersUnicodeTyping(request.target);
    AppLog::write(std::string("[delivery] web_editor_unicode=") +
                  boolText(request.target && request.target->webEditorUnicode));
    AppLog::write(std::string("[delivery] unicode_compatibility=") + boolText(unicode) + " target_present=" +
                  boolText(request.target.has_value()) + " target_changed=" + boolText(request.pasteTargetChanged));
    // A target that has not fetched the text pasted into it before gets to that paste key later
    // and pastes what the clipboard holds then: this text neither replaces that one nor, typed,
    // goes in ahead of it.
    if (request.target && actions.previousPasteUnread && actions.previousPasteUnread(*request.target)) {
        AppLog::write("[delivery] previous_paste_unread=true clipboard_untouched=true");
        return DeliveryMode::heldBehindPaste;
    }
    // One wait for the target across every check of this delivery, from its first look to the
    // last before the keys.
    Injector::TargetWait& wait = *delivery.wait;
    if (const auto refused = automaticRefused(request, actions, wait)) {
        AppLog::write("[delivery] automatic_blocked=true fallback=clipboard");
        return copyOnly(request.text, actions, *refused, why);
    }
    Injector::TargetSnapshot target = *request.target;
    if (target.focusedElement && actions.isSecureTextField(*target.focusedElement)) {
        AppLog::write("[delivery] secure_target=true fallback=clipboard");
        return copyOnly(request.text, actions, CopyReason::notWritten, why);
    }
    if (Injector::isTerminalTarget(target)) {
        if (const auto refused = refusedByTerminal(request.text)) return copyOnly(request.text, actions, *refused, why);
        return deliverToTerminal(request, target, actions, delivery, why);
    }
    if (target.focusedElement && !target.selectedRange) {
        // A field may hide its caret while the session starts: Firefox does while its menu bar,
        // opened by a lone Alt (the shortcut's own tap among them), has the focus. The target
        // check has just found the same element focused, so its selection now is where the text
        // goes, and the routes can insert and watch.
        target.selectedRange = actions.selectedRange(*target.focusedElement);
        AppLog::write(std::string("[delivery] selection_read_late=") + boolText(target.selectedRange.has_value()));
    }
    if (!unicode && behindUnreadTyping(target, actions)) return DeliveryMode::heldBehindTyping;
    const Injector::DirectResult direct = unicode ? actions.typeUnicode(request.text, target, &wait)
                                                  : actions.insertViaAccessibility(request.text, target, &wait);
    if (auto mode = directOutcome(direct)) return *mode;
    if (unicode && behindUnreadTyping(target, actions)) return DeliveryMode::heldBehindTyping;
    AppLog::write(std::string("[delivery] route=clipboard_paste unicode_compatibility=") + boolText(unicode));
    pasteOrCopy(request.text, target, actions, delivery, request.pasteUnseen);
    return std::nullopt;
}

}  // namespace

Injector::PendingDelivery deliver(const DeliveryRequest& request, const DeliveryActions& actions, DeliveryDone done) {
    Delivery delivery;
    delivery.done = std::move(done);
    CopyReason why = CopyReason::notWritten;
    if (const auto mode = route(request, actions, delivery, &why)) delivery.done(*mode, why);
    return delivery.pending;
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
    a.pasteKeyInFront = quillon::pasteKeyInFront;
    a.copyToPrimarySelection = Injector::copyToPrimarySelection;
    a.previousPasteUnread = Injector::previousPasteUnread;
    a.typedTextUnread = Injector::typedTextUnread;
    return a;
}

}  // namespace quillon
