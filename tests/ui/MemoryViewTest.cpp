/*
 * Pins down the memory page's weekly project rows and the text report made from them. Tests load
 * history, digest and project cards into the stores, build a view over those and compare its rows.
 * Stored projects take precedence, with empty texts filled from today's digest or a default;
 * without projects one row sums up recent dictation. The report is made of the same rows, numbered
 * anew.
 */
#include <gtest/gtest.h>

#include "PageStores.h"
#include "ui/MemoryView.h"

namespace quillon {
namespace {

using test::historyEntry;
using test::quickEntry;
using Row = MemoryView::WeeklyProject;

class MemoryViewTest : public test::PageStoresTest {
protected:
    // A new view per call, so the rows reflect what the last load put into the stores.
    MemoryView view() { return MemoryView(cards, digest, history); }
    std::vector<Row> rows() { return view().weeklyProjects(); }
};

TEST(MemoryViewNamesTest, ListMarksAreStrippedFromTheStart) {
    // A mark is a number in digits or Chinese numerals followed by a separator. 2023年计划 has no
    // separator and stays whole, while the dot in 1.5 counts as one. 零 is not taken as a numeral,
    // a mark further in is kept, and a name that is nothing but a mark becomes empty.
    const std::pair<const char*, const char*> cases[] = {
        {"2、需求评审", "需求评审"},      {"三、周会", "周会"},         {"12. 发布", "发布"},
        {"  7．  复盘 ", "复盘"},         {"2023年计划", "2023年计划"}, {"1.5 版本规划", "5 版本规划"},
        {"十一、收尾", "收尾"},           {"零、收尾", "零、收尾"},     {"一、", ""},
        {"版本 2、上线", "版本 2、上线"},
    };
    for (const auto& [name, stripped] : cases) EXPECT_EQ(MemoryView::stripListPrefix(name), stripped) << name;
}

TEST_F(MemoryViewTest, ProjectCardsFillMissingTextsFromTodaysDigest) {
    struct Case {
        const char* what;
        std::vector<MemoProject> projects;
        std::vector<std::string> todos;
        std::vector<Row> expected;
    };
    // Two different tests meet here: a project's own text is replaced when it is empty, so a
    // single space stays, but a to-do is passed over when it is merely blank. In the second case "
    // \n" and "" are skipped and 联系运维 is taken, while 复盘 keeps its own plan and gets just the
    // default status.
    const std::vector<Case> cases{
        {"status and next as stored; a value of spaces counts as present",
         {project("2、需求评审", "完成初稿", "约评审会"), project("周会", " ", " ")},
         {"补测试"},
         {{"2、需求评审", "完成初稿", "约评审会"}, {"周会", " ", " "}}},
        {"empty texts take the defaults and the first non-blank to-do",
         {project("发布", "", ""), project("复盘", "", "写总结")},
         {" \n", "", "联系运维", "更新文档"},
         {{"发布", "近 7 天已有相关记录，等待更多上下文完善进展。", "联系运维"},
          {"复盘", "近 7 天已有相关记录，等待更多上下文完善进展。", "写总结"}}},
        {"all to-dos blank count as none",
         {project("发布", "上线中", "")},
         {"  ", "\t"},
         {{"发布", "上线中", "继续补充项目进展。"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Filed under today's key, since a digest of another day counts as none.
        load({}, digestFor(todayKey(), "", c.todos), c.projects);
        EXPECT_EQ(rows(), c.expected);
    }
}

TEST_F(MemoryViewTest, AtMostFiveProjectsAreShownAndCopied) {
    std::vector<MemoProject> seven;
    for (int i = 1; i <= 7; ++i) seven.push_back(project("项目" + std::to_string(i), "进展", "计划"));
    load({}, std::nullopt, seven);
    const auto shown = rows();
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown.back().name, "项目5");
    const auto report = view().reportText();
    EXPECT_NE(report.find("5. 项目5"), std::string::npos);
    // The same limit holds for the report: the sixth project must not appear anywhere in it.
    EXPECT_EQ(report.find("项目6"), std::string::npos);
}

TEST_F(MemoryViewTest, WithoutProjectsOneSummaryRowOfTheLastSevenDays) {
    const double week = MemoryView::kRecentWindowSeconds;
    struct Case {
        const char* what;
        std::vector<HistoryEntry> entries;
        std::optional<DailyDigest> digest;
        Row expected;
    };
    // The window includes its far edge: an entry exactly one week old counts, one a second older
    // does not. That leaves 10 + 20 + 30 = 60 characters in 3 entries. The joined family emoji is
    // one character, so with 好 the last case has 2.
    const std::vector<Case> cases{
        {"nothing recent, yesterday's digest counts as none",
         {historyEntry(now() - week - 1, "一秒太早")},
         digestFor("2000-01-01", "", {"旧的待办"}),
         {"一、Quillon 使用与沉淀", "近 7 天暂无足够内容生成项目周报。", "继续记录关键进展。"}},
        {"three entries of 10, 20 and 30 characters; quick answers and older entries left out",
         {historyEntry(now(), std::string(10, 'a')), historyEntry(now() - 3600, std::string(20, 'b')),
          historyEntry(now() - week, std::string(30, 'c')), historyEntry(now() - week - 1, "太早"),
          quickEntry(now(), "问", "很长的回答")},
         digestFor(todayKey(), "", {"", "整理周报"}),
         {"一、Quillon 使用与沉淀", "近 7 天累计听写 3 条，累计 60 字。", "整理周报"}},
        {"characters are user-perceived",
         {historyEntry(now(), "👨‍👩‍👧好")},
         std::nullopt,
         {"一、Quillon 使用与沉淀", "近 7 天累计听写 1 条，累计 2 字。", "继续记录关键进展。"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.entries, c.digest);
        EXPECT_EQ(rows(), std::vector<Row>{c.expected});
    }
}

TEST_F(MemoryViewTest, ReportIsEachRowsThreeLinesWithOneEmptyLineBetween) {
    load({}, std::nullopt, {project("2、需求评审", "完成初稿", "约评审会"), project("三、周会", "已同步", "准备材料")});
    // The stored marks are stripped and rows numbered by position, so 三、周会 becomes "2. 周会".
    EXPECT_EQ(view().reportText(),
              "1. 需求评审\n项目进展：完成初稿\n下一步计划：约评审会\n\n"
              "2. 周会\n项目进展：已同步\n下一步计划：准备材料");
    // With the projects gone the summary row takes over, and its 一、 is replaced by a number in the
    // same way.
    load({});
    EXPECT_EQ(view().reportText(),
              "1. Quillon 使用与沉淀\n项目进展：近 7 天暂无足够内容生成项目周报。\n下一步计划：继续记录关键进展。");
}

TEST_F(MemoryViewTest, ChangesOfEveryStoreAreHeard) {
    auto v = view();
    int changes = 0;
    v.setOnChange([&] { ++changes; });
    history->addDictation("a", "a", "App", 1);
    cards->replaceProjects({project("新项目", "进行中", "继续")});
    digest->save(digestFor(todayKey(), "line", {}));
    // The loop is drained before counting, so that notices still queued are delivered.
    home.loop().runUntilIdle();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(v.weeklyProjects().front().name, "新项目");
}

}  // namespace
}  // namespace quillon
