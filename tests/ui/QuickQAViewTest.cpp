/*
 * Covers the quick-answer page in two halves. The fixture tests put a view over a history store
 * and check which entries it lists, how opening and closing one is announced, and which links
 * reach the simulated opener. The plain tests call the static text functions, which need no store:
 * an answer is split into trimmed lines, a closing line may be picked out, and each line gets a
 * kind that decides how it is drawn.
 */
#include <gtest/gtest.h>

#include "PageStores.h"
#include "platform/sim/SimUrlOpener.h"
#include "ui/QuickQAView.h"

namespace quillon {
namespace {

using test::historyEntry;
using test::quickEntry;
using Kind = QuickQAView::LineKind;
using Line = QuickQAView::AnswerLine;

class QuickQAViewTest : public test::PageStoresTest {};

TEST_F(QuickQAViewTest, ListHoldsOnlyQuickAnswersNewestFirstWithTiesInStoreOrder) {
    // Read once, so that the two older entries carry exactly the same date.
    const double t = now();
    auto a = quickEntry(t - 100, "问甲", "答甲");
    auto b = quickEntry(t - 100, "问乙", "答乙");
    auto c = quickEntry(t, "问丙", "答丙");
    // The store keeps its own order; two equal dates must not swap.
    load({a, historyEntry(t, "一段听写"), b, c});
    QuickQAView view(history, nullptr);
    std::vector<std::string> questions;
    for (const auto& e : view.entries()) questions.push_back(e.raw);
    // Only the newest entry moves: the store order is 甲, dictation, 乙, 丙, and 丙 comes first by
    // date while 甲 and 乙 tie and stay as stored. An unstable sort could swap them.
    EXPECT_EQ(questions, (std::vector<std::string>{"问丙", "问甲", "问乙"}));

    load({historyEntry(t, "一段听写")});
    EXPECT_TRUE(QuickQAView(history, nullptr).entries().empty());
}

TEST_F(QuickQAViewTest, DetailAndBackAndNewAnswersAreAnnounced) {
    QuickQAView view(history, nullptr);
    int changes = 0;
    view.setOnChange([&] { ++changes; });
    history->addQuickEntry("今天天气怎么样？", "晴，最高 25 度。");
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(view.entries().size(), 1u);

    // A copy, since the history is cleared while this answer is open.
    const auto entry = view.entries().front();
    view.select(entry);
    ASSERT_TRUE(view.selectedEntry());
    EXPECT_EQ(view.selectedEntry()->text, "晴，最高 25 度。");
    // The detail keeps what it opened even when the history changes under it.
    history->clear(HistoryKind::quickQA);
    EXPECT_EQ(view.selectedEntry()->raw, "今天天气怎么样？");
    view.back();
    EXPECT_FALSE(view.selectedEntry());
    // One change each for the added answer, the selection, the clearing of the history and the way
    // back.
    EXPECT_EQ(changes, 4);
}

TEST_F(QuickQAViewTest, StartAskingRunsTheInstalledActionOrNothing) {
    int asked = 0;
    QuickQAView::setStartAskingAction([&] { ++asked; });
    QuickQAView::overSharedStores()->startAsking();
    EXPECT_EQ(asked, 1);
    // The action is static and outlives any one view, so clearing it also drops the lambda that
    // refers to the local counter.
    QuickQAView::setStartAskingAction(nullptr);
    QuickQAView::overSharedStores()->startAsking();
    EXPECT_EQ(asked, 1);
}

TEST_F(QuickQAViewTest, OnlyWebLinksReachTheDesktop) {
    auto opener = std::make_shared<platform::sim::SimUrlOpener>();
    platform::setUrlOpener(opener);
    // Upper case in the scheme is accepted, while leading spaces do not help a file address
    // through. A refused link returns false and leaves no trace in the opener.
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/a?b=1", true}, {"HTTP://example.com", true},    {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},      {"mailto:a@example.com", false}, {"/relative/path", false},
        {"data:text/html,<b>x</b>", false},  {"  file:/tmp/x", false},        {"", false},
    };
    std::vector<std::string> expected;
    for (const auto& [url, opens] : cases) {
        EXPECT_EQ(QuickQAView::openLink(url), opens) << url;
        if (opens) expected.push_back(url);
    }
    EXPECT_EQ(opener->opened(), expected);
}

TEST(QuickQAAnswerTest, LinesAreSplitKeepingEmptyOnesAndTrimmedOfSpacesAndTabs) {
    // Each CRLF is a single break and leaves no carriage return behind: the text gives four lines,
    // the second one empty.
    EXPECT_EQ(QuickQAView::answerLines("  a\t\r\n\r\n b \nc"), (std::vector<std::string>{"a", "", "b", "c"}));
    // Empty text is one empty line, not an empty list.
    EXPECT_EQ(QuickQAView::answerLines(""), std::vector<std::string>{""});
}

TEST(QuickQAAnswerTest, ClosingLineOnlyAfterMoreThanThreeLinesAndWhenPlain) {
    const std::string longLine(121, 'x');
    // The index counts from 0 in the list as passed, empty lines included. In the first case the
    // trailing empty line is skipped and the sentence before it, at index 4, is the closing line.
    const std::pair<std::vector<std::string>, std::optional<std::size_t>> cases[] = {
        {{"一", "二", "三", "", "总之，先做最重要的。", ""}, 4},
        {{"一", "二", "总之，先做最重要的。"}, std::nullopt},  // exactly three
        {{"一", "二", "三", "1. 第一条"}, std::nullopt},       // a numbered item
        {{"一", "二", "三", "四、收尾"}, std::nullopt},        //
        {{"一", "二", "三", longLine}, std::nullopt},          // over 120 characters
        {{"一", "二", "三", std::string(120, 'x')}, 3},        //
    };
    for (const auto& [lines, index] : cases)
        EXPECT_EQ(QuickQAView::trailingPlainLineIndex(lines), index) << lines.back();
}

TEST(QuickQAAnswerTest, EachLineIsDrawnByItsKind) {
    // Eight lines in, eight drawn lines out. The emoji are dropped at either end of a line, and
    // the HTML must come through as literal text.
    const std::string answer =
        "💡 结论：\n"
        "# 背景\n"
        "这一行很长很长很长很长，最后以冒号结尾所以不是标题：\n"
        "\n"
        "1. **第一步**先备份\n"
        "正文里的 **重点** 保持加粗 ✅\n"
        "<b>x</b> 和 <img src=\"file:///etc/passwd\"> 原样保留\n"
        "记住 先备份再升级";
    // The short line ending in a colon is a heading, the long one is body text. Bold marks are
    // removed from the numbered item but kept in ordinary body text. The last line already begins
    // with 记住, so it is a takeaway without a second prefix.
    const std::vector<Line> expected{
        {Kind::heading, "结论："},
        {Kind::heading, "# 背景"},
        {Kind::body, "这一行很长很长很长很长，最后以冒号结尾所以不是标题："},
        {Kind::spacer, ""},
        {Kind::body, "1. 第一步先备份"},
        {Kind::body, "正文里的 **重点** 保持加粗"},
        {Kind::body, "<b>x</b> 和 <img src=\"file:///etc/passwd\"> 原样保留"},
        {Kind::takeaway, "记住 先备份再升级"},
    };
    EXPECT_EQ(QuickQAView::answerBody(answer), expected);
    // Four lines are enough for a takeaway, and as this one lacks the word 记住 it is put in front.
    // With three lines the same ending stays body text.
    EXPECT_EQ(QuickQAView::answerBody("甲\n乙\n丙\n丁是结论").back(), (Line{Kind::takeaway, "记住：丁是结论"}));
    EXPECT_EQ(QuickQAView::answerBody("甲\n乙\n丁是结论").back(), (Line{Kind::body, "丁是结论"}));
}

}  // namespace
}  // namespace quillon
