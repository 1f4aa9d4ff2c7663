// The history page offscreen: what shows by state, the row buttons, the retention picker,
// clearing and the correction sheet; grabs with realistic entries.
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "ui/widgets/CopyChip.h"
#include "ui/widgets/DictationCorrectionSheet.h"
#include "ui/widgets/HistoryListModel.h"
#include "ui/widgets/HistoryPage.h"
#include "ui/widgets/HistoryRowDelegate.h"
#include "ui/widgets/PageWidgetFixture.h"

namespace quillon::ui::widgets {
namespace {

using test::ScopedTimeZone;

class HistoryPageTest : public test::PageWidgetFixture {
protected:
    std::unique_ptr<HistoryPage> openPage() {
        auto page = std::make_unique<HistoryPage>(std::make_unique<HistoryView>());
        page->resize(860, 720);
        page->show();
        settle();
        return page;
    }
    void seedWeek() {
        seedHistory({
            dictation("下午三点和澜湾塔项目组开会，记得带上预算表和上周的会议纪要。", localDate(2026, 3, 5, 15, 2)),
            dictation("收到，我今晚把方案改好发你。", localDate(2026, 3, 5, 9, 41), "微信"),
            quickAnswer("明天北京天气怎么样", "明天北京晴，最高气温 12 度。", localDate(2026, 3, 5, 8, 0)),
            dictation("帮我把这段话翻译成英文：我们下周一上线新版本。", localDate(2026, 3, 4, 21, 15), "飞书"),
            dictation("利奥集团的合同已经盖章，周五前寄出。", localDate(2026, 3, 3, 11, 30), "邮件"),
        });
    }
    // The centre of the row's "复制" or "修改文本" button.
    static QPoint buttonCentre(HistoryPage& page, int row, bool copy) {
        const QRect rowRect = page.list()->visualRect(page.listModel()->index(row));
        const auto g = page.delegate()->entryGeometry(rowRect, row);
        return (copy ? g.copy : g.edit).center();
    }
};

TEST_F(HistoryPageTest, EmptyHistoryAndQuickAnswersAlone) {
    ScopedTimeZone zone("Asia/Shanghai");
    seedHistory({quickAnswer("问题", "回答", localDate(2026, 3, 5, 8, 0))});
    auto page = openPage();
    EXPECT_TRUE(child<QLabel>(page.get(), "emptyLabel")->isVisible());
    EXPECT_EQ(child<QLabel>(page.get(), "emptyLabel")->text(), "暂无记录");
    EXPECT_FALSE(page->list()->isVisible());
    EXPECT_FALSE(child<QPushButton>(page.get(), "clearHistoryButton")->isEnabled());
    EXPECT_EQ(child<QComboBox>(page.get(), "retentionPicker")->currentText(), "永久");
    EXPECT_TRUE(saveGrab(*page, "history-empty"));
}

TEST_F(HistoryPageTest, DaysAndRowsNewestFirstWithCopy) {
    ScopedTimeZone zone("Asia/Shanghai");
    seedWeek();
    auto page = openPage();
    ASSERT_TRUE(page->list()->isVisible());
    EXPECT_TRUE(child<QPushButton>(page.get(), "clearHistoryButton")->isEnabled());
    auto* model = page->listModel();
    ASSERT_EQ(model->rowCount(), 7);  // three day labels, four dictations
    const std::vector<std::pair<bool, QString>> rows{
        {true, "3月5日 星期四"},
        {false, "下午三点和澜湾塔项目组开会，记得带上预算表和上周的会议纪要。"},
        {false, "收到，我今晚把方案改好发你。"},
        {true, "3月4日 星期三"},
        {false, "帮我把这段话翻译成英文：我们下周一上线新版本。"},
        {true, "3月3日 星期二"},
        {false, "利奥集团的合同已经盖章，周五前寄出。"},
    };
    for (int i = 0; i < model->rowCount(); ++i) {
        EXPECT_EQ(model->isDayLabel(i), rows[static_cast<std::size_t>(i)].first) << i;
        EXPECT_EQ(model->index(i).data().toString(), rows[static_cast<std::size_t>(i)].second) << i;
    }
    EXPECT_EQ(model->index(1).data(HistoryListModel::timeRole).toString(), "15:02");
    EXPECT_TRUE(saveGrab(*page, "history-days"));

    clickIn(page->list(), buttonCentre(*page, 2, true));
    EXPECT_EQ(pasteboard->string(), "收到，我今晚把方案改好发你。");
    EXPECT_EQ(page->delegate()->copiedRow(), 2);
    EXPECT_TRUE(page->delegate()->activeChip().copied());
    EXPECT_TRUE(saveGrab(*page, "history-copied"));
    home.loop().advance(Millis{1200});
    EXPECT_FALSE(page->delegate()->activeChip().copied());
}

TEST_F(HistoryPageTest, RowsLineUpWithTheCardAboveAndScrollOnlyWhenNeeded) {
    ScopedTimeZone zone("Asia/Shanghai");
    struct Case {
        const char* name;
        int entries;
        bool scrolls;
    };
    for (const Case& c : {Case{"a few rows", 3, false}, Case{"more rows than fit", 30, true}}) {
        std::vector<HistoryEntry> entries;
        for (int i = 0; i < c.entries; ++i)
            entries.push_back(dictation("第 " + std::to_string(i + 1) + " 条：下午三点和项目组开会，记得带上预算表。",
                                        localDate(2026, 3, 5, 8, i)));
        seedHistory(entries);
        auto page = openPage();
        EXPECT_EQ(page->list()->verticalScrollBar()->isVisible(), c.scrolls) << c.name;
        auto* retention = child<QWidget>(page.get(), "retentionCard");
        const QRect above(retention->mapTo(page.get(), QPoint(0, 0)), retention->size());
        const QRect row =
            page->delegate()->entryGeometry(page->list()->visualRect(page->listModel()->index(1)), 1).card;
        const QRect card(page->list()->viewport()->mapTo(page.get(), row.topLeft()), row.size());
        EXPECT_EQ(card.left(), above.left()) << c.name;
        EXPECT_EQ(card.right(), above.right()) << c.name;
        EXPECT_TRUE(saveGrab(*page, c.scrolls ? "history-scrolling" : "history-few"));
    }
}

TEST_F(HistoryPageTest, RetentionPickerWritesTheConfiguration) {
    auto page = openPage();
    auto* picker = child<QComboBox>(page.get(), "retentionPicker");
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(1), "30 天");
    picker->setCurrentIndex(2);
    Q_EMIT picker->activated(2);
    EXPECT_EQ(ConfigStore::shared().cfg().historyRetentionDays, std::optional<std::int64_t>(7));

    auto cfg = ConfigStore::shared().cfg();
    cfg.historyRetentionDays = 14;  // edited by hand: no choice matches
    ConfigStore::shared().setCfg(cfg);
    EXPECT_EQ(picker->currentIndex(), -1);
}

TEST_F(HistoryPageTest, ClearAsksFirstAndKeepsQuickAnswers) {
    ScopedTimeZone zone("Asia/Shanghai");
    seedWeek();
    auto page = openPage();
    child<QPushButton>(page.get(), "clearHistoryButton")->click();
    settle();
    auto* box = child<QMessageBox>(page.get(), "clearConfirmation");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "清空当前分类？");
    EXPECT_EQ(box->informativeText(), "此操作不可恢复。");
    EXPECT_TRUE(saveGrab(*box, "history-clear-confirmation"));
    ASSERT_TRUE(pressButton(box, "取消"));
    settle();
    EXPECT_TRUE(page->list()->isVisible());

    child<QPushButton>(page.get(), "clearHistoryButton")->click();
    settle();
    ASSERT_TRUE(pressButton(child<QMessageBox>(page.get(), "clearConfirmation"), "清空"));
    settle();
    EXPECT_TRUE(child<QLabel>(page.get(), "emptyLabel")->isVisible());
    EXPECT_FALSE(child<QPushButton>(page.get(), "clearHistoryButton")->isEnabled());
    EXPECT_EQ(HistoryStore::shared().quickQAEntries().size(), 1u);
}

TEST_F(HistoryPageTest, CorrectionSheetSavesAndShowsTheAlert) {
    ScopedTimeZone zone("Asia/Shanghai");
    ASSERT_TRUE(DictionaryStore::shared().addHotword("澜湾塔"));
    seedHistory({dictation("我们下午在兰湾塔开会", localDate(2026, 3, 5, 15, 2))});
    auto page = openPage();
    clickIn(page->list(), buttonCentre(*page, 1, false));
    settle();
    auto* sheet = child<DictationCorrectionSheet>(page.get(), "correctionSheet");
    ASSERT_NE(sheet, nullptr);
    auto* editor = child<QPlainTextEdit>(sheet, "correctionEditor");
    EXPECT_EQ(editor->toPlainText(), "我们下午在兰湾塔开会");
    editor->setPlainText("我们下午在澜湾塔开会");
    EXPECT_TRUE(saveGrab(*sheet, "history-correction-sheet"));

    child<QPushButton>(sheet, "correctionSave")->click();
    settle();
    EXPECT_EQ(child<DictationCorrectionSheet>(page.get(), "correctionSheet"), nullptr);
    auto* alert = child<QMessageBox>(page.get(), "savedAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText(), "修改后的文本已保存到历史记录。");
    EXPECT_EQ(page->listModel()->index(1).data().toString(), "我们下午在澜湾塔开会");
    EXPECT_TRUE(saveGrab(*alert, "history-saved-alert"));
    ASSERT_TRUE(pressButton(alert, "知道了"));
    settle();
    EXPECT_FALSE(page->view().learningConfirmation().has_value());
}

TEST_F(HistoryPageTest, SavingAnEntryRemovedMeanwhileKeepsTheSheetWithTheMessage) {
    ScopedTimeZone zone("Asia/Shanghai");
    seedHistory({dictation("我们下午在兰湾塔开会", localDate(2026, 3, 5, 15, 2))});
    auto page = openPage();
    page->editRow(1);
    settle();
    auto* sheet = child<DictationCorrectionSheet>(page.get(), "correctionSheet");
    ASSERT_NE(sheet, nullptr);
    HistoryStore::shared().clear(HistoryKind::dictation);
    settle();
    child<QPushButton>(sheet, "correctionSave")->click();
    settle();
    ASSERT_EQ(child<DictationCorrectionSheet>(page.get(), "correctionSheet"), sheet);
    EXPECT_TRUE(sheet->isVisible());
    auto* error = child<QLabel>(sheet, "correctionError");
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), "历史记录保存失败，请重试。");
    EXPECT_TRUE(saveGrab(*sheet, "history-correction-failed"));
    child<QPushButton>(sheet, "correctionCancel")->click();
    settle();
    EXPECT_FALSE(page->view().correctionEntry().has_value());
}

}  // namespace
}  // namespace quillon::ui::widgets
