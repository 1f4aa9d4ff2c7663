/*
 * Checks the home page's totals, today's line and digest card against chosen clocks, zones and
 * store contents. Three tests fill the stores with load and compute the figures straight from the
 * history and digest stores; the last builds a real view and counts its callbacks as stores
 * publish. The minutes-saved arithmetic is tested alone, without stores. Where the calendar day
 * matters, the zone is set before any time is made from it, and the clock before the figures are
 * computed.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <limits>

#include "PageStores.h"
#include "ui/HomeView.h"

namespace quillon {
namespace {

using test::historyEntry;
using test::localTime;
using test::quickEntry;

class HomeViewTest : public test::PageStoresTest {
protected:
    // Digit grouping as a Chinese desktop shows it.
    void SetUp() override {
        PageStoresTest::SetUp();
        // The ICU default locale is process-wide. It is saved before being replaced and restored
        // in TearDown, or later tests in the same program would format numbers as zh_CN.
        saved_ = icu::Locale::getDefault();
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("zh_CN"), status);
    }
    void TearDown() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }
    icu::Locale saved_;

    // Computes afresh from the stores on each call, so a table loop can reload them and needs no
    // view.
    HomeFigures figures() const { return HomeView::compute(*history, *digest); }
};

TEST(MinutesSavedTest, TypingAtFortyCharactersAMinuteTruncatedAndNeverGarbage) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t characters;
        double seconds;
        std::int64_t minutes;
    };
    // Minutes are characters / 40 less seconds / 60, cut to whole minutes and not below zero: 5000
    // characters in no time give 125. At -1e300 s the result is about 1.7e298, and converting such
    // a double to a 64-bit integer is undefined in C++, so it has to be clamped first.
    const Case cases[] = {
        {100, 90, 1},          // 2.5 − 1.5
        {10, 60, 0},           // −0.75 is no saving
        {0, 0, 0},             //
        {5000, 0, 125},        //
        {79, 0, 1},            // 1.975 truncates
        {100, kNaN, 0},        // a corrupt duration
        {100, kInf, 0},        //
        {100, -kInf, 0},       // +∞ is not a figure either
        {kMax, -1e300, kMax},  // past the 64-bit range: clamped
        {4000000000000, 0, 100000000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(minutesSaved(c.characters, c.seconds), c.minutes) << c.characters << " in " << c.seconds << " s";
}

TEST_F(HomeViewTest, FigureTable) {
    test::ScopedTimeZone zone("Asia/Shanghai");
    setNow(localTime(2027, 5, 8, 15));  // a Saturday afternoon
    const double today = localTime(2027, 5, 8, 9, 30);
    const double twoDaysAgo = localTime(2027, 5, 6, 23, 59);
    struct Case {
        const char* what;
        std::vector<HistoryEntry> entries;
        // In order: all characters, speaking time, minutes saved, days used, today's characters,
        // the most used app, the day line and the digest card.
        HomeFigures expected;
    };
    // In the totals row 90 + 3725 s is 1 h 3 min, the missing duration adding nothing; 5101 / 40
    // less 63.6 min leaves 63 whole minutes, 1 h 3 min again. Days run from the first entry's day
    // to today, both included, so entries on the 6th and the 8th make 3. In the clamped row
    // 9223372036854775807 minutes are 153722867280912930 h and 7 min.
    const std::vector<Case> cases{
        {"empty history", {}, {"0", "0 秒", "0 分钟", "0 天", "0 字", "—", "5月8日 · 星期六 · 0 字 · 省 0 分钟", {}}},
        {"emoji and joined sequences count as one character each",
         {historyEntry(today, "👍🏽👨‍👩‍👧🇨🇳好", 2.0, "Slack")},
         {"4", "2 秒", "0 分钟", "1 天", "4 字", "Slack", "5月8日 · 星期六 · 4 字 · 省 0 分钟", {}}},
        {"quick answers change nothing",
         {quickEntry(today, "问一个问题", std::string(400, 'x')), quickEntry(today, "再问", "答")},
         {"0", "0 秒", "0 分钟", "0 天", "0 字", "—", "5月8日 · 星期六 · 0 字 · 省 0 分钟", {}}},
        {"totals over all days, today's figures over today only",
         {historyEntry(today, std::string(100, 'a'), 90.0, "Mail"),
          historyEntry(twoDaysAgo, std::string(5000, 'b'), 3725.0, "Notes"),
          historyEntry(twoDaysAgo, "c", std::nullopt, "Notes")},
         {"5,101",
          "1 小时 3 分",
          "1 小时 3 分钟",
          "3 天",
          "100 字",
          "Notes",
          "5月8日 · 星期六 · 100 字 · 省 1 分钟",
          {}}},
        {"durations that add up to infinity",
         {historyEntry(today, std::string(400, 'a'), 1.7e308), historyEntry(today, "b", 1.7e308)},
         {"401", "0 秒", "0 分钟", "1 天", "401 字", "微信", "5月8日 · 星期六 · 401 字 · 省 0 分钟", {}}},
        {"a negative duration far past the range is clamped",
         {historyEntry(today, "a", -1e300)},
         {"1",
          "0 秒",
          "153722867280912930 小时 7 分钟",
          "1 天",
          "1 字",
          "微信",
          "5月8日 · 星期六 · 1 字 · 省 153722867280912930 小时 7 分钟",
          {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.entries);
        EXPECT_EQ(figures(), c.expected);
    }
}

TEST_F(HomeViewTest, TodayIsTheLocalCalendarDayAcrossDaylightSaving) {
    test::ScopedTimeZone zone("Europe/Berlin");
    struct Case {
        const char* what;
        double now;
        double startOfDay;  // just after local midnight
        double dayBefore;   // just before it
        const char* dayLine;
    };
    // Summer time begins at 02:00 on 28 March 2027 (a 23-hour day) and ends at 03:00 on
    // 31 October 2027 (a 25-hour day).
    const Case cases[] = {
        {"spring forward", localTime(2027, 3, 28, 23, 30), localTime(2027, 3, 28, 0, 10),
         localTime(2027, 3, 27, 23, 50), "3月28日 · 星期日 · 10 字 · 省 0 分钟"},
        {"fall back", localTime(2027, 10, 31, 23, 50), localTime(2027, 10, 31, 0, 10), localTime(2027, 10, 30, 23, 50),
         "10月31日 · 星期日 · 10 字 · 省 0 分钟"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setNow(c.now);
        // Today's two texts have 9 + 1 = 10 characters. One day before dayBefore there is no clock
        // change in between, so 86400 s lands on the date before it and the span is three days.
        load({historyEntry(c.startOfDay, "今天第一段口述内容", 1.0), historyEntry(c.now - 60, "好", 1.0),
              historyEntry(c.dayBefore, "昨天很晚的一段话", 1.0), historyEntry(c.dayBefore - 86400, "前天", 1.0)});
        const auto f = figures();
        EXPECT_EQ(f.todayCharacters, "10 字");
        EXPECT_EQ(f.daysUsed, "3 天");
        EXPECT_EQ(f.dayLine, c.dayLine);
    }
}

TEST_F(HomeViewTest, DigestCardShowsOnlyTodaysDigestAndWhatItHolds) {
    test::ScopedTimeZone zone("Asia/Shanghai");
    setNow(localTime(2027, 5, 8, 15));
    // Its local time, 09:05, is what the card's update line shows. A digest without a computing
    // time gives no such line.
    const Date computed = Date::fromUnixSeconds(localTime(2027, 5, 8, 9, 5));
    struct Case {
        const char* what;
        std::optional<DailyDigest> digest;
        HomeDigestCard expected;
    };
    // A digest belongs to today if its key is the date of the clock set above. Its to-dos reach
    // the card unfiltered, the blank one included.
    const std::vector<Case> cases{
        {"no digest", std::nullopt, {}},
        {"yesterday's digest counts as none", digestFor("2027-05-07", "整理需求", {"发周报"}, computed), {}},
        {"today's, to-dos only",
         digestFor("2027-05-08", "", {"联系设计", "  "}, computed),
         {"更新于 09:05 · 约每 4 小时刷新一次", "", {"联系设计", "  "}}},
        {"today's, main thread only, no computing time",
         digestFor("2027-05-08", "评审新版首页", {}),
         {std::nullopt, "评审新版首页", {}}},
        {"today's but empty",
         digestFor("2027-05-08", "", {}, computed),
         {"更新于 09:05 · 约每 4 小时刷新一次", "", {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load({}, c.digest);
        const auto card = figures().digest;
        EXPECT_EQ(card, c.expected);
        // The update time plays no part here: today's empty digest has one and still shows the
        // empty state.
        EXPECT_EQ(card.showsEmptyState(), c.expected.line.empty() && c.expected.todos.empty());
    }
}

TEST_F(HomeViewTest, FiguresFollowEveryStoreThatPublishes) {
    HomeView view(history, metrics, digest);
    int changes = 0;
    view.setOnChange([&] { ++changes; });
    EXPECT_EQ(view.figures().todayCharacters, "0 字");

    history->addDictation("你好世界", "你好，世界。", "备忘录", 3.0);
    EXPECT_EQ(changes, 1);
    // The final text is counted, punctuation included: 你好，世界。 has 6 characters, the raw 你好世界 just
    // 4.
    EXPECT_EQ(view.figures().todayCharacters, "6 字");
    EXPECT_EQ(view.figures().mostUsedApp, "备忘录");
    // A corrected text is counted afresh, not remembered by the entry.
    ASSERT_TRUE(history->updateText(history->entries->front().id, "改好了"));
    EXPECT_EQ(view.figures().todayCharacters, "3 字");

    digest->save(digestFor(todayKey(), "写完首页", {}));
    // The loop is drained before the count is read. The three changes are the new entry, its
    // correction and the digest.
    home.loop().runUntilIdle();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(view.figures().digest.line, "写完首页");

    // The figures are computed from history and digest alone, yet a publishing metrics store is
    // reported to the listener too.
    metrics->recordShortLocal();
    EXPECT_EQ(changes, 4);
}

}  // namespace
}  // namespace quillon
