/*
 * Checks the weekly report page in both its forms: a card for each stored project, or a single
 * summary card drawn from the history when there are none. In both, the copy chip must put on the
 * pasteboard the same text that a view over the shared stores reports.
 */
#include "PageWidgetsTest.h"
#include "ui/widgets/CopyChip.h"
#include "ui/widgets/MemoryPage.h"

namespace quillon::ui::widgets {
namespace {

using test::historyEntry;

class MemoryPageTest : public test::PageWidgetsTest {};

TEST_F(MemoryPageTest, OneCardPerProjectAndTheChipCopiesTheWholeReport) {
    load({}, digestFor(todayKey(), "", {"  ", "约法务过一遍合同"}),
         {project("1、语音输入延迟优化", "首包延迟从 900ms 降到 450ms，预热连接已上线。", "压测弱网场景"),
          project("二、首页改版", "", ""), project("官网上线", "域名与证书已就绪。", "")});
    MemoryPage page(MemoryView::overSharedStores());
    present(page);
    const auto cards = page.findChildren<QWidget*>("weeklyCard");
    ASSERT_EQ(cards.size(), 3);
    // A number typed into the stored name, "1、" or "二、", gives way to the card's own position.
    EXPECT_EQ(labelText(*cards[0], "weeklyCardTitle"), "1. 语音输入延迟优化");
    EXPECT_EQ(labelText(*cards[1], "weeklyCardTitle"), "2. 首页改版");
    EXPECT_EQ(labelText(*cards[1], "weeklyProgress"), "近 7 天已有相关记录，等待更多上下文完善进展。");
    EXPECT_EQ(labelText(*cards[1], "weeklyNext"), "约法务过一遍合同");
    EXPECT_TRUE(saveGrab(page, "memory-projects"));

    child<CopyChip>(&page, "copyReport")->click();
    EXPECT_EQ(pasteboard->string(), MemoryView::overSharedStores()->reportText());
    EXPECT_NE(pasteboard->string()->find("3. 官网上线\n项目进展：域名与证书已就绪。\n下一步计划：约法务过一遍合同"),
              std::string::npos);
}

TEST_F(MemoryPageTest, WithoutProjectsTheSummaryCardFollowsTheHistory) {
    MemoryPage page(MemoryView::overSharedStores());
    present(page);
    ASSERT_EQ(page.findChildren<QWidget*>("weeklyCard").size(), 1);
    EXPECT_EQ(labelText(page, "weeklyCardTitle"), "1. Quillon 使用与沉淀");
    EXPECT_EQ(labelText(page, "weeklyProgress"), "近 7 天暂无足够内容生成项目周报。");

    history->addDictation("和设计对齐首页", "和设计对齐首页。", "飞书", 3.0);
    settle();
    // "和设计对齐首页。" is 7 characters and a full stop, so 8.
    EXPECT_EQ(labelText(page, "weeklyProgress"), "近 7 天累计听写 1 条，累计 8 字。");
    EXPECT_TRUE(saveGrab(page, "memory-summary"));
    child<CopyChip>(&page, "copyReport")->click();
    EXPECT_EQ(pasteboard->string(), MemoryView::overSharedStores()->reportText());
}

}  // namespace
}  // namespace quillon::ui::widgets
