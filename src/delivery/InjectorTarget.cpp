// Capturing the delivery target and checking it again before every delivery.
#include <algorithm>
#include <string>

#include "base/Clock.h"
#include "base/Dispatch.h"
#include "delivery/Injector.h"
#include "delivery/StandardErrorLine.h"
#include "platform/SystemLog.h"
#include "platform/Workspace.h"

namespace quillon::Injector {

namespace {

constexpr int kMaxAncestorChain = 64;

void logFocusFailure(platform::AccessibilityStatus app, platform::AccessibilityStatus system, bool trusted) {
    if (!platform::hasSystemLog()) return;
    platform::systemLog().write("[ime-focus] AX read failed app=" + std::to_string(static_cast<int>(app)) + " system=" +
                                std::to_string(static_cast<int>(system)) + " trusted=" + (trusted ? "1" : "0"));
}

bool frontmostIs(std::int32_t pid) {
    const auto front = platform::workspace().frontmostApplication();
    return front && front->pid == pid;
}

// The status a candidate leaves in the log: its read error, or 0 when it was read but rejected.
// `inFront`: the caller has just seen `pid` in front, so the desktop is not asked again.
platform::AccessibilityStatus acceptFocus(const platform::ElementRead& read, std::int32_t pid, bool inFront,
                                          std::optional<platform::AccessibleElement>& accepted) {
    if (read.status != platform::AccessibilityStatus::success || !read.element) return read.status;
    auto& ax = platform::accessibility();
    if (ax.processId(*read.element) == pid && (inFront || frontmostIs(pid))) accepted = read.element;
    return platform::AccessibilityStatus::success;
}

std::optional<platform::AccessibleElement> focusedElementOf(std::int32_t pid, bool inFront, bool* unanswered) {
    auto& ax = platform::accessibility();
    std::optional<platform::AccessibleElement> accepted;
    const auto appStatus = acceptFocus(ax.focusedElementOfApplication(pid), pid, inFront, accepted);
    if (accepted) return accepted;
    const auto systemStatus = acceptFocus(ax.focusedElementSystemWide(), pid, inFront, accepted);
    if (accepted) return accepted;
    logFocusFailure(appStatus, systemStatus, ax.isTrusted());
    if (unanswered)
        *unanswered = appStatus == platform::AccessibilityStatus::cannotComplete ||
                      systemStatus == platform::AccessibilityStatus::cannotComplete;
    return std::nullopt;
}

// What one look at the target found.
enum class TargetLook : std::uint8_t { unchanged, changed, unanswered };

TargetLook lookAtFocus(const TargetSnapshot& target) {
    if (!platform::accessibility().isTrusted()) return TargetLook::changed;
    if (!frontmostIs(target.appPID)) return TargetLook::changed;
    if (!target.focusedElement) return target.appLevelOnly ? TargetLook::unchanged : TargetLook::changed;
    bool unanswered = false;
    const auto current = focusedElementOf(target.appPID, true, &unanswered);
    if (!current) return unanswered ? TargetLook::unanswered : TargetLook::changed;
    return *current == *target.focusedElement ? TargetLook::unchanged : TargetLook::changed;
}

TargetLook lookAtFocusAndSelection(const TargetSnapshot& target) {
    const TargetLook focus = lookAtFocus(target);
    if (focus != TargetLook::unchanged || !target.focusedElement || !target.selectedRange) return focus;
    // The element focused now is the captured one: its selection is read through either.
    const auto read = platform::accessibility().readSelectedRange(*target.focusedElement);
    if (read.status == platform::AccessibilityStatus::cannotComplete) return TargetLook::unanswered;
    return read.range == target.selectedRange ? TargetLook::unchanged : TargetLook::changed;
}

void logLateTarget(bool answered, Millis waited) {
    writeStandardErrorLine(std::string("[delivery] target_answered_late=") + (answered ? "true" : "false") +
                           " waited_ms=" + std::to_string(waited.count()));
}

// Looks at the target again while it leaves the look unanswered, as the paste verification
// does: each unanswered look has already waited out a call's time limit, so the next is asked at
// once, until kTargetAnswerBound has passed since the first.
bool answersUnchanged(const TargetSnapshot& target, TargetLook (*look)(const TargetSnapshot&)) {
    const Clock& clock = Clock::shared();
    const MonoTime started = clock.now();
    for (int looks = 1;; ++looks) {
        const TargetLook result = look(target);
        const auto waited = std::chrono::duration_cast<Millis>(clock.now() - started);
        if (result != TargetLook::unanswered) {
            if (looks > 1) logLateTarget(true, waited);
            return result == TargetLook::unchanged;
        }
        if (waited >= kTargetAnswerBound || looks >= kTargetAnswerLooks) {
            logLateTarget(false, waited);
            return false;
        }
    }
}

}  // namespace

std::optional<platform::AccessibleElement> focusedElement(std::int32_t pid, bool* unanswered) {
    return focusedElementOf(pid, false, unanswered);
}

std::optional<platform::TextRange> selectedRange(const platform::AccessibleElement& element) {
    return platform::accessibility().selectedRange(element);
}

std::optional<std::string> stringAttribute(std::string_view attribute, const platform::AccessibleElement& element) {
    auto& ax = platform::accessibility();
    if (attribute == "AXRole") return ax.role(element);
    if (attribute == "AXSubrole") return ax.subrole(element);
    if (attribute == "AXValue") return ax.value(element);
    if (attribute == "AXSelectedText") return ax.selectedText(element);
    return std::nullopt;
}

std::optional<std::string> axValue(const platform::AccessibleElement& element) {
    return stringAttribute("AXValue", element);
}

bool isWebEditor(const platform::AccessibleElement& element, const std::optional<std::string>& bundleIdentifier) {
    const std::string host = bundleIdentifier.value_or("");
    if (std::find(kWebEditorHosts.begin(), kWebEditorHosts.end(), host) == kWebEditorHosts.end()) return false;
    const auto role = stringAttribute("AXRole", element);
    if (!role || *role != "AXTextArea") return false;
    if (stringAttribute("AXSubrole", element) == "AXSecureTextField") return false;

    std::vector<platform::AccessibleElement> visited;
    platform::AccessibleElement current = element;
    for (int steps = 0;;) {
        if (std::find(visited.begin(), visited.end(), current) != visited.end()) return false;
        visited.push_back(current);
        if (stringAttribute("AXRole", current) == "AXWebArea") return true;
        auto parent = platform::accessibility().parent(current);
        if (!parent) return false;
        if (++steps >= kMaxAncestorChain) return false;
        current = std::move(*parent);
    }
}

std::optional<TargetSnapshot> captureTarget() {
    assertMainThread();
    if (!platform::accessibility().isTrusted()) return std::nullopt;
    const auto front = platform::workspace().frontmostApplication();
    if (!front) return std::nullopt;

    TargetSnapshot target;
    target.appPID = front->pid;
    target.appName = front->name;
    target.bundleIdentifier = front->bundleIdentifier;
    if (auto element = focusedElement(front->pid)) {
        target.selectedRange = selectedRange(*element);
        target.webEditorUnicode = isWebEditor(*element, target.bundleIdentifier);
        target.focusedElement = std::move(element);
        target.appLevelOnly = false;
    } else {
        writeStandardErrorLine("[inject] 读不到AX焦点，退化为App级目标快照：" + front->name);
        target.appLevelOnly = true;
    }
    return target;
}

bool isTargetStillFocused(const TargetSnapshot& target) {
    return answersUnchanged(target, lookAtFocus);
}

bool isTargetUnchanged(const TargetSnapshot& target) {
    return answersUnchanged(target, lookAtFocusAndSelection);
}

}  // namespace quillon::Injector
