/*
 * Runs the home page over stores filled with known entries and compares its labels with fixed
 * values. The stores are loaded first, then the page is built and shown; later store changes must
 * reach the labels of the page that is already open.
 */
#include "PageWidgetsTest.h"
#include "ui/widgets/HomePage.h"
#include "ui/widgets/PageFactory.h"

namespace quillon::ui::widgets {
namespace {

using test::historyEntry;
using test::quickEntry;

class HomePageTest : public test::PageWidgetsTest {
protected:
    // Today's three dictations hold 24, 20 and 22 characters, punctuation included and the emoji
    // counted as one, hence the 66 of tileToday. They all fall on today only if now() is at least
    // two hours past midnight.
    void loadWorkday() {
        const double t = now();
        load({historyEntry(t - 600, "下午三点和产品团队开会，讨论语音输入的延迟问题。", 6.5, "飞书"),
              historyEntry(t - 3600, "把新版首页的设计稿发给小王，周五前确认。", 5.0, "微信"),
              historyEntry(t - 7200, "明天上午十点过一遍发布清单，记得带上数据👍。", 7.2, "飞书"),
              historyEntry(t - 3 * 86400, std::string(2400, 'a') + "旧的长篇记录", 210.0, "备忘录"),
              quickEntry(t - 60, "怎么写周报？", "先列项目，再写进展。")},
             digestFor(todayKey(), "推进语音输入延迟优化，并确认首页改版。",
                       {"周五前确认首页设计稿", "整理发布清单，补充延迟数据"}, Date::fromUnixSeconds(t - 1800)));
    }
};

TEST_F(HomePageTest, FiguresAndDigestFromTheStoresAndFollowingThem) {
    loadWorkday();
    HomePage page(HomeView::overSharedStores());
    present(page);
    const HomeFigures& f = page.view().figures();
    EXPECT_EQ(labelText(page, "heroCharacters"), QString::fromStdString(f.totalCharacters));
    EXPECT_EQ(labelText(page, "tileToday"), "66 字");
    EXPECT_EQ(labelText(page, "tileApp"), "飞书");
    // Both ends count: from the entry three days back to today is 4 days, though only two of them
    // have entries.
    EXPECT_EQ(labelText(page, "tileDays"), "4 天");
    // 6.5 + 5.0 + 7.2 + 210.0 = 228.7 seconds, about 3.8 minutes, rounded down.
    EXPECT_EQ(labelText(page, "tileDuration"), "3 分钟");
    EXPECT_EQ(labelText(page, "digestLine"), "推进语音输入延迟优化，并确认首页改版。");
    EXPECT_EQ(page.findChildren<QLabel*>("digestTodo").size(), 2);
    EXPECT_TRUE(child<QWidget>(&page, "digestUpdated")->isVisible());
    EXPECT_EQ(child<QWidget>(&page, "digestEmpty"), nullptr);
    EXPECT_TRUE(saveGrab(page, "home-workday"));

    // The second string counts, 5 characters with its full stop: 66 + 5 = 71.
    history->addDictation("再补一句", "再补一句。", "飞书", 1.0);
    EXPECT_EQ(labelText(page, "tileToday"), "71 字");
}

TEST_F(HomePageTest, EmptyHistoryAndNoDigestShowZerosAndTheEmptyState) {
    HomePage page(HomeView::overSharedStores());
    present(page);
    EXPECT_EQ(labelText(page, "heroCharacters"), "0");
    EXPECT_EQ(labelText(page, "tileSaved"), "0 分钟");
    EXPECT_EQ(labelText(page, "tileApp"), "—");
    EXPECT_NE(child<QWidget>(&page, "digestEmpty"), nullptr);
    EXPECT_FALSE(child<QWidget>(&page, "digestUpdated")->isVisible());
    EXPECT_TRUE(saveGrab(page, "home-empty"));

    digest->save(digestFor(todayKey(), "", {"给客户回电话"}));
    home.loop().runUntilIdle();
    settle();
    EXPECT_EQ(child<QWidget>(&page, "digestEmpty"), nullptr);
    EXPECT_EQ(child<QWidget>(&page, "digestLineBox"), nullptr);
    EXPECT_EQ(labelText(page, "digestTodo"), "给客户回电话");
}

TEST_F(HomePageTest, TheWindowGetsTheRealHomeReportAndQuickAnswerPages) {
    const std::pair<RootTab, const char*> cases[] = {
        {RootTab::home, "homePage"}, {RootTab::memory, "memoryPage"}, {RootTab::quickQA, "quickQAPage"}};
    for (const auto& [tab, name] : cases) {
        std::unique_ptr<QWidget> page(makePage(tab, nullptr));
        EXPECT_EQ(page->objectName(), name);
    }
}

}  // namespace
}  // namespace quillon::ui::widgets
