// The history page model: day groups in the user's local time, retention, clearing, and the
// correction that rewrites an entry and may teach the term memory.
#include <gtest/gtest.h>

#include <limits>

#include "storage/AppLog.h"
#include "ui/HistoryView.h"
#include "ui/PageFixture.h"

namespace quillon {
namespace {

using test::ScopedTimeZone;

// Adds to the page fixture a way to open the page and two that flatten what it shows, or what was
// logged, into strings, so that a failed comparison prints readable text.
class HistoryViewTest : public test::PageFixture {
protected:
    // Tests that fix a zone or seed entries do so before this call, so the view's first grouping
    // already sees both.
    std::unique_ptr<HistoryView> openView() { return std::make_unique<HistoryView>(); }

    // "label: text text | label: text" of the groups, for compact comparisons.
    static std::string describe(const std::vector<HistoryDayGroup>& groups) {
        // A group with an empty label still adds its colon, so it reads ": a b", and the " | "
        // before the next group is kept because the string is no longer empty.
        std::string out;
        for (const auto& g : groups) {
            if (!out.empty()) out += " | ";
            out += g.label + ":";
            for (const auto& e : g.entries) out += " " + e.text;
        }
        return out;
    }
    // TempHome points the log here.
    std::string logText() const { return test::readText(home.root() + "/quillon.log"); }
    static int count(const std::string& haystack, const std::string& needle) {
        int n = 0;
        // The search resumes one character after the start of the last match, so overlapping
        // matches count too: "aa" is found twice in "aaa".
        for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
        return n;
    }
};

TEST_F(HistoryViewTest, GroupsByLocalDayNewestFirst) {
    // Set before the first localDate, so that the dates made here and the days the page forms come
    // from the same zone.
    ScopedTimeZone zone("Asia/Shanghai");
    const Date same = localDate(2026, 3, 5, 9, 0);
    // Store order is not date order here: the page sorts, and equal dates keep store order.
    seedHistory({
        dictation("三月四日晚上", localDate(2026, 3, 4, 23, 59)),
        dictation("同一时刻甲", same),
        quickAnswer("问题", "快问不在这里", localDate(2026, 3, 6, 8, 0)),
        dictation("三月五日下午", localDate(2026, 3, 5, 15, 30)),
        dictation("同一时刻乙", same),
        dictation("三月五日零点", localDate(2026, 3, 5, 0, 0)),
        // Seven years earlier 3月5日 was also a Thursday: same label, a different day.
        dictation("二〇一九年", localDate(2019, 3, 5, 10, 0)),
    });
    auto view = openView();
    // 5 March comes first with 15:30, then the two 09:00 entries as stored, then midnight, which
    // opens the day rather than closing the one before. The quick answer of 6 March forms no
    // group, and 2019's 5 March, a Tuesday, stays a group of its own at the end.
    EXPECT_EQ(describe(view->dayGroups()),
              "3月5日 星期四: 三月五日下午 同一时刻甲 同一时刻乙 三月五日零点"
              " | 3月4日 星期三: 三月四日晚上"
              " | 3月5日 星期二: 二〇一九年");
    EXPECT_EQ(HistoryView::timeText(localDate(2026, 3, 5, 9, 7)), "09:07");
}

TEST_F(HistoryViewTest, DaysFollowTheUsersTimeZoneAcrossDaylightSaving) {
    // 2026-03-08 in New York has 23 hours; its first and last minutes are one day.
    ScopedTimeZone zone("America/New_York");
    // With 02:00 to 03:00 skipped, 00:30 and 23:30 lie 22 hours apart and share a day, while 23:59
    // lies just 31 minutes before 00:30 and belongs to the previous one. Distance in seconds can't
    // decide the grouping.
    seedHistory({
        dictation("夏令时当天深夜", localDate(2026, 3, 8, 23, 30)),
        dictation("夏令时当天凌晨", localDate(2026, 3, 8, 0, 30)),
        dictation("前一天深夜", localDate(2026, 3, 7, 23, 59)),
    });
    auto view = openView();
    EXPECT_EQ(describe(view->dayGroups()), "3月8日 星期日: 夏令时当天深夜 夏令时当天凌晨 | 3月7日 星期六: 前一天深夜");
}

TEST_F(HistoryViewTest, DatesNoCalendarCanPlaceComeLastInOneGroup) {
    ScopedTimeZone zone("UTC");
    // NaN compares false with everything, so a sort on the raw value would have no consistent
    // order, and an infinite date would come out as the newest.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto groups = HistoryView::groupByDay({
        dictation("无穷", Date{inf}),
        dictation("正常", localDate(2026, 1, 1, 12, 0)),
        dictation("非数", Date{nan}),
    });
    ASSERT_EQ(groups.size(), 2u);
    // The two entries stood on either side of the ordinary one, yet share a group with an empty
    // label and keep their given order.
    EXPECT_EQ(describe(groups), "1月1日 星期四: 正常 | : 无穷 非数");
}

TEST_F(HistoryViewTest, EmptyWithOnlyQuickAnswersAndClearKeepsThem) {
    ScopedTimeZone zone("Asia/Shanghai");
    // The store is kept in a variable so that the test can change it behind the open view.
    auto history = seedHistory({quickAnswer("问", "答", localDate(2026, 3, 5, 9, 0))});
    auto view = openView();
    EXPECT_FALSE(view->hasDictations());

    history->addDictation("原文", "一条听写", "备忘录", 2);
    EXPECT_TRUE(view->hasDictations());  // rebuilt when the store published

    // Asking raises the confirmation and removes nothing; answering no lowers it again and the
    // dictation is still there.
    view->requestClear();
    EXPECT_TRUE(view->confirmClear());
    view->answerClear(false);
    EXPECT_FALSE(view->confirmClear());
    EXPECT_TRUE(view->hasDictations());

    view->requestClear();
    view->answerClear(true);
    EXPECT_FALSE(view->confirmClear());
    EXPECT_FALSE(view->hasDictations());
    // Stops the test here if the list is empty, since front() on an empty list is undefined. The
    // one entry left is the quick answer, which clearing spares.
    ASSERT_EQ(history->entries->size(), 1u);
    EXPECT_TRUE(history->entries->front().isQuickQA());
}

TEST_F(HistoryViewTest, RetentionChoices) {
    auto view = openView();
    int changes = 0;
    // Attached after the view is built, so the count covers the four settings below and nothing
    // from construction.
    view->setOnChange([&] { ++changes; });
    auto& config = ConfigStore::shared();

    EXPECT_EQ(view->retentionDays(), 0);  // none reads as for ever
    EXPECT_EQ(view->retentionChoiceIndex(), 0u);

    struct Case {
        std::int64_t days;
        // Position among the offered choices: 0 days is at 0, 30 at 1 and 7 at 2. Empty means that
        // no choice is marked as current.
        std::optional<std::size_t> index;
    };
    // 14 is a hand-edited value: no choice matches it.
    for (const Case c : {Case{7, 2u}, Case{30, 1u}, Case{0, 0u}, Case{14, std::nullopt}}) {
        view->setRetentionDays(c.days);
        // The number is stored as given, 14 included, and not moved to the nearest choice.
        EXPECT_EQ(config.cfg().historyRetentionDays, std::optional<std::int64_t>(c.days)) << c.days;
        EXPECT_EQ(view->retentionChoiceIndex(), c.index) << c.days;
        EXPECT_TRUE(config.hasPendingSave());
    }
    EXPECT_EQ(changes, 4);
}

TEST_F(HistoryViewTest, ChoosingSevenDaysRemovesNothingUntilTheStorePrunes) {
    // adding takes seconds, so this is thirty days of 86400 s back, well past the seven days
    // chosen below.
    auto history = seedHistory({dictation("很久以前", Date::now().adding(-30 * 86400.0))});
    auto view = openView();
    view->setRetentionDays(7);
    EXPECT_TRUE(view->hasDictations());
    history->addDictation("", "今天", "备忘录", 1);  // adding prunes
    // The new entry made the store drop the old one, and the open view has followed: one group is
    // left, holding today's entry.
    ASSERT_EQ(view->dayGroups().size(), 1u);
    EXPECT_EQ(view->dayGroups().front().entries.front().text, "今天");
}

struct CorrectionCase {
    const char* why;
    std::string before;
    std::string after;
    // The dictionary's word "澜湾塔", if any: "manual", "auto" (learned, no pack) or "pack".
    std::string wordKind;
    // Concerns the term memory alone; the entry's text is rewritten in the false cases as well.
    bool learns;
    // End of the expected log line, read only when learns is true. The counts are characters of
    // the whole term, not of the part that changed: 兰湾塔 to 澜湾塔 differs in one character but gives
    // 3 and 3, macbook to MacBook 7 and 7.
    std::string logTail;
};

TEST_F(HistoryViewTest, SavingACorrectionRewritesTheEntryAndLearnsOnlyAcceptedPairs) {
    // clang-format off
    const CorrectionCase cases[] = {
        {"unchanged text", "我们在兰湾塔开会", "我们在兰湾塔开会", "manual", false, ""},
        {"a known term corrected", "我们在兰湾塔开会", "我们在澜湾塔开会", "manual", true, "wrongChars=3 correctChars=3"},
        {"a pack term counts as known", "我们在兰湾塔开会", "我们在澜湾塔开会", "pack", true, "wrongChars=3 correctChars=3"},
        {"learned terms without a pack are not known", "我们在兰湾塔开会", "我们在澜湾塔开会", "auto", false, ""},
        {"Latin spelling fixed without any term", "打开macbook", "打开MacBook", "", true, "wrongChars=7 correctChars=7"},
        {"a rewrite is saved, not learned", "今天下午开会", "明天上午再说", "", false, ""},
        {"an empty text is saved as typed", "今天下午开会", "", "", false, ""},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        resetShared();
        // The file goes as well as the shared stores, and before the store is asked for again;
        // otherwise a word or wrong form learned in an earlier case could be read back and decide
        // this one.
        std::remove(dictionaryPath().c_str());
        auto& dictionary = DictionaryStore::shared();
        if (!c.wordKind.empty()) {
            Hotword w;
            w.id = Uuid::random();
            w.term = "澜湾塔";
            // "manual" and "pack" both leave this false; what sets "pack" apart is the pack name
            // added below. An empty kind skips the block and leaves the dictionary without words.
            w.autoLearned = c.wordKind == "auto";
            if (c.wordKind == "pack") w.pack = "文旅";
            ASSERT_TRUE(dictionary.persist({w}));
        }
        auto history = seedHistory({dictation(c.before, Date::now())});
        // A copy, not a reference: the save rewrites the stored entry, and the old id, raw text,
        // date, app and duration are compared with it afterwards.
        const HistoryEntry entry = history->entries->front();
        auto view = openView();
        view->beginCorrection(entry);
        // The log keeps growing over the cases, so its length is noted and just the part written
        // by the save is searched.
        const std::size_t logBefore = logText().size();

        // No value means success; a failed save returns the message to show, as the next test has
        // it.
        EXPECT_EQ(view->saveCorrection(entry, c.after), std::nullopt);
        EXPECT_FALSE(view->correctionEntry().has_value());
        // The message is the same whether or not a pair was learned.
        EXPECT_EQ(view->learningConfirmation(), std::string(HistoryView::kSavedMessage));
        const HistoryEntry& saved = history->entries->front();
        EXPECT_EQ(saved.text, c.after);
        EXPECT_EQ(saved.id, entry.id);
        EXPECT_EQ(saved.raw, entry.raw);
        EXPECT_EQ(saved.date, entry.date);
        EXPECT_EQ(saved.app, entry.app);
        EXPECT_EQ(saved.duration, entry.duration);

        const std::string log = logText().substr(logBefore);
        // The closing space ends the number, so "count=10" would not match.
        const std::string line = "[edit] explicit_history_learning=accepted count=1 ";
        EXPECT_EQ(count(log, line), c.learns ? 1 : 0) << log;
        if (c.learns) {
            EXPECT_NE(log.find(line + c.logTail + "\n"), std::string::npos) << log;
            const auto& learned = dictionary.words.get();
            // In the Latin case the dictionary began empty, so learning must also have created the
            // word that carries the wrong form.
            EXPECT_TRUE(std::any_of(learned.begin(), learned.end(),
                                    [](const Hotword& w) { return w.wrongForms && !w.wrongForms->empty(); }));
        }
        view->dismissLearningConfirmation();
        EXPECT_FALSE(view->learningConfirmation().has_value());
    }
}

TEST_F(HistoryViewTest, AnEntryRemovedWhileItsSheetIsOpenFailsAndKeepsTheSheet) {
    auto history = seedHistory({dictation("我们在兰湾塔开会", Date::now())});
    // A copy again, because the store's own entry is gone by the time the correction is saved.
    const HistoryEntry entry = history->entries->front();
    auto view = openView();
    view->beginCorrection(entry);
    history->clear(HistoryKind::dictation);  // removed elsewhere

    EXPECT_EQ(view->saveCorrection(entry, "我们在澜湾塔开会"), std::string(HistoryView::kSaveFailedMessage));
    // The sheet stays open beside the returned message, and no confirmation is raised.
    EXPECT_TRUE(view->correctionEntry().has_value());
    EXPECT_FALSE(view->learningConfirmation().has_value());
    EXPECT_EQ(logText().find("explicit_history_learning"), std::string::npos);
    EXPECT_TRUE(DictionaryStore::shared().words->empty());
}

}  // namespace
}  // namespace quillon
