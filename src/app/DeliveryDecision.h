#pragma once
// Where a committed text goes: typed or inserted into the session's target, pasted, or only
// copied, decided from the session's trust and target and the injector's answers.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "delivery/Injector.h"
#include "delivery/TargetSnapshot.h"
#include "platform/TerminalApplications.h"

namespace quillon {

// `pastedUnwatched`: the paste keys went out into a field nobody can watch; the text stays on
// the clipboard and may or may not have landed. `heldBehindPaste`: the target has not fetched the
// text pasted into it before, which stays on the clipboard; this text went nowhere (history keeps it).
// `heldBehindTyping`: the target has not shown that it read the text typed into it before, and
// this one could not be typed behind it; it went nowhere, the clipboard untouched.
enum class DeliveryMode {
    inserted,
    pasted,
    unconfirmed,
    copied,
    failed,
    pastedUnwatched,
    heldBehindPaste,
    heldBehindTyping
};

// Why a delivery ended in copy only: the notice tells the user.
enum class CopyReason : std::uint8_t {
    notWritten,        // no route could write it there
    targetChanged,     // a check saw the focus leave the target's field, if only for the target's own menu
    targetSilent,      // the target left its checks unanswered past the delivery's bound
    multiLine,         // a line end into a terminal would run what came before it
    controlCharacter,  // another control character into a terminal could act as keys (ESC, Ctrl+C)
};

const char* deliveryModeName(DeliveryMode mode);
// Whether the text went in without a word to the user (inserted or pasted): no notice follows,
// and the paste key in front need not be asked.
inline bool landedUntold(DeliveryMode mode) {
    return mode == DeliveryMode::inserted || mode == DeliveryMode::pasted;
}
// A notice and how long it shows.
using Notice = std::pair<std::string, double>;
// The notice for a dictation that was not delivered directly; none for inserted/pasted. Where it
// says to paste, it names `key`, the paste key of the application the user is in.
std::optional<Notice> deliveryNotice(DeliveryMode mode, CopyReason why, platform::PasteKey key);
// The same for a rewrite of the selected text, which says why it was only copied.
std::optional<Notice> rewriteNotice(DeliveryMode mode, CopyReason why, platform::PasteKey key);
// The paste key of the application in front now, told as the delivery tells it: by its focused
// element's role, then its pseudo-terminal and its window class (the role is not read where the
// last two both say terminal); Ctrl+V when none can be told.
platform::PasteKey pasteKeyInFront();

// What the decision reads and does; `live()` goes through the injector and the ports.
struct DeliveryActions {
    std::function<bool()> accessibilityTrusted;
    // True while the desktop is in secret input (see secureEventInputActive); the target's own
    // field is the decision's next question.
    std::function<bool(const std::optional<Injector::TargetSnapshot>& target)> secureInputActive;
    std::function<std::int32_t()> ownPID;
    // The checks and the routes share the delivery's wait for its target (see Injector::TargetWait).
    std::function<bool(const Injector::TargetSnapshot&, Injector::TargetWait*)> isTargetUnchanged;
    std::function<bool(const platform::AccessibleElement&)> isSecureTextField;
    // The element's selection as it is now; nothing when unreadable.
    std::function<std::optional<platform::TextRange>(const platform::AccessibleElement&)> selectedRange;
    std::function<bool(const std::optional<Injector::TargetSnapshot>&)> prefersUnicodeTyping;
    using DirectRoute = std::function<Injector::DirectResult(const std::string&, const Injector::TargetSnapshot&,
                                                             Injector::TargetWait*)>;
    DirectRoute typeUnicode;
    DirectRoute insertViaAccessibility;
    // Tells its completion how the paste went, at once or, where it waits, later (see
    // Injector::pasteAndVerify).
    std::function<Injector::PasteOutcome(const std::string&, const Injector::TargetSnapshot&, Injector::TargetWait*,
                                         Injector::PasteUnseen, Injector::PasteDone, Injector::PendingDelivery*)>
        pasteAndVerify;
    std::function<bool(const std::string&)> copyToClipboard;
    // Where the user is now, who pastes what the notice names; and the copy for a terminal there
    // whose paste key reads the primary selection.
    std::function<platform::PasteKey()> pasteKeyInFront;
    std::function<bool(const std::string&)> copyToPrimarySelection;
    // Whether the target has not yet fetched the text of the paste sent to it before, which still
    // stands on the clipboard (see Injector::previousPasteUnread); none counts as false.
    std::function<bool(const Injector::TargetSnapshot&)> previousPasteUnread;
    // Whether the target's window has not yet shown that it read the text typed into it before
    // (see Injector::typedTextUnread); none counts as false.
    std::function<bool(const Injector::TargetSnapshot&)> typedTextUnread;

    static DeliveryActions live();
};

struct DeliveryRequest {
    std::string text;
    std::optional<Injector::TargetSnapshot> target;
    bool accessibilityAuthorizedAtStart = false;
    bool pasteTargetChanged = false;
    // Told, later and on the main thread, when a watched paste never showed the text in the
    // field. The delivery still counts as pasted.
    Injector::PasteUnseen pasteUnseen{};
};

// True when the element's "AXSubrole" reads "AXSecureTextField" (a password field).
bool isSecureTextField(const platform::AccessibleElement& element);

// True while secret input is being typed: the target's focused field is a password field, or
// the desktop is in secret input (secureEventInputActive).
bool secureInputActive(const std::optional<Injector::TargetSnapshot>& target);
// The desktop has no system-wide secure-input mode: the focused field's role answers. Only a
// password field that is seen counts: without a target, any application's; with a target, the
// target application's (beside the target's own captured field, which the caller asks itself).
bool secureEventInputActive(const std::optional<Injector::TargetSnapshot>& target);

// How a delivery ended: its mode and, when the text was only copied (or could not even be
// copied), why.
using DeliveryDone = std::function<void(DeliveryMode mode, CopyReason why)>;

// Main thread. Every step writes a "[delivery]" or "[paste]" line. `done` is told once: before
// this returns, except where the paste keys wait for the target (GNOME Terminal's question to the
// new clipboard owner); then the main queue tells it once the wait is over, and the handle
// returned can end the wait first: no key goes out, the user's clipboard comes back, and the
// delivery ends `failed`.
Injector::PendingDelivery deliver(const DeliveryRequest& request, const DeliveryActions& actions, DeliveryDone done);

}  // namespace quillon
