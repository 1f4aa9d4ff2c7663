// Capturing the delivery target and checking it again before every delivery.
#include <algorithm>
#include <string>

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
    if (!platform::accessibility().isTrusted()) return false;
    if (!frontmostIs(target.appPID)) return false;
    if (!target.focusedElement) return target.appLevelOnly;
    const auto current = focusedElementOf(target.appPID, true, nullptr);
    return current && *current == *target.focusedElement;
}

bool isTargetUnchanged(const TargetSnapshot& target) {
    if (!isTargetStillFocused(target)) return false;
    if (!target.focusedElement || !target.selectedRange) return true;
    // The element focused now is the captured one: its selection is read through either.
    const auto range = selectedRange(*target.focusedElement);
    return range && *range == *target.selectedRange;
}

}  // namespace quillon::Injector
