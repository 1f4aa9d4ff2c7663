// Capturing the delivery target and checking it again before every delivery.
#include <algorithm>
#include <string>
#include <thread>

#include "base/Clock.h"
#include "base/Dispatch.h"
#include "delivery/Injector.h"
#include "delivery/StandardErrorLine.h"
#include "platform/SystemLog.h"
#include "platform/TerminalApplications.h"
#include "platform/UserInputCount.h"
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

// What a read of an application's focus told.
struct FocusAnswer {
    // The focused element, accepted: the process's own while it is in front. While a menu holds
    // the focus, the field the menu took it from, when the application named one.
    std::optional<platform::AccessibleElement> element;
    bool unanswered = false;  // nothing was accepted and a read went unanswered in time
    bool menu = false;        // a menu of the application holds the focus for now
};

// Who may answer for an application that leaves its focus read unanswered.
enum class OnSilence : std::uint8_t {
    // The desktop, from the application's earlier focus events: good enough to name a target,
    // which the check then asks the application itself about.
    askDesktop,
    // Nobody: what the application said before is no answer now.
    unanswered,
};

// The status a candidate leaves in the log: its read error, or 0 when it was read but rejected.
// `inFront`: the caller has just seen `pid` in front, so the desktop is not asked again.
platform::AccessibilityStatus acceptFocus(const platform::ElementRead& read, std::int32_t pid, bool inFront,
                                          std::optional<platform::AccessibleElement>& accepted) {
    if (read.status != platform::AccessibilityStatus::success || !read.element) return read.status;
    auto& ax = platform::accessibility();
    if (ax.processId(*read.element) == pid && (inFront || frontmostIs(pid))) accepted = read.element;
    return platform::AccessibilityStatus::success;
}

// A menu holds the focus of `pid` only when it is the application's own. One of another
// application (its menu bar left open by a lone Alt on a busy desktop) says nothing of where keys
// to `pid` go, nor does one whose owner cannot be told.
bool isMenuOf(const platform::ElementRead& read, std::int32_t pid) {
    return read.status == platform::AccessibilityStatus::menuHasFocus && read.menuOwner == pid;
}

FocusAnswer menuAnswer(const platform::ElementRead& read, std::int32_t pid) {
    FocusAnswer answer;
    answer.menu = true;
    if (read.element && platform::accessibility().processId(*read.element) == pid) answer.element = read.element;
    return answer;
}

// `deadline`: when the read stops asking, as the port's reads take it.
FocusAnswer readFocus(std::int32_t pid, bool inFront, OnSilence onSilence, const platform::Deadline& deadline) {
    using platform::AccessibilityStatus;
    auto& ax = platform::accessibility();
    const platform::ElementRead app = ax.focusedElementOfApplication(pid, deadline);
    if (isMenuOf(app, pid)) return menuAnswer(app, pid);
    FocusAnswer answer;
    const auto appStatus = acceptFocus(app, pid, inFront, answer.element);
    if (answer.element) return answer;
    if (appStatus == AccessibilityStatus::cannotComplete && onSilence == OnSilence::unanswered) {
        answer.unanswered = true;
        return answer;
    }
    const platform::ElementRead system = ax.focusedElementSystemWide(deadline);
    if (isMenuOf(system, pid)) return menuAnswer(system, pid);
    const auto systemStatus = acceptFocus(system, pid, inFront, answer.element);
    if (answer.element) return answer;
    logFocusFailure(appStatus, systemStatus, ax.isTrusted());
    answer.unanswered =
        appStatus == AccessibilityStatus::cannotComplete || systemStatus == AccessibilityStatus::cannotComplete;
    return answer;
}

// What one look at the target found. `behindMenu`: a menu of the target holds the focus that
// the captured field had, as after the shortcut's own Alt taps; not yet an answer either way.
enum class TargetLook : std::uint8_t { unchanged, changed, unanswered, behindMenu };

// `deadline`: when the look stops asking the target; a call under way then is its last.
TargetLook lookAtFocus(const TargetSnapshot& target, const platform::Deadline& deadline) {
    if (!platform::accessibility().isTrusted()) return TargetLook::changed;
    if (!frontmostIs(target.appPID)) return TargetLook::changed;
    if (!target.focusedElement) return target.appLevelOnly ? TargetLook::unchanged : TargetLook::changed;
    const FocusAnswer focus = readFocus(target.appPID, true, OnSilence::unanswered, deadline);
    // A busy target keeps the read waiting: a switch to another window meanwhile must not go unseen.
    if (!frontmostIs(target.appPID)) return TargetLook::changed;
    if (focus.menu) {
        const bool sameField = !focus.element || *focus.element == *target.focusedElement;
        return sameField ? TargetLook::behindMenu : TargetLook::changed;
    }
    if (!focus.element) return focus.unanswered ? TargetLook::unanswered : TargetLook::changed;
    return *focus.element == *target.focusedElement ? TargetLook::unchanged : TargetLook::changed;
}

TargetLook lookAtFocusAndSelection(const TargetSnapshot& target, const platform::Deadline& deadline) {
    const TargetLook focus = lookAtFocus(target, deadline);
    if (focus != TargetLook::unchanged || !target.focusedElement || !target.selectedRange) return focus;
    // The element focused now is the captured one: its selection is read through either.
    const auto read = platform::accessibility().readSelectedRange(*target.focusedElement, deadline);
    if (read.status == platform::AccessibilityStatus::cannotComplete) return TargetLook::unanswered;
    return read.range == target.selectedRange ? TargetLook::unchanged : TargetLook::changed;
}

void logLateTarget(bool answered, Millis waited, bool menu) {
    writeStandardErrorLine(std::string("[delivery] target_answered_late=") + (answered ? "true" : "false") +
                           " waited_ms=" + std::to_string(waited.count()) + (menu ? " menu_held_focus=true" : ""));
}

// A menu answers at once: the next look at it comes kMenuLookInterval after this one began,
// never past the delivery's bound (`left` of it).
void pauseAfterMenuLook(Millis took, Millis left) {
    if (took < kMenuLookInterval) std::this_thread::sleep_for(std::min(kMenuLookInterval - took, left));
}

// Looks at the target again while it leaves the look unanswered, as the paste verification
// does: each unanswered look has already waited out a call's time limit, so the next is asked at
// once. A menu answers at once and gives the focus back in its own time, so a look at it comes at
// most every kMenuLookInterval. Either way until kTargetAnswerBound has passed since the
// delivery's first look, which `wait` keeps for all the delivery's checks. A look under way when
// the bound passes asks nothing more after the call it is in: a look is several calls, each up
// to its time limit, and a slow target would otherwise hold the delivery seconds past the bound.
// A later check that begins past the bound, the earlier ones having been answered, makes its one
// look unbounded: a target that answers still decides.
using Look = TargetLook (*)(const TargetSnapshot&, const platform::Deadline&);
bool answersUnchanged(const TargetSnapshot& target, Look look, TargetWait& wait) {
    // An earlier check of this delivery waited out the bound: the delivery waits no more.
    if (wait.gaveUp()) return false;
    const Clock& clock = Clock::shared();
    const MonoTime started = wait.firstLook(clock.now());
    const MonoTime deadline = started + kTargetAnswerBound;
    int silentLooks = 0;
    bool menuSeen = false;
    for (int looks = 1;; ++looks) {
        const MonoTime lookStarted = clock.now();
        const TargetLook result = look(target, lookStarted < deadline ? platform::Deadline(deadline) : std::nullopt);
        const MonoTime lookEnded = clock.now();
        const auto waited = std::chrono::duration_cast<Millis>(lookEnded - started);
        if (result == TargetLook::unchanged || result == TargetLook::changed) {
            if (looks > 1) logLateTarget(true, waited, menuSeen);
            return result == TargetLook::unchanged;
        }
        if (result == TargetLook::unanswered) ++silentLooks;
        menuSeen = menuSeen || result == TargetLook::behindMenu;
        if (lookEnded >= deadline || silentLooks >= kTargetAnswerLooks || looks >= kTargetMenuLooks) {
            // The last look tells why, as the log line does.
            const bool menu = result == TargetLook::behindMenu;
            wait.giveUp(menu ? TargetWait::Reason::menu : TargetWait::Reason::silence);
            logLateTarget(false, waited, menu);
            return false;
        }
        if (result == TargetLook::behindMenu) {
            pauseAfterMenuLook(std::chrono::duration_cast<Millis>(lookEnded - lookStarted),
                               std::chrono::duration_cast<Millis>(deadline - lookEnded));
        }
    }
}

}  // namespace

std::optional<platform::AccessibleElement> focusedElement(std::int32_t pid, bool* unanswered) {
    FocusAnswer focus = readFocus(pid, false, OnSilence::unanswered, std::nullopt);
    if (unanswered) *unanswered = focus.unanswered || focus.menu;
    if (focus.menu) return std::nullopt;
    return std::move(focus.element);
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
    target.window = front->window;
    target.appName = front->name;
    target.bundleIdentifier = front->bundleIdentifier;
    target.holdsPseudoTerminal = front->holdsPseudoTerminal;
    target.userInputMark = platform::UserInputCount::current();
    FocusAnswer focus = readFocus(front->pid, false, OnSilence::askDesktop, std::nullopt);
    if (focus.element) {
        // Behind a menu the field shows no caret: its selection is read again once it has the focus back.
        target.selectedRange = selectedRange(*focus.element);
        target.webEditorUnicode = isWebEditor(*focus.element, target.bundleIdentifier);
        // A terminal whose window class names none (sakura, tilda, guake) says so by its screen's
        // role, and a text field says it is none, whatever its window is called.
        target.focusedRole = stringAttribute("AXRole", *focus.element);
        target.focusedElement = std::move(focus.element);
    } else if (focus.menu) {
        // A menu with no field behind it: a paste would go wherever the focus lands when it
        // closes, so the snapshot names the application only to refuse it (copy only).
        writeStandardErrorLine("[inject] 菜单占着焦点，读不到输入框，只复制：" + front->name);
    } else {
        writeStandardErrorLine("[inject] 读不到AX焦点，退化为App级目标快照：" + front->name);
        target.appLevelOnly = true;
    }
    return target;
}

bool isTerminalTarget(const TargetSnapshot& target) {
    return platform::isTerminalWindow(target.bundleIdentifier.value_or(""), target.appName, target.focusedRole,
                                      target.holdsPseudoTerminal);
}

platform::PasteKey pasteKeyOf(const TargetSnapshot& target) {
    return platform::pasteKeyOf(target.bundleIdentifier.value_or(""), target.appName, target.focusedRole,
                                target.holdsPseudoTerminal);
}

bool mayPostKeys(const TargetSnapshot& target) {
    if (platform::UserInputCount::current() != target.userInputMark) {
        writeStandardErrorLine("[delivery] user_input_since_capture=true keys_posted=false");
        return false;
    }
    const auto front = platform::workspace().frontmostApplication();
    if (!front || front->pid != target.appPID) {
        writeStandardErrorLine("[delivery] front_changed_before_keys=true keys_posted=false");
        return false;
    }
    if (front->window != 0 && target.window != 0 && front->window != target.window) {
        writeStandardErrorLine("[delivery] front_window_changed_before_keys=true keys_posted=false");
        return false;
    }
    return true;
}

bool isTargetStillFocused(const TargetSnapshot& target, TargetWait* wait) {
    TargetWait own;
    return answersUnchanged(target, lookAtFocus, wait ? *wait : own);
}

bool isTargetUnchanged(const TargetSnapshot& target, TargetWait* wait) {
    TargetWait own;
    return answersUnchanged(target, lookAtFocusAndSelection, wait ? *wait : own);
}

}  // namespace quillon::Injector
