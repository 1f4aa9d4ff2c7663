#pragma once
// The accessibility service: which element of another application has the keyboard focus,
// what it holds, and changing its selected text. Attribute names follow the program's own
// vocabulary ("AXTextArea", "AXSecureTextField", ...); each implementation maps its
// toolkit's roles onto them. Offsets and lengths are UTF-16 code units everywhere.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Clock.h"

namespace quillon::platform {

// One element of another application. Identity is the service address (bus name + object
// path); `handle` only keeps the implementation's own reference alive and takes no part in
// equality.
struct AccessibleElement {
    std::string bus;
    std::string path;
    std::shared_ptr<void> handle;

    friend bool operator==(const AccessibleElement& a, const AccessibleElement& b) {
        return a.bus == b.bus && a.path == b.path;
    }
};

// A selection or caret: location and length in UTF-16 code units.
struct TextRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// Result codes of the reads that report why they failed (logged as numbers).
enum class AccessibilityStatus : int {
    success = 0,
    failure = 1,         // the service answered with an error
    noValue = 2,         // nothing has the focus / the attribute is empty
    invalidElement = 3,  // the element is gone
    cannotComplete = 4,  // no answer in time, or no service
    notTrusted = 5,      // the accessibility service is switched off
    // A menu of the application holds the focus for now: a lone Alt (the tap of a dictation
    // shortcut among them) opens the menu bar of Firefox and Qt applications, F10 that of GTK ones. The field
    // the menu took the focus from gets it back when the menu closes.
    menuHasFocus = 6,
};

struct ElementRead {
    AccessibilityStatus status = AccessibilityStatus::failure;
    // Present when status is success; with menuHasFocus, the field the menu took the focus
    // from, when there is one.
    std::optional<AccessibleElement> element;
    // With menuHasFocus: the process whose menu holds the focus; nothing when it cannot be told.
    std::optional<std::int32_t> menuOwner{};
};

// When a read that asks an application several things stops asking, on Clock::shared(). A read
// makes its first call whatever the time; once the deadline has passed it starts no other, the
// call under way being the last, and answers cannotComplete. Nothing: no limit but the calls' own.
using Deadline = std::optional<MonoTime>;

// Whether `deadline` has passed.
inline bool hasPassed(const Deadline& deadline) {
    return deadline && Clock::shared().now() >= *deadline;
}

struct RangeRead {
    AccessibilityStatus status = AccessibilityStatus::failure;
    std::optional<TextRange> range;  // present when status is success
};

// What one look at an application's focused field found.
struct FieldLook {
    // The application's focused element, as focusedElementOfApplication reads it.
    ElementRead focus;
    // The whole text of that element when it is the one looked for; nothing otherwise, or unreadable.
    std::optional<std::string> value;
};

class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether assistive technologies may read and change other applications' fields now;
    // false when the service cannot be asked. Usable on its own (no focus tracking needed).
    virtual bool isTrusted() = 0;
    // Asks the desktop to switch assistive technologies on; does nothing when the service
    // cannot be reached. Applications started before that join only when restarted.
    virtual void requestTrust() = 0;

    // The focused element inside the application of `pid`; an error code when none can be read:
    // cannotComplete when the application answered none of the questions in time (what its
    // earlier focus events told is no answer now, nor a read cut off by `deadline`),
    // menuHasFocus while one of its menus holds the focus.
    virtual ElementRead focusedElementOfApplication(std::int32_t pid, Deadline deadline = std::nullopt) = 0;
    // The focused element of the whole desktop, whatever application holds it; menuHasFocus
    // while a menu holds it; cannotComplete when its application did not answer before `deadline`.
    virtual ElementRead focusedElementSystemWide(Deadline deadline = std::nullopt) = 0;
    // The process that owns the element; nothing when the element cannot be read.
    virtual std::optional<std::int32_t> processId(const AccessibleElement& element) = 0;

    // The element's role ("AXTextField", "AXTextArea", "AXWebArea", ..., "terminal" for a terminal's
    // screen, other toolkit roles by their own names); nothing when unreadable.
    virtual std::optional<std::string> role(const AccessibleElement& element) = 0;
    // The element's subrole ("AXSecureTextField" for password fields); nothing when it has none.
    virtual std::optional<std::string> subrole(const AccessibleElement& element) = 0;
    // The element's whole text value; nothing when it has no readable text.
    virtual std::optional<std::string> value(const AccessibleElement& element) = 0;
    // The selected text (empty when the selection is a caret); nothing when unreadable.
    virtual std::optional<std::string> selectedText(const AccessibleElement& element) = 0;
    // The selection, or the caret as an empty range; an error code when it cannot be read:
    // cannotComplete when the application did not answer in time (or before `deadline`),
    // noValue when it has no caret.
    [[nodiscard]] virtual RangeRead readSelectedRange(const AccessibleElement& element,
                                                      Deadline deadline = std::nullopt) = 0;
    // The same without the reason; nothing when unreadable.
    [[nodiscard]] std::optional<TextRange> selectedRange(const AccessibleElement& element) {
        return readSelectedRange(element).range;
    }
    // The element's parent; nothing at the top or when unreadable.
    virtual std::optional<AccessibleElement> parent(const AccessibleElement& element) = 0;

    // Whether the element's text can be replaced; nothing when the question cannot be answered.
    virtual std::optional<bool> isSelectedTextSettable(const AccessibleElement& element) = 0;
    // Replaces `range` (UTF-16 units, as selectedRange reports it; empty: inserts there) with
    // `text`; false when the element refused or the range is not in its text.
    virtual bool replaceText(const AccessibleElement& element, TextRange range, const std::string& text) = 0;

    // Looks at the focused element of `pid` and, when it is `field`, at its text, without the
    // caller waiting: `done` runs later on the main queue with what was found (cannotComplete
    // without the service, or when the application did not answer in time), and not at all once
    // no main queue is installed. This default reads at once and answers through the main queue;
    // an implementation whose reads wait on the application reads elsewhere.
    virtual void lookAtFocusedField(std::int32_t pid, const AccessibleElement& field,
                                    std::function<void(FieldLook)> done);
};

// The process-wide Accessibility: installed once at start-up. Aborts when none was installed.
Accessibility& accessibility();
void setAccessibility(std::shared_ptr<Accessibility> instance);
bool hasAccessibility();

}  // namespace quillon::platform
