/*
 * Answers accessibility reads from a map of nodes keyed by path, with scripted failures, delays
 * and hooks along the way. A focus read runs the focus hook, then checks for a scripted silence,
 * then makes its later calls, and only after that looks up its answer; a read of the selected
 * range does the same without the hook. One mutex guards the state. Hooks are copied under it and
 * run after it is released, so other threads can still use the graph while a hook runs. An element
 * handed out carries a path and no node, so every read looks its node up afresh.
 */
#include "platform/sim/SimAccessibility.h"

#include "base/Text.h"

namespace quillon::platform::sim {

namespace {
// Marks the elements made here; find() and replaceText() treat an element with another bus as
// unknown.
constexpr const char* kBus = "sim";
}

// The path is not checked, so an element can be made before its node is added, or for a node that
// never exists.
AccessibleElement SimAccessibility::element(const std::string& path) {
    return AccessibleElement{kBus, path, nullptr};
}

// Callers hold mutex_ for as long as they use the result, which points into nodes_.
const SimAccessibility::Node* SimAccessibility::find(const AccessibleElement& element) const {
    if (element.bus != kBus) return nullptr;
    const auto it = nodes_.find(element.path);
    return it == nodes_.end() ? nullptr : &it->second;
}

bool SimAccessibility::isTrusted() {
    std::lock_guard lock(mutex_);
    return trusted_;
}

// Uses up one scripted silence per call: with a count of 2, two reads go unanswered and the third
// is answered.
bool SimAccessibility::goesUnanswered(Read kind) {
    std::function<void()> waited;
    {
        std::lock_guard lock(mutex_);
        // A kind that was never scripted gets a fresh entry of 0 here, which means it answers.
        int& left = unansweredReads_[kind];
        if (left <= 0) return false;
        --left;
        waited = unansweredWait_;
    }
    if (waited) waited();
    return true;
}

void SimAccessibility::callFocusHook() {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        hook = focusHook_;
    }
    if (hook) hook();
}

bool SimAccessibility::makeLaterCallsBefore(const Deadline& deadline) {
    std::function<void()> each;
    int count = 0;
    {
        std::lock_guard lock(mutex_);
        // The count and the callback are taken once, so a callback that changes them affects the
        // next read and not this one.
        count = laterCalls_;
        each = laterCall_;
    }
    for (int call = 0; call < count; ++call) {
        // The deadline is checked before each call, not after the last. With three calls and a
        // deadline that passes during the second, the callback runs twice and the read fails. With
        // no later calls the deadline is not looked at.
        if (hasPassed(deadline)) return false;
        if (each) each();
    }
    return true;
}

bool SimAccessibility::focusReadAnswers(const Deadline& deadline) {
    // The hook comes first so that what it scripts, such as a silence or a new focus, already
    // applies to this read. A read that goes unanswered makes no later calls.
    callFocusHook();
    return !goesUnanswered(Read::focus) && makeLaterCallsBefore(deadline);
}

ElementRead SimAccessibility::focusedElementOfApplication(std::int32_t pid, Deadline deadline) {
    if (!focusReadAnswers(deadline)) return {AccessibilityStatus::cannotComplete, std::nullopt};
    std::lock_guard lock(mutex_);
    // A menu hides the application's own focus, which stays in appFocus_ untouched.
    if (const auto menu = menuFocus_.find(pid); menu != menuFocus_.end()) {
        const auto& field = menu->second.field;
        return {AccessibilityStatus::menuHasFocus, field ? std::optional(element(*field)) : std::nullopt, pid};
    }
    const auto it = appFocus_.find(pid);
    if (it == appFocus_.end()) return {appFocusError_, std::nullopt};
    return {AccessibilityStatus::success, element(it->second)};
}

ElementRead SimAccessibility::focusedElementSystemWide(Deadline deadline) {
    if (!focusReadAnswers(deadline)) return {AccessibilityStatus::cannotComplete, std::nullopt};
    std::lock_guard lock(mutex_);
    // The desktop has one focus: a menu holding it answers for the whole desktop.
    if (!menuFocus_.empty()) {
        // The map is ordered by process, so with menus held by 7 and 3 the answer comes from 3.
        const auto& [owner, menu] = *menuFocus_.begin();
        return {AccessibilityStatus::menuHasFocus, menu.field ? std::optional(element(*menu.field)) : std::nullopt,
                menu.ownerKnown ? std::optional(owner) : std::nullopt};
    }
    if (!systemFocus_) return {systemFocusError_, std::nullopt};
    return {AccessibilityStatus::success, element(*systemFocus_)};
}

std::optional<std::int32_t> SimAccessibility::processId(const AccessibleElement& e) {
    std::lock_guard lock(mutex_);
    const Node* n = find(e);
    return n ? std::optional(n->pid) : std::nullopt;
}

std::optional<std::string> SimAccessibility::role(const AccessibleElement& e) {
    std::lock_guard lock(mutex_);
    const Node* n = find(e);
    // Nothing can mean either an unknown element or a node without a role; subrole() and value()
    // merge the two cases in the same way.
    return n ? n->role : std::nullopt;
}

std::optional<std::string> SimAccessibility::subrole(const AccessibleElement& e) {
    std::lock_guard lock(mutex_);
    const Node* n = find(e);
    return n ? n->subrole : std::nullopt;
}

std::optional<std::string> SimAccessibility::value(const AccessibleElement& e) {
    std::function<void(const std::string&, int)> hook;
    int number = 0;
    {
        std::lock_guard lock(mutex_);
        // An unknown element returns before the count and the hook, so it leaves no trace in
        // valueReads().
        if (!find(e)) return std::nullopt;
        number = ++valueReads_[e.path];
        hook = valueHook_;
    }
    if (hook) hook(e.path, number);
    std::lock_guard lock(mutex_);
    // The node is looked up again because the hook may have changed it: a hook that sets a new
    // value on read 1 makes read 1 return that new value.
    const Node* n = find(e);
    return n ? n->value : std::nullopt;
}

std::optional<std::string> SimAccessibility::selectedText(const AccessibleElement& e) {
    std::lock_guard lock(mutex_);
    const Node* n = find(e);
    if (!n || !n->value || !n->selection) return std::nullopt;
    // The range counts UTF-16 units, not bytes. This read raises neither the value count nor the
    // selection count.
    return text::substringUtf16(*n->value, static_cast<std::size_t>(n->selection->location),
                                static_cast<std::size_t>(n->selection->length));
}

RangeRead SimAccessibility::readSelectedRange(const AccessibleElement& e, Deadline deadline) {
    // A read that fails here is not counted in selectionReads_, and neither is one of an unknown
    // element. One that finds no selection is counted.
    if (goesUnanswered(Read::selection) || !makeLaterCallsBefore(deadline))
        return {AccessibilityStatus::cannotComplete, std::nullopt};
    std::lock_guard lock(mutex_);
    const Node* n = find(e);
    if (!n) return {AccessibilityStatus::invalidElement, std::nullopt};
    ++selectionReads_[e.path];
    if (!n->selection) return {AccessibilityStatus::noValue, std::nullopt};
    return {AccessibilityStatus::success, n->selection};
}

std::optional<AccessibleElement> SimAccessibility::parent(const AccessibleElement& e) {
    std::lock_guard lock(mutex_);
    const Node* n = find(e);
    if (!n || !n->parent) return std::nullopt;
    // The parent's path may name no node; reads of the returned element then find nothing.
    return element(*n->parent);
}

std::optional<bool> SimAccessibility::isSelectedTextSettable(const AccessibleElement& e) {
    std::optional<bool> result;
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        const Node* n = find(e);
        // The answer is fixed before the hook runs, so a change made by the hook shows only in
        // later calls. This lets a test alter things between the check and the insertion.
        if (n) result = n->settable;
        hook = settableHook_;
    }
    if (hook) hook();
    return result;
}

bool SimAccessibility::replaceText(const AccessibleElement& e, TextRange range, const std::string& text) {
    std::lock_guard lock(mutex_);
    // Recorded before any check, so insertedTexts() also lists texts that were refused or ignored.
    inserted_.push_back(text);
    // Looked up here and not through find(), which gives only a const node.
    auto it = e.bus == kBus ? nodes_.find(e.path) : nodes_.end();
    if (it == nodes_.end() || !it->second.acceptsSet) return false;
    Node& n = it->second;
    if (n.ignoresSet) return true;
    // Behaves like a text field: the range is replaced and the caret lands after the text.
    if (n.value) {
        // Refused before the casts below, which would turn a negative number into a huge offset.
        if (range.location < 0 || range.length < 0) return false;
        const auto replaced = text::replaceUtf16Range(*n.value, static_cast<std::size_t>(range.location),
                                                      static_cast<std::size_t>(range.length), text);
        // The node is still unchanged at this point, so a refused range leaves value and selection
        // as they were.
        if (!replaced) return false;
        n.value = *replaced;
        // Four UTF-16 units put in at location 3 leave an empty selection at 7, however long the
        // replaced range was.
        n.selection = TextRange{range.location + static_cast<std::int64_t>(text::utf16Length(text)), 0};
    }
    // A node without a value also reports success, but its value and selection stay as they are.
    return true;
}

void SimAccessibility::lookAtFocusedField(std::int32_t pid, const AccessibleElement& field,
                                          std::function<void(FieldLook)> done) {
    {
        std::lock_guard lock(mutex_);
        ++looksAsked_;
        if (holdLooks_) {
            // The closure keeps its own copies, since the caller's references may be gone when it
            // runs. It names the base class so that the replay is neither counted again nor held
            // again.
            heldLooks_.push_back(
                [this, pid, field, done = std::move(done)] { Accessibility::lookAtFocusedField(pid, field, done); });
            return;
        }
    }
    Accessibility::lookAtFocusedField(pid, field, std::move(done));
}

void SimAccessibility::requestTrust() {
    std::lock_guard lock(mutex_);
    ++trustRequests_;
}

int SimAccessibility::trustRequests() const {
    std::lock_guard lock(mutex_);
    return trustRequests_;
}

void SimAccessibility::setTrusted(bool trusted) {
    std::lock_guard lock(mutex_);
    trusted_ = trusted;
}

void SimAccessibility::addElement(const std::string& path, Node node) {
    std::lock_guard lock(mutex_);
    // Replaces the whole node. The read counts are kept by path in other maps and carry on.
    nodes_[path] = std::move(node);
}

SimAccessibility::Node& SimAccessibility::node(const std::string& path) {
    std::lock_guard lock(mutex_);
    // An unknown path creates a default node. The reference stays valid when other elements are
    // added, because a map does not move its entries.
    return nodes_[path];
}

void SimAccessibility::setApplicationFocus(std::int32_t pid, std::optional<std::string> path) {
    std::lock_guard lock(mutex_);
    // Ends the menu's hold even when no path is given, so the application then has no focus at
    // all.
    menuFocus_.erase(pid);
    if (path)
        appFocus_[pid] = *path;
    else
        appFocus_.erase(pid);
}

void SimAccessibility::setSystemWideFocus(std::optional<std::string> path) {
    std::lock_guard lock(mutex_);
    // A menu that holds the focus still hides this until its hold is ended.
    systemFocus_ = std::move(path);
}

void SimAccessibility::setMenuFocus(std::int32_t pid, std::optional<std::string> field, bool ownerKnown) {
    std::lock_guard lock(mutex_);
    menuFocus_[pid] = MenuHold{std::move(field), ownerKnown};
}

void SimAccessibility::makeLaterCalls(int count, std::function<void()> each) {
    std::lock_guard lock(mutex_);
    laterCalls_ = count;
    laterCall_ = std::move(each);
}

void SimAccessibility::onFocusRead(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    focusHook_ = std::move(hook);
}

void SimAccessibility::setApplicationFocusError(AccessibilityStatus status) {
    std::lock_guard lock(mutex_);
    appFocusError_ = status;
}

void SimAccessibility::setSystemWideFocusError(AccessibilityStatus status) {
    std::lock_guard lock(mutex_);
    systemFocusError_ = status;
}

void SimAccessibility::leaveReadsUnanswered(Read kind, int count, std::function<void()> waited) {
    std::lock_guard lock(mutex_);
    // Sets the count, replacing what was left of an earlier one. The callback below is shared by
    // both kinds, so the latest one given serves them all.
    unansweredReads_[kind] = count;
    unansweredWait_ = std::move(waited);
}

void SimAccessibility::onValueRead(std::function<void(const std::string&, int)> hook) {
    std::lock_guard lock(mutex_);
    valueHook_ = std::move(hook);
}

int SimAccessibility::selectionReads(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = selectionReads_.find(path);
    return it == selectionReads_.end() ? 0 : it->second;
}

int SimAccessibility::valueReads(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = valueReads_.find(path);
    return it == valueReads_.end() ? 0 : it->second;
}

void SimAccessibility::onSettableCheck(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    settableHook_ = std::move(hook);
}

std::vector<std::string> SimAccessibility::insertedTexts() const {
    std::lock_guard lock(mutex_);
    return inserted_;
}

void SimAccessibility::holdLooks(bool hold) {
    std::lock_guard lock(mutex_);
    // Ending the hold affects new looks only; those already held wait for answerHeldLooks().
    holdLooks_ = hold;
}

void SimAccessibility::answerHeldLooks() {
    std::vector<std::function<void()>> held;
    {
        std::lock_guard lock(mutex_);
        // Swapped out so that the looks run without the lock, in the order they were asked. One
        // that is held meanwhile waits for the next call.
        held.swap(heldLooks_);
    }
    for (auto& look : held) look();
}

int SimAccessibility::looksAsked() const {
    std::lock_guard lock(mutex_);
    return looksAsked_;
}

int SimAccessibility::looksHeld() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(heldLooks_.size());
}

}  // namespace quillon::platform::sim
