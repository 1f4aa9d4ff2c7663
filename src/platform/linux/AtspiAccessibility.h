#pragma once
// The accessibility service of the Linux desktop: AT-SPI2. libatspi is not thread-safe, so
// it lives on a thread of its own, which runs GLib's default main context (libatspi puts
// every application's connection there): nothing else in the process may run that context,
// the Qt event loop included. Every operation is handed to that thread and waited for with a
// short time limit. The focused element of an application is the one its last
// "object:state-changed:focused" event named when the application still says that is a shown,
// focused field; while a menu opened from the keyboard has the focus, the read says so, with the
// field the menu took it from. A menu holds the focus while its own states say it is shown and
// active: one that closed with no focus event after it gave the focus back to that field.
// Otherwise its active window is searched and the element that really has the focus is chosen
// among all that say so (Qt 5 marks a field's frames and the widgets that hand their focus to it
// as focused too). Each operation is one read: once the application let a call run out its time
// limit, the read asks it nothing more (parents, roles and texts included) and has no answer,
// whatever its earlier events told. Elements are identified by bus name + object path.
// A look at a focused field is the exception: nobody waits for it, and it answers through the
// main queue.
//
// Our own tree is answered by Qt on the main thread, so a read of one of our own elements
// asked from the main thread fails at once (as if unanswered) instead of waiting on itself.
//
// Toolkits differ in their text units: Qt counts offsets in UTF-16 code units and insertion
// lengths too; GTK counts offsets in code points and insertion lengths in bytes. Offsets
// are converted to UTF-16 units here, the units of the whole program.
//
// AT-SPI roles map onto the program's vocabulary: text and entry -> "AXTextField" (or
// "AXTextArea" when multi-line), password text -> "AXTextField" with the subrole
// "AXSecureTextField", web document -> "AXWebArea", combo box -> "AXComboBox", panel,
// filler and section -> "AXGroup"; other roles keep their AT-SPI name.
#include <cstdint>
#include <functional>
#include <memory>

#include "base/Clock.h"
#include "platform/Accessibility.h"

namespace quillon::platform::linux_impl {

class AtspiAccessibility final : public Accessibility {
public:
    // Time limit of one call into another application.
    static constexpr Millis kCallTimeout{500};
    // How soon the accessibility switch is read again after its owner left a read unanswered: a
    // bus launcher held up for a few seconds while the desktop is busy (at login, beside a build)
    // answers late, and taking its silence for "off" would only copy every dictation of the session.
    static constexpr Millis kSwitchRetry{1000};

    // Starts the AT-SPI thread. Without an accessibility bus the instance is untrusted and
    // every read fails at once.
    static std::shared_ptr<AtspiAccessibility> start();
    ~AtspiAccessibility() override;

    // The desktop's accessibility switch (org.a11y.Status IsEnabled on the session bus), as its
    // owner last answered or announced it; a known answer costs no call to the bus. Until the
    // owner answers, the AT-SPI thread reads the switch every kSwitchRetry, and a check waits for
    // the read under way, at most kCallTimeout; false while no answer has come.
    bool isTrusted() override;
    // Sets org.a11y.Status.IsEnabled, which needs no authentication on the session bus.
    void requestTrust() override;
    ElementRead focusedElementOfApplication(std::int32_t pid, Deadline deadline = std::nullopt) override;
    ElementRead focusedElementSystemWide(Deadline deadline = std::nullopt) override;
    std::optional<std::int32_t> processId(const AccessibleElement& element) override;
    std::optional<std::string> role(const AccessibleElement& element) override;
    std::optional<std::string> subrole(const AccessibleElement& element) override;
    std::optional<std::string> value(const AccessibleElement& element) override;
    std::optional<std::string> selectedText(const AccessibleElement& element) override;
    RangeRead readSelectedRange(const AccessibleElement& element, Deadline deadline = std::nullopt) override;
    std::optional<AccessibleElement> parent(const AccessibleElement& element) override;
    std::optional<bool> isSelectedTextSettable(const AccessibleElement& element) override;
    bool replaceText(const AccessibleElement& element, TextRange range, const std::string& text) override;
    // Runs on the AT-SPI thread, which the caller does not wait for.
    void lookAtFocusedField(std::int32_t pid, const AccessibleElement& field,
                            std::function<void(FieldLook)> done) override;

    // The desktop's focused field: its process and whether it is a password field (nothing
    // when its role cannot be read). A menu that took the focus a moment ago is passed over for
    // the field focused before it in the same application: a lone Alt, the tap of a dictation
    // shortcut among them, opens the menu bar of Firefox and of GTK applications, while the
    // user's field stays where the text would go. Nothing when no element has the focus.
    struct FocusedField {
        std::int32_t pid = 0;
        std::optional<bool> secure;
    };
    std::optional<FocusedField> focusedField();

    // Tests only: how many operations callers have waited for on the AT-SPI thread, where a call
    // into an application that does not answer holds them up to its time limit. A look at a
    // focused field, nobody waits for, is not counted.
    std::uint64_t callerWaits() const;

    // Tests only: runs on the AT-SPI thread each time that thread lets go of an element it handed
    // out, while the release still holds the port; nothing (the default) removes it.
    static void onElementReleasedOnThread(std::function<void()> hook);

    struct Impl;

private:
    explicit AtspiAccessibility(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

}  // namespace quillon::platform::linux_impl
