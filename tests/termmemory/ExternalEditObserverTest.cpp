// Watching the target field after a delivery on the simulated desktop and the virtual clock:
// when an observation starts, how it ends, and what it learns.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "DictionaryStoreFixture.h"
#include "platform/sim/SimAccessibility.h"
#include "storage/EditCompatStore.h"
#include "storage/KnowledgeStore.h"
#include "termmemory/ExternalEditObserver.h"

namespace quillon::test {
namespace {

using platform::sim::SimAccessibility;
using std::chrono::milliseconds;

// Drives an ExternalEditObserver through simulated user edits and judges it by its session, its
// log lines, the per-app readability record and the terms learned. Tests call deliver() to fill
// the field and request an observation, then alternate setField() with advance(), because the
// observer's delayed start and its polls run only as the virtual clock moves. beginCase() builds
// the desktop before the observer, and calling it again replaces both. Config, log file and
// dictionary outlive a case, so it resets the learning switch and notes where the log stood for
// caseLog().
class ExternalEditObserverTest : public DictionaryStoreFixture {
protected:
    static constexpr std::int32_t kPid = 4242;

    void SetUp() override {
        DictionaryStoreFixture::SetUp();
        beginCase();
    }
    void TearDown() override {
        // The observer goes before the base fixture is torn down, so its pending work cannot
        // outlive what that fixture provides.
        observer.reset();
        DictionaryStoreFixture::TearDown();
    }
    // A fresh desktop and observer: "Notes" in front with its focused, empty text field.
    // Table tests call it for each case; the dictionary and the log carry over.
    void beginCase() {
        // The old observer is destroyed before its accessibility tree is swapped, so it cannot
        // poll the new desktop.
        observer.reset();
        ax_ = std::make_shared<SimAccessibility>();
        platform::setAccessibility(ax_);
        SimAccessibility::Node field;
        field.pid = kPid;
        field.role = "AXTextField";
        ax().addElement("field", field);
        ax().setApplicationFocus(kPid, "field");
        ax().setSystemWideFocus("field");
        home.workspace().setFrontmostApplication(platform::RunningApplication{kPid, "com.example.notes", "Notes"});
        // The config outlasts a case: without this, a case that switched learning off would also
        // stop the cases after it.
        setLearningEnabled(std::nullopt);
        // Taken before the observer is built, so anything the new observer logs counts towards
        // this case.
        logOffset_ = log().size();
        observer = std::make_unique<ExternalEditObserver>([this] { ++rebuilds; });
    }

    SimAccessibility& ax() { return *ax_; }
    // The snapshot names the same pid and element that beginCase() puts in front, so the observer
    // finds its target unchanged unless a test moves the focus or the front application.
    static Injector::TargetSnapshot target() {
        Injector::TargetSnapshot t;
        t.appPID = kPid;
        t.appName = "Notes";
        t.focusedElement = SimAccessibility::element("field");
        return t;
    }
    // nullopt makes the value unreadable, which differs from an empty string. The observer sees
    // the new value at its next poll, so a test must advance the clock afterwards.
    void setField(std::optional<std::string> value) { ax().node("field").value = std::move(value); }
    // The field holds the delivered text, then the core starts the observation.
    void deliver(const std::string& text) {
        setField(text);
        observer->beginEditLearningIfAllowed(text, target(), false, 0);
    }
    void advance(int ms) { home.loop().advance(milliseconds(ms)); }
    std::string log() const { return readText(home.root() + "/quillon.log"); }
    // The log lines written since the case began.
    std::string caseLog() const { return log().substr(logOffset_); }
    // The search resumes one character past each hit, so overlapping matches count: "aa" occurs
    // twice in "aaa".
    static int occurrences(const std::string& haystack, const std::string& needle) {
        int n = 0;
        for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
        return n;
    }
    std::vector<std::string> learnedTerms() { return terms(DictionaryStore::shared()); }
    // Changes one field of a copy of the current config and stores the whole copy back, so the
    // other settings keep their values.
    void setLearningEnabled(std::optional<bool> enabled) {
        Config cfg = ConfigStore::shared().cfg();
        cfg.externalEditLearningEnabled = enabled;
        ConfigStore::shared().setCfg(std::move(cfg));
    }

    std::unique_ptr<ExternalEditObserver> observer;
    // Counts the callback given to the observer. beginCase() does not reset it, so in a table test
    // it would add up across cases.
    int rebuilds = 0;

private:
    std::shared_ptr<SimAccessibility> ax_;
    std::size_t logOffset_ = 0;
};

TEST_F(ExternalEditObserverTest, StableEditIsLearnedWithoutLoggingTheField) {
    deliver("请联系张伟");
    // One millisecond short of the 500 ms start delay, to pin the boundary from both sides.
    advance(499);
    EXPECT_FALSE(observer->editSession());
    advance(1);
    ASSERT_TRUE(observer->editSession());
    EXPECT_EQ(observer->editSession()->postInsertValue, "请联系张伟");
    // Sizes are in characters, not bytes: the five characters here take 15 bytes in UTF-8.
    EXPECT_NE(log().find("[edit] capability=readable observation=started app=Notes insertedChars=5 fieldChars=5"),
              std::string::npos);
    // The first successful read records the app as readable; the unreadable case below records
    // false.
    EXPECT_EQ(EditCompatStore::shared().apps.get().at("Notes"), true);

    setField("请联系张");  // the user is still typing: each change moves the settle time
    advance(500);          // t = 1.0 s
    setField("请联系张威");
    advance(500);  // t = 1.5 s: last change seen here
    advance(1000);
    EXPECT_TRUE(observer->editSession()) << "settled before the value had been stable for 1.5 s";
    advance(500);  // t = 3.0 s
    EXPECT_FALSE(observer->editSession());

    // Only 伟 became 威, yet the pair learned is the whole name, 张伟 to 张威, hence the two characters
    // on each side in the log line below. The passing value 请联系张 teaches nothing.
    EXPECT_EQ(learnedTerms(), std::vector<std::string>{"张威"});
    EXPECT_EQ(rebuilds, 1);
    const std::string lines = log();
    // One line for each changed value a poll saw: 请联系张 at 1.0 s and 请联系张威 at 1.5 s.
    EXPECT_EQ(occurrences(lines, "[edit] observed_change=true app=Notes fieldChars="), 2);
    EXPECT_NE(lines.find("[edit] learning=accepted reason=stable_explicit_edit count=1 createdTerm=true "
                         "addedWrongForm=true wrongChars=2 correctChars=2"),
              std::string::npos);
    // Every value the field held contains 张, so this one character stands for any leaked text.
    EXPECT_EQ(lines.find("张"), std::string::npos) << "a field value reached the log";
}

TEST_F(ExternalEditObserverTest, RestoredValueTeachesNothingAndEndsAtTheLimit) {
    deliver("请联系张伟");
    advance(1000);
    setField("请联系张威");
    advance(500);
    setField("请联系张伟");  // undone before it settled: no user change remains
    // The clock already stands at 1.5 s, so this brings it to 55 s. The observation began at 0.5 s
    // and is then 54.5 s old, just under the limit.
    advance(ExternalEditObserver::kObservationLimit.count() - 1500);
    ASSERT_TRUE(observer->editSession());
    advance(500);  // 55 s after the start
    EXPECT_FALSE(observer->editSession());
    EXPECT_NE(log().find("[edit] 结算无可学习变化 reason=observe_timeout"), std::string::npos);
    EXPECT_TRUE(learnedTerms().empty());
    EXPECT_EQ(rebuilds, 0);
}

TEST_F(ExternalEditObserverTest, UnreadableFieldIsReadThreeTimesThenRecorded) {
    setField(std::nullopt);
    observer->beginEditLearningIfAllowed("请联系张伟", target(), false, 0);
    for (int read = 1; read <= 3; ++read) {
        advance(500);
        EXPECT_EQ(ax().valueReads("field"), read) << "read " << read << " at " << read * 500 << " ms";
    }
    advance(5000);
    // The count stays at three over ten more poll intervals: the observer has given up, not merely
    // slowed down.
    EXPECT_EQ(ax().valueReads("field"), 3);
    EXPECT_FALSE(observer->editSession());
    EXPECT_EQ(occurrences(log(), "[edit] capability=unreadable learning=disabled app=Notes"), 1);
    EXPECT_EQ(EditCompatStore::shared().apps.get().at("Notes"), false);
}

TEST_F(ExternalEditObserverTest, ClearedInputComparesWithTheLastValueSeen) {
    deliver("请联系张伟");
    advance(1000);
    setField("请联系张威");
    advance(500);
    // A lone space counts as cleared. The session ends at the next poll, without the 1.5 s of
    // stability an ordinary edit needs, and 请联系张威 is compared instead of the blank.
    setField(" ");
    advance(500);
    EXPECT_FALSE(observer->editSession());
    EXPECT_NE(log().find("[edit] learning=accepted reason=input_cleared"), std::string::npos);
    EXPECT_EQ(learnedTerms(), std::vector<std::string>{"张威"});
}

// Every other end of an observation evaluates what was seen so far.
TEST_F(ExternalEditObserverTest, EndingsSettleWithTheirReason) {
    struct Case {
        const char* reason;
        std::function<void()> act;
        bool listen;  // the core forwards activation notifications
    };
    const Case cases[] = {
        {"app_switch",
         [this] {
             home.workspace().setFrontmostApplication(platform::RunningApplication{7, "org.example.other", "Other"});
         },
         false},
        {"app_switch",
         [this] {
             home.workspace().setFrontmostApplication(platform::RunningApplication{7, "org.example.other", "Other"});
         },
         true},
        {"focus_change",
         [this] {
             SimAccessibility::Node other;
             other.pid = kPid;
             ax().addElement("other", other);
             ax().setSystemWideFocus("other");
         },
         false},
        {"accessibility_lost", [this] { ax().setTrusted(false); }, false},
        {"next_recording", [this] { observer->settleEditObservation("next_recording"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reason) + (c.listen ? " (notification)" : " (poll)"));
        beginCase();
        // Must follow beginCase(), which has just made a new observer that is not listening yet.
        if (c.listen) observer->listenForFrontApplicationChanges();
        deliver("请联系张伟");
        advance(1000);
        setField("请联系张威");
        advance(500);
        ASSERT_TRUE(observer->editSession());
        c.act();
        // The edit has been stable for only 0.5 s by now, so the ending under test, not a settled
        // edit, must have closed the session.
        advance(500);
        EXPECT_FALSE(observer->editSession());
        // Notification and poll may both come: the later finds nothing and does nothing.
        advance(60'000);
        // The trailing space makes the reason match as a whole word. caseLog() is needed because
        // two cases share the reason app_switch.
        EXPECT_EQ(occurrences(caseLog(), "[edit] learning=accepted reason=" + std::string(c.reason) + " "), 1);
        EXPECT_EQ(occurrences(caseLog(), "[edit] learning="), 1);
    }
}

TEST_F(ExternalEditObserverTest, SecondDeliveryVoidsTheFirstDelayedStart) {
    deliver("请联系张伟");
    advance(300);
    deliver("明天问李明确认一下");
    // The first start was due at 500 ms; the second delivery came at 300 ms, so its own start is
    // due at 800 ms.
    advance(200);  // the first start's time: it finds a newer serial
    EXPECT_FALSE(observer->editSession());
    EXPECT_EQ(ax().valueReads("field"), 0);
    advance(300);
    ASSERT_TRUE(observer->editSession());
    EXPECT_EQ(observer->editSession()->insertedText, "明天问李明确认一下");
    EXPECT_EQ(occurrences(log(), "observation=started"), 1);
}

TEST_F(ExternalEditObserverTest, SecureFieldIsNeverObserved) {
    ax().node("field").subrole = "AXSecureTextField";
    deliver("hunter2");
    advance(5000);
    EXPECT_FALSE(observer->editSession());
    // The field is refused before its value is read, so the password never enters the observer. No
    // readability verdict is stored for the app either.
    EXPECT_EQ(ax().valueReads("field"), 0);
    EXPECT_NE(log().find("[edit] secure_input=true learning=disabled app=Notes"), std::string::npos);
    EXPECT_TRUE(EditCompatStore::shared().apps.get().empty());
}

TEST_F(ExternalEditObserverTest, GateRefusals) {
    struct Case {
        const char* line;
        std::function<void()> arrange;
        bool generated;
    };
    const Case cases[] = {
        {"[edit] 外部修改自动学习已关闭，跳过观察", [this] { setLearningEnabled(false); }, false},
        {"[edit] 生成模式输出，不启动外部编辑学习", [] {}, true},
        {"[edit] 无辅助功能权限，不启动外部编辑学习", [this] { ax().setTrusted(false); }, false},
        {"[edit] target_changed=true learning=disabled app=Notes",
         [this] {
             home.workspace().setFrontmostApplication(platform::RunningApplication{7, "org.example.other", "Other"});
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        beginCase();
        // Runs after beginCase(), which would otherwise undo the arranged state by restoring the
        // setting and the desktop.
        c.arrange();
        setField("请联系张伟");
        observer->beginEditLearningIfAllowed("请联系张伟", target(), c.generated, 0);
        advance(2000);
        EXPECT_FALSE(observer->editSession());
        EXPECT_EQ(ax().valueReads("field"), 0);
        EXPECT_EQ(occurrences(caseLog(), c.line), 1);
    }
}

TEST_F(ExternalEditObserverTest, SettingOffDuringObservationDropsItSilently) {
    setLearningEnabled(std::nullopt);  // absent counts as on
    deliver("请联系张伟");
    advance(1000);
    setField("请联系张威");
    ASSERT_TRUE(observer->editSession());
    setLearningEnabled(false);
    advance(500);
    EXPECT_FALSE(observer->editSession());
    // Runs past the 55 s limit to show that the dropped session does not settle later by timeout.
    advance(60'000);
    EXPECT_EQ(log().find("[edit] learning="), std::string::npos);
    EXPECT_EQ(log().find("结算"), std::string::npos);
    EXPECT_TRUE(learnedTerms().empty());
}

TEST_F(ExternalEditObserverTest, FieldThatStopsAnsweringIsToleratedWithOneLine) {
    deliver("请联系张伟");
    advance(500);
    setField(std::nullopt);
    // Five failed polls in a row give one line and leave the session open.
    advance(5 * 500);
    EXPECT_TRUE(observer->editSession());
    EXPECT_EQ(occurrences(log(), "[edit] polling 连续读不到 AX value，等待 timeout/focus 结算"), 1);
    // One successful read ends the run of failures, so the next three failed polls earn a line of
    // their own.
    setField("请联系张伟");
    advance(500);
    setField(std::nullopt);
    advance(3 * 500);
    EXPECT_EQ(occurrences(log(), "[edit] polling 连续读不到 AX value"), 2) << "one line per run of failures";
}

TEST_F(ExternalEditObserverTest, SkippedEditIsLoggedWithItsReasonAndSizes) {
    deliver("今天开会");
    advance(1000);
    setField("今天开会讨论预算");
    advance(2000);
    // The old text survives whole and 讨论预算 is only appended, from 4 to 8 characters, so there is
    // no wrong form to pair with a right one.
    EXPECT_NE(
        log().find("[edit] skipped replacement: pure_insertion reason=stable_explicit_edit baseline=4字 final=8字"),
        std::string::npos);
    EXPECT_TRUE(learnedTerms().empty());
}

TEST_F(ExternalEditObserverTest, KnownTermsComeFromOwnWordsPacksAndKnowledge) {
    auto& store = DictionaryStore::shared();
    ASSERT_TRUE(store.addHotword("澜湾塔"));
    ASSERT_TRUE(
        store.learnCorrection(ReplacementAnalysis::accepted({"张伟", "张威"}), DictionaryLearningSource::externalEdit));
    // The second field sorts the names: 人 goes to people, 项目 to projects, and 会议 only to the
    // general set.
    KnowledgeStore::shared().ingest({{"黎明", "人", ""}, {"星河", "项目", ""}, {"晨会", "会议", ""}});

    const auto t = ExternalEditObserver::editLearningKnownTerms();
    EXPECT_EQ(t.known, (ReplacementDiffAnalyzer::TermSet{"澜湾塔", "黎明", "星河", "晨会"}))
        << "learned terms are not known";
    EXPECT_EQ(t.people, ReplacementDiffAnalyzer::TermSet{"黎明"});
    EXPECT_EQ(t.projects, ReplacementDiffAnalyzer::TermSet{"星河"});

    // A known term makes a whole-word correction learnable.
    deliver("我们在兰湾塔开会");
    advance(1000);
    setField("我们在澜湾塔开会");
    advance(2000);
    // createdTerm is false because addHotword() already stored 澜湾塔; the correction attaches to
    // that term.
    EXPECT_NE(log().find("[edit] learning=accepted reason=stable_explicit_edit count=1 createdTerm=false"),
              std::string::npos);
}

TEST_F(ExternalEditObserverTest, DroppedObserverLeavesNothingScheduled) {
    deliver("请联系张伟");
    // Destroyed while the delayed start is still pending. Running the clock on would expose a
    // callback that still reached the dead observer.
    observer.reset();
    advance(60'000);
    EXPECT_EQ(ax().valueReads("field"), 0);
}

}  // namespace
}  // namespace quillon::test
