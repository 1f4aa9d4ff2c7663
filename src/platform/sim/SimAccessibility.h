#pragma once
// An in-memory graph of accessible elements for tests: each element has a process, a role,
// a value with a selection, a parent; each process may have a focused element. Reads can be
// scripted to fail or to go unanswered, and every read of a value is counted. A focus or
// selection read is one call into the application unless a test gives it more; a read given a
// deadline starts no more of them once it has passed.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Accessibility.h"

namespace quillon::platform::sim {

class SimAccessibility final : public Accessibility {
public:
    struct Node {
        std::int32_t pid = 0;
        std::optional<std::string> role;
        std::optional<std::string> subrole;
        std::optional<std::string> value;
        std::optional<TextRange> selection;   // nothing: unreadable
        std::optional<std::string> parent;    // path of the parent element
        std::optional<bool> settable = true;  // nothing: the settable check fails
        bool acceptsSet = true;               // replaceText succeeds
        bool ignoresSet = false;              // replaceText succeeds and changes nothing, as Firefox's pages do
    };

    bool isTrusted() override;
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
    // Reads as the port's default does, unless looks are held.
    void lookAtFocusedField(std::int32_t pid, const AccessibleElement& field,
                            std::function<void(FieldLook)> done) override;

    // Control interface (tests only).
    static AccessibleElement element(const std::string& path);
    void setTrusted(bool trusted);
    // How often the program asked for trust.
    int trustRequests() const;
    // Adds or replaces the element at `path`.
    void addElement(const std::string& path, Node node);
    Node& node(const std::string& path);
    // The focused element of an application (nothing: none) and of the whole desktop.
    void setApplicationFocus(std::int32_t pid, std::optional<std::string> path);
    void setSystemWideFocus(std::optional<std::string> path);
    // A menu of `pid` takes the focus, from `field` when given: the application's and the
    // desktop's focus reads answer menuHasFocus with that field, until setApplicationFocus
    // gives `pid` its focus again. `ownerKnown` false: the desktop's read cannot tell whose menu
    // it is.
    void setMenuFocus(std::int32_t pid, std::optional<std::string> field, bool ownerKnown = true);
    // Called before each focus read (of an application or of the desktop), outside the lock: a
    // test moves its clock there, or changes the focus at a given moment.
    void onFocusRead(std::function<void()> hook);
    // The status the focus reads answer when they have no element (default noValue).
    void setApplicationFocusError(AccessibilityStatus status);
    void setSystemWideFocusError(AccessibilityStatus status);
    // The reads that can go unanswered: the focus (of an application or of the desktop) and the selection.
    enum class Read : std::uint8_t { focus, selection };
    // The next `count` reads of `kind` go unanswered (cannotComplete), as they do from an
    // application too busy to answer within a call's time limit. Each first calls `waited`: a
    // test moves its clock there by the time a real read waits for its answer.
    void leaveReadsUnanswered(Read kind, int count, std::function<void()> waited);
    // Every focus and selection read from now on makes `count` more calls after its first, each
    // calling `each` before it: a test moves its clock there for a target whose later calls are
    // slow. 0 (the default): one call per read.
    void makeLaterCalls(int count, std::function<void()> each);
    // Called before each value read of `path` with the number of that read (1, 2, ...).
    void onValueRead(std::function<void(const std::string& path, int readNumber)> hook);
    int valueReads(const std::string& path) const;
    // How often the selection of `path` was read.
    int selectionReads(const std::string& path) const;
    // Called right after the settable check of any element.
    void onSettableCheck(std::function<void()> hook);
    // Texts given to replaceText, in order.
    std::vector<std::string> insertedTexts() const;
    // While held, looks at a focused field stay unanswered, as those at a stopped application do;
    // answerHeldLooks reads for each of them now and answers them through the main queue.
    void holdLooks(bool hold);
    void answerHeldLooks();
    // How many looks at a focused field were asked for, and how many of them are held now.
    int looksAsked() const;
    int looksHeld() const;

private:
    const Node* find(const AccessibleElement& element) const;
    // Whether this read of `kind` goes unanswered, as leaveReadsUnanswered scripted it.
    [[nodiscard]] bool goesUnanswered(Read kind);
    void callFocusHook();
    // The calls a read makes after its first; false when `deadline` passed before one of them.
    [[nodiscard]] bool makeLaterCallsBefore(const Deadline& deadline);
    // The calls of one focus read, before its answer is looked up; false when it goes unanswered.
    [[nodiscard]] bool focusReadAnswers(const Deadline& deadline);

    mutable std::recursive_mutex mutex_;
    bool trusted_ = true;
    int trustRequests_ = 0;
    std::map<std::string, Node> nodes_;
    std::map<std::int32_t, std::string> appFocus_;
    std::optional<std::string> systemFocus_;
    // Applications whose menu holds the focus, with the field it was taken from.
    struct MenuHold {
        std::optional<std::string> field;
        bool ownerKnown = true;
    };
    std::map<std::int32_t, MenuHold> menuFocus_;
    std::function<void()> focusHook_;
    AccessibilityStatus appFocusError_ = AccessibilityStatus::noValue;
    AccessibilityStatus systemFocusError_ = AccessibilityStatus::noValue;
    std::function<void(const std::string&, int)> valueHook_;
    std::function<void()> settableHook_;
    std::map<Read, int> unansweredReads_;
    std::function<void()> unansweredWait_;
    int laterCalls_ = 0;
    std::function<void()> laterCall_;
    std::map<std::string, int> valueReads_;
    std::map<std::string, int> selectionReads_;
    std::vector<std::string> inserted_;
    bool holdLooks_ = false;
    int looksAsked_ = 0;
    std::vector<std::function<void()>> heldLooks_;
};

}  // namespace quillon::platform::sim
