// Capturing the delivery target, the re-check before delivery, and the web-editor test.
#include <gtest/gtest.h>

#include "DeliveryFixture.h"

namespace quillon::test {
namespace {

using platform::AccessibilityStatus;
using platform::TextRange;
using Node = platform::sim::SimAccessibility::Node;

// The fixture starts with Notes (kPid) in front, its element "field" focused and the caret at 2,
// as the first test shows. The tests below change that state through ax() and bringToFront().
class TargetSnapshotTest : public DeliveryFixture {};

TEST_F(TargetSnapshotTest, CapturesFrontApplicationWithFocusedFieldAndSelection) {
    const auto target = capture();
    EXPECT_EQ(target.appPID, kPid);
    EXPECT_EQ(target.appName, "Notes");
    EXPECT_EQ(target.bundleIdentifier, "com.example.notes");
    ASSERT_TRUE(target.focusedElement);
    EXPECT_EQ(target.focusedElement->path, "field");
    // The second number is the length of the selection, so 0 means a bare caret at position 2.
    EXPECT_EQ(target.selectedRange, (TextRange{2, 0}));
    EXPECT_FALSE(target.appLevelOnly);
    EXPECT_FALSE(target.webEditorUnicode);
}

TEST_F(TargetSnapshotTest, NoSnapshotWithoutTrustOrFrontApplication) {
    ax().setTrusted(false);
    EXPECT_FALSE(Injector::captureTarget());
    // Trust is given back first, so the missing front application is the only cause left for the
    // second refusal.
    ax().setTrusted(true);
    home.workspace().setFrontmostApplication(std::nullopt);
    EXPECT_FALSE(Injector::captureTarget());
}

TEST_F(TargetSnapshotTest, ForeignFocusIsRejectedAndTheSystemWideFocusTriedNext) {
    // The application's focus reads an overlay of another process; the desktop's focus is ours.
    ax().addElement("overlay", N(999, "AXTextField"));
    // Only the application's own focus is replaced. The system-wide focus still names "field",
    // which belongs to kPid, so the second read is accepted.
    ax().setApplicationFocus(kPid, "overlay");
    const auto target = capture();
    ASSERT_TRUE(target.focusedElement);
    EXPECT_EQ(target.focusedElement->path, "field");
    // A rejected first read leaves no log line as long as the second read yields a usable focus.
    EXPECT_TRUE(home.systemLog().lines().empty());
}

TEST_F(TargetSnapshotTest, UnreadableFocusDegradesToApplicationLevelAndLogsBothCodes) {
    ax().addElement("overlay", N(999, "AXTextField"));
    ax().setApplicationFocus(kPid, std::nullopt);
    // This status appears as app=4 in the log line below, while system=0 stands for the overlay
    // read that succeeded but was rejected for its process.
    ax().setApplicationFocusError(AccessibilityStatus::cannotComplete);
    ax().setSystemWideFocus("overlay");  // read, but rejected: logged as 0
    testing::internal::CaptureStderr();
    const auto target = capture();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(target.appLevelOnly);
    EXPECT_FALSE(target.focusedElement);
    EXPECT_FALSE(target.selectedRange);
    EXPECT_FALSE(target.webEditorUnicode);
    // Two outputs are checked: stderr says that the focus could not be read and names the
    // application, and the system log carries both status codes.
    EXPECT_NE(err.find("[inject] 读不到AX焦点，退化为App级目标快照：Notes\n"), std::string::npos);
    EXPECT_EQ(home.systemLog().lines(),
              std::vector<std::string>{"[ime-focus] AX read failed app=4 system=0 trusted=1"});
}

TEST_F(TargetSnapshotTest, FocusOfAProcessNotInFrontIsRejected) {
    // The element belongs to the pid asked for, but that process is no longer in front.
    bringToFront(7);
    EXPECT_FALSE(Injector::focusedElement(kPid));
}

TEST_F(TargetSnapshotTest, TargetCheck) {
    // Each case captures a target, applies its change and then runs the check, so `unchanged` is
    // the verdict on the state after the change.
    struct Case {
        const char* name;
        bool appLevel;   // capture without a readable focus
        bool dropRange;  // the field's selection cannot be read at capture
        std::function<void(TargetSnapshotTest&)> change;
        bool unchanged;
    };
    const std::vector<Case> cases = {
        {"nothing changed", false, false, [](auto&) {}, true},
        {"trust withdrawn", false, false, [](auto& t) { t.ax().setTrusted(false); }, false},
        {"other application in front", false, false, [](auto& t) { t.bringToFront(7); }, false},
        {"caret moved", false, false,
         [](auto& t) {
             t.ax().node("field").selection = TextRange{1, 0};
         },
         false},
        {"selection grew", false, false,
         [](auto& t) {
             t.ax().node("field").selection = TextRange{0, 2};
         },
         false},
        {"selection now unreadable", false, false, [](auto& t) { t.ax().node("field").selection.reset(); }, false},
        {"other field focused", false, false,
         [](auto& t) {
             // The application's focus and the desktop's both move to the new field, so whichever
             // is read gives the same answer.
             t.ax().addElement("other", N(kPid, "AXTextField"));
             t.ax().setApplicationFocus(kPid, "other");
             t.ax().setSystemWideFocus("other");
         },
         false},
        {"no range captured, caret moved", false, true,
         [](auto& t) {
             // Without a captured range there is nothing to compare the caret with, so the same
             // field being focused is enough.
             t.ax().node("field").selection = TextRange{0, 0};
         },
         true},
        {"app level, focus moved within the app", true, false,
         [](auto& t) { t.ax().setApplicationFocus(kPid, "field"); }, true},
        {"app level, other application", true, false, [](auto& t) { t.bringToFront(7); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so selection, trust, both focuses and the front application
        // are put back before each capture. Otherwise the withdrawn trust of one case would fail
        // the captures after it.
        ax().node("field").selection = TextRange{2, 0};
        ax().setTrusted(true);
        // With neither focus set, the capture falls back to an application-level target. Such a
        // target passes even when the focus moves, as long as its application stays in front.
        ax().setApplicationFocus(kPid, c.appLevel ? std::nullopt : std::optional<std::string>("field"));
        ax().setSystemWideFocus(c.appLevel ? std::nullopt : std::optional<std::string>("field"));
        // This has to follow the reset above, which would otherwise make the selection readable
        // again.
        if (c.dropRange) ax().node("field").selection.reset();
        bringToFront(kPid);
        // A capture without a focus writes its fallback message to stderr; it is taken here so it
        // stays out of the test output.
        testing::internal::CaptureStderr();
        const auto target = capture();
        (void)testing::internal::GetCapturedStderr();
        EXPECT_EQ(target.appLevelOnly, c.appLevel);
        c.change(*this);
        EXPECT_EQ(Injector::isTargetUnchanged(target), c.unchanged);
    }
}

// A busy target answers after the accessibility call's time limit. The check asks again until
// the target answers, and judges the answer, within its bound; silence past it counts as a change.
TEST_F(TargetSnapshotTest, TargetCheckWaitsForALateAnswer) {
    using Read = platform::sim::SimAccessibility::Read;
    // Far more unanswered reads than fit into the check's bound, so the target stays silent for
    // the whole check.
    constexpr int kNever = 1000;
    struct Case {
        const char* name;
        Read late;
        // Counts the reads that time out before one is answered. At half a second each, 3 make the
        // 1.5 s and 4 the 2 s in the case names.
        int unansweredReads;
        std::function<void(TargetSnapshotTest&)> change;
        bool unchanged;
    };
    const std::vector<Case> cases = {
        {"focus answers after 1.5 s", Read::focus, 3, [](auto&) {}, true},
        {"selection answers after 2 s", Read::selection, 4, [](auto&) {}, true},
        {"focus answers late with another field", Read::focus, 2,
         [](auto& t) {
             // An answer that comes late is still compared with the captured target; arriving in
             // time is not enough to pass.
             t.ax().addElement("other", N(kPid, "AXTextField"));
             t.ax().setApplicationFocus(kPid, "other");
             t.ax().setSystemWideFocus("other");
         },
         false},
        {"selection answers late with the caret moved", Read::selection, 2,
         [](auto& t) {
             t.ax().node("field").selection = TextRange{1, 0};
         },
         false},
        {"focus never answers", Read::focus, kNever, [](auto&) {}, false},
        {"selection never answers", Read::selection, kNever, [](auto&) {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ax().node("field").selection = TextRange{2, 0};
        ax().setApplicationFocus(kPid, "field");
        ax().setSystemWideFocus("field");
        // The capture runs while the target still answers at once. The delay is set only after it,
        // so it falls on the check alone.
        const auto target = capture();
        c.change(*this);
        answerLate(c.late, c.unansweredReads);
        const auto started = loop().clock().now();
        testing::internal::CaptureStderr();
        EXPECT_EQ(Injector::isTargetUnchanged(target), c.unchanged);
        const std::string err = testing::internal::GetCapturedStderr();
        // Silence is given up within one look (two reads) of the bound.
        EXPECT_LT(loop().clock().now() - started, Injector::kTargetAnswerBound + 2 * kCallLimit);
        // The log line is expected only where silence lasted to the bound; it tells that failure
        // from a late answer that did not match.
        if (c.unansweredReads == kNever) {
            EXPECT_NE(err.find("[delivery] target_answered_late=false"), std::string::npos);
        }
        // Ends the delay, so the next case's capture is answered at once.
        answerLate(c.late, 0);
    }
}

// What happens while the check waits for the target's answer: every focus read takes `readTakes`
// on the virtual clock, and `during` runs before each, given the time since the check began.
TEST_F(TargetSnapshotTest, TargetCheckJudgesWhatTheTargetAnswersNotWhatItSaidBefore) {
    using During = std::function<void(TargetSnapshotTest&, Millis)>;
    // The menu the shortcut's own Alt tap opened gives the field the focus back at `at`.
    const auto menuClosesAt = [](Millis at, std::optional<platform::TextRange> caret = std::nullopt) -> During {
        // Captures by copy, since the returned function outlives this call and its parameters.
        return [at, caret](TargetSnapshotTest& t, Millis elapsed) {
            // Runs at each focus read: before `at` the menu keeps the focus, and from then on the
            // field has it, with the caret moved if one was given.
            if (elapsed < at) return;
            t.ax().setApplicationFocus(kPid, "field");
            if (caret) t.ax().node("field").selection = caret;
        };
    };
    // A look at a menu comes this often.
    constexpr Millis kLook = Injector::kMenuLookInterval;
    struct Case {
        const char* name;
        // `before` runs once, between the capture and the check; `during` may be null, and then
        // nothing changes while the check waits.
        std::function<void(TargetSnapshotTest&)> before;
        During during;
        // kCallLimit models a read that uses up its whole time limit, kLook one that takes as long
        // as the pause between two looks at a menu.
        Millis readTakes;
        bool unchanged;
    };
    const std::vector<Case> cases = {
        {"another window comes to the front during the read", [](auto&) {}, [](auto& t, Millis) { t.bringToFront(7); },
         kCallLimit, false},
        {"a silent application, whose earlier focus the desktop still names",
         [](auto& t) {
             // The system-wide focus still names "field" here. That must not stand in for the
             // answer the application itself fails to give.
             t.ax().setApplicationFocus(kPid, std::nullopt);
             t.ax().setApplicationFocusError(AccessibilityStatus::cannotComplete);
         },
         nullptr, kCallLimit, false},
        {"a menu gives the field the focus back after 0.8 s", [](auto& t) { t.ax().setMenuFocus(kPid, "field"); },
         menuClosesAt(Millis{800}), kLook, true},
        {"a menu that named no field gives the focus back to it",
         [](auto& t) { t.ax().setMenuFocus(kPid, std::nullopt); }, menuClosesAt(Millis{300}), kLook, true},
        {"a menu gives the focus back with the caret moved", [](auto& t) { t.ax().setMenuFocus(kPid, "field"); },
         menuClosesAt(Millis{800}, TextRange{0, 0}), kLook, false},
        {"a menu still holds the focus at the bound", [](auto& t) { t.ax().setMenuFocus(kPid, "field"); }, nullptr,
         kLook, false},
        {"a menu took the focus from another field",
         [](auto& t) {
             // The captured field does have the focus after 300 ms, yet the check fails, because
             // the menu named a different field as the one it took the focus from.
             t.ax().addElement("other", N(kPid, "AXTextField"));
             t.ax().setMenuFocus(kPid, "other");
         },
         menuClosesAt(Millis{300}), kLook, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bringToFront(kPid);
        // Clears the cannotComplete left by the silent case; the lines around it undo a changed
        // front application, focus or caret.
        ax().setApplicationFocusError(AccessibilityStatus::noValue);
        ax().setApplicationFocus(kPid, "field");
        ax().setSystemWideFocus("field");
        ax().node("field").selection = TextRange{2, 0};
        const auto target = capture();
        c.before(*this);
        const auto started = loop().clock().now();
        // Installed after the capture, so capturing costs no virtual time. The clock moves before
        // `during` runs, so the elapsed time it gets includes the read in progress.
        ax().onFocusRead([&] {
            loop().manualClock().advance(c.readTakes);
            if (c.during) c.during(*this, std::chrono::duration_cast<Millis>(loop().clock().now() - started));
        });
        testing::internal::CaptureStderr();
        EXPECT_EQ(Injector::isTargetUnchanged(target), c.unchanged);
        (void)testing::internal::GetCapturedStderr();
        // The hook refers to this iteration's `c` and `started`, so it has to be removed before
        // they go out of scope.
        ax().onFocusRead(nullptr);
        // No look starts past the bound, and none waits longer than one call.
        EXPECT_LE(loop().clock().now() - started, Injector::kTargetAnswerBound + c.readTakes);
    }
}

// The first tap of the shortcut opens the menu bar of Firefox, GTK and Qt applications, which
// then hold the focus while the session starts, and the field behind hides its caret.
TEST_F(TargetSnapshotTest, CaptureBehindAMenuTakesTheFieldAndNeverTheMenu) {
    struct Case {
        const char* name;
        // The field the menu reports as having had the focus before it, which is what the capture
        // may take in place of the menu.
        std::optional<std::string> behindMenu;
        std::optional<std::string> captured;
    };
    const std::vector<Case> cases = {
        {"the field the menu took the focus from", "field", "field"},
        {"no field named", std::nullopt, std::nullopt},
        {"a field of another process", "overlay", std::nullopt},
    };
    ax().addElement("overlay", N(999, "AXTextField"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Models the hidden caret, which is why no case expects a selected range.
        ax().node("field").selection.reset();
        ax().setMenuFocus(kPid, c.behindMenu);
        testing::internal::CaptureStderr();
        const auto target = capture();
        (void)testing::internal::GetCapturedStderr();
        // A menu is a focus that could be read, so even without a usable field the capture does
        // not fall back to application level. If it did, the check below would pass on the
        // application alone.
        EXPECT_FALSE(target.appLevelOnly);
        EXPECT_EQ(target.focusedElement ? std::optional(target.focusedElement->path) : std::nullopt, c.captured);
        EXPECT_FALSE(target.selectedRange);
        // Once the menu has closed, only a captured field is ever a target to write to.
        ax().setApplicationFocus(kPid, "field");
        // A captured field passes without a range, as only the element is compared. A target
        // without an element that is not application-level fails, though "field" now has the
        // focus.
        EXPECT_EQ(Injector::isTargetUnchanged(target), c.captured.has_value());
    }
}

TEST_F(TargetSnapshotTest, SnapshotWithoutElementThatIsNotAppLevelNeverPasses) {
    // Built by hand in the state a capture leaves behind a menu that names no field: a process id,
    // no element and no application-level mark.
    Injector::TargetSnapshot target;
    target.appPID = kPid;
    EXPECT_FALSE(Injector::isTargetUnchanged(target));
}

// A web page: "area" (AXWebArea) <- "group" <- the element under test.
class WebEditorTest : public DeliveryFixture {
protected:
    void page(const std::string& role, std::optional<std::string> subrole, bool insideWebArea) {
        // Outside a web area the top element is a plain group, so both pages have the same depth
        // and differ only in that role.
        ax().addElement("area", N(kPid, insideWebArea ? "AXWebArea" : "AXGroup"));
        ax().addElement("group", N(kPid, "AXGroup", std::nullopt, std::nullopt, std::nullopt, "area"));
        Node n = N(kPid, role, std::move(subrole));
        n.parent = "group";
        ax().addElement("el", n);
    }
    bool web(const std::optional<std::string>& bundle) {
        return Injector::isWebEditor(platform::sim::SimAccessibility::element("el"), bundle);
    }
};

TEST_F(WebEditorTest, OnlyNonSecureTextAreasInsideAWebAreaOfAListedHost) {
    // The loops make 32 combinations, 16 for each host, and just one per host is a web editor: a
    // text area, not secure, inside the web area.
    for (const char* host : {"com.apple.Safari", "com.orvane.superagent"}) {
        for (const char* role : {"AXTextArea", "AXTextField", "AXComboBox", "AXGroup"}) {
            for (bool secure : {false, true}) {
                for (bool inside : {false, true}) {
                    SCOPED_TRACE(std::string(host) + " " + role + (secure ? " secure" : "") + (inside ? " web" : ""));
                    page(role, secure ? std::optional<std::string>("AXSecureTextField") : std::nullopt, inside);
                    EXPECT_EQ(web(host), std::string(role) == "AXTextArea" && !secure && inside);
                }
            }
        }
    }
    // This page meets the conditions on the element, so the bundle identifier alone decides.
    // "com.apple.Safari.other" shows that a listed name as a prefix is not enough.
    page("AXTextArea", std::nullopt, true);
    for (const auto& other : std::vector<std::optional<std::string>>{
             std::nullopt, "com.apple.Notes", "com.google.Chrome", "com.apple.Safari.other", "com.tencent.WeWorkMac"})
        EXPECT_FALSE(web(other)) << other.value_or("(none)");
    // An element whose role cannot be read is refused even under a listed host.
    ax().node("el").role.reset();
    EXPECT_FALSE(web("com.apple.Safari"));
}

TEST_F(WebEditorTest, ParentLoopAndOverlongChainGiveFalse) {
    // el -> a -> b -> a ...
    ax().addElement("el", N(kPid, "AXTextArea", std::nullopt, std::nullopt, std::nullopt, "a"));
    ax().addElement("a", N(kPid, "AXGroup", std::nullopt, std::nullopt, std::nullopt, "b"));
    // Closes the loop: a and b are each other's parent and no web area is on the way, so the walk
    // up can end only by its own limit.
    ax().addElement("b", N(kPid, "AXGroup", std::nullopt, std::nullopt, std::nullopt, "a"));
    EXPECT_FALSE(web("com.apple.Safari"));

    // A chain of groups whose web area is the n-th element examined (the element is the 1st).
    const auto chain = [&](int webAreaPosition) {
        // The 70 elements reach beyond both positions tried, so the limit ends the walk and not
        // the end of the chain. A second call sets the roles anew, which turns the earlier web
        // area back into a group.
        for (int i = 1; i <= 70; ++i) {
            Node n = N(kPid, i == 1 ? "AXTextArea" : (i == webAreaPosition ? "AXWebArea" : "AXGroup"));
            n.parent = "n" + std::to_string(i + 1);
            ax().addElement("n" + std::to_string(i), n);
        }
        return Injector::isWebEditor(platform::sim::SimAccessibility::element("n1"), "com.apple.Safari");
    };
    // At most 64 elements are examined, the starting one included: a web area at n64 is still
    // found, one at n65 is not.
    EXPECT_TRUE(chain(64));
    EXPECT_FALSE(chain(65));
}

}  // namespace
}  // namespace quillon::test
