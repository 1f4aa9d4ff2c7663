// The history page offscreen: what shows by state, the row buttons, the retention picker,
// clearing and the correction sheet; grabs with realistic entries.
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "ui/widgets/CopyChip.h"
#include "ui/widgets/DictationCorrectionSheet.h"
#include "ui/widgets/HistoryListModel.h"
#include "ui/widgets/HistoryPage.h"
#include "ui/widgets/HistoryRowDelegate.h"
#include "ui/widgets/PageWidgetFixture.h"

namespace quillon::ui::widgets {
namespace {

using test::ScopedTimeZone;

// Seeds the shared HistoryStore, opens a page over it and checks rows, buttons, dialogs and the
// stored result. Day labels and dictations share one row numbering, so row 0 is a label and the
// first entry is row 1; quick answers live in the same store but get no row. Tests that check
// dates set the time zone before seeding, so that entries are made and shown in the same zone. A
// derived fixture keeps one long page open for the retention picker, whose choices go to
// ConfigStore and which follows changes made there.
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
        // Four dictations on three days. The quick answer falls on a day that also has dictations,
        // so if it were shown it would add a row there and shift the later ones.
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
        // The row number goes in twice, once through the rectangle and once by itself, and both
        // must name the same row. It has to be a dictation's row, not a day label's.
        const auto g = page.delegate()->entryGeometry(rowRect, row);
        return (copy ? g.copy : g.edit).center();
    }
};

TEST_F(HistoryPageTest, EmptyHistoryAndQuickAnswersAlone) {
    ScopedTimeZone zone("Asia/Shanghai");
    // The store is not empty, yet the page must behave as if it were: quick answers alone neither
    // show the list nor give the clear button something to do.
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
    // The row count was asserted to be 7, so the index stays inside the table; with a longer model
    // this loop would read past its end.
    for (int i = 0; i < model->rowCount(); ++i) {
        EXPECT_EQ(model->isDayLabel(i), rows[static_cast<std::size_t>(i)].first) << i;
        EXPECT_EQ(model->index(i).data().toString(), rows[static_cast<std::size_t>(i)].second) << i;
    }
    EXPECT_EQ(model->index(1).data(HistoryListModel::timeRole).toString(), "15:02");
    EXPECT_TRUE(saveGrab(*page, "history-days"));

    // Row 2 is the second dictation of 5 March, after the day label and the 15:02 entry. The
    // clipboard must get its text alone, without the time or the app's name.
    clickIn(page->list(), buttonCentre(*page, 2, true));
    EXPECT_EQ(pasteboard->string(), "收到，我今晚把方案改好发你。");
    EXPECT_EQ(page->delegate()->copiedRow(), 2);
    EXPECT_TRUE(page->delegate()->activeChip().copied());
    EXPECT_TRUE(saveGrab(*page, "history-copied"));
    // Moves the simulated clock by 1200 milliseconds, without a real wait. The chip's mark must be
    // gone by then, so the grab above has to come first.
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
        // The counter is also the minute, from 8:00 on, so it must stay below 60. With all entries
        // on one day there is a single label, and row 1 is sure to be an entry.
        for (int i = 0; i < c.entries; ++i)
            entries.push_back(dictation("第 " + std::to_string(i + 1) + " 条：下午三点和项目组开会，记得带上预算表。",
                                        localDate(2026, 3, 5, 8, i)));
        seedHistory(entries);
        auto page = openPage();
        EXPECT_EQ(page->list()->verticalScrollBar()->isVisible(), c.scrolls) << c.name;
        auto* retention = child<QWidget>(page.get(), "retentionCard");
        const QRect above(retention->mapTo(page.get(), QPoint(0, 0)), retention->size());
        // The row and the retention card have different parents, so both are brought to page
        // coordinates. Their right edges agree in the second case only if the scroll bar takes no
        // width from the rows.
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
    // setCurrentIndex() does not emit activated, which QComboBox keeps for choices made by the
    // user, so the signal is sent by hand. Index 2 is 7 天, after 永久 and 30 天.
    Q_EMIT picker->activated(2);
    EXPECT_EQ(ConfigStore::shared().cfg().historyRetentionDays, std::optional<std::int64_t>(7));

    auto cfg = ConfigStore::shared().cfg();
    cfg.historyRetentionDays = 14;  // edited by hand: no choice matches
    ConfigStore::shared().setCfg(cfg);
    // An index of -1 leaves the combo without a selection, so it does not show a period that is
    // not in force. The change reaches the open picker without a settle() in between.
    EXPECT_EQ(picker->currentIndex(), -1);
}

// A history longer than the page, kept 30 days, with the focus on the closed retention
// picker as Tab leaves it.
class HistoryRetentionPickerTest : public HistoryPageTest {
protected:
    void SetUp() override {
        HistoryPageTest::SetUp();
        std::vector<HistoryEntry> entries;
        for (int i = 0; i < 30; ++i)
            entries.push_back(dictation("第 " + std::to_string(i + 1) + " 条：下午三点和项目组开会，记得带上预算表。",
                                        localDate(2026, 3, 5, 8, i)));
        seedHistory(entries);
        page = openPage();
        picker = child<QComboBox>(page.get(), "retentionPicker");
        // The window has to be active before one of its children can be the application's focus
        // widget, which the key test asserts.
        page->activateWindow();
        picker->setFocus();
        // Comes last, so the picker of the open page follows the change to 30 天. That is the
        // middle choice, with a neighbour on either side that a stray step would land on.
        keepDays(30);
    }
    static void keepDays(std::int64_t days) {
        // Copies the whole configuration, changes one field and writes it back, so the other
        // settings keep their values.
        auto cfg = ConfigStore::shared().cfg();
        cfg.historyRetentionDays = days;
        ConfigStore::shared().setCfg(cfg);
    }
    static std::optional<std::int64_t> storedDays() { return ConfigStore::shared().cfg().historyRetentionDays; }
    QScrollBar* bar() const { return page->list()->verticalScrollBar(); }

    // Owns the picker that the pointer below refers to. As a member it lives until the fixture is
    // destroyed, not just to the end of the test body.
    std::unique_ptr<HistoryPage> page;
    QComboBox* picker = nullptr;
};

TEST_F(HistoryRetentionPickerTest, KeysOnTheClosedPickerKeepTheRetentionAndScrollTheList) {
    // How far the list should move: not at all, less than a quarter of the view, more than half
    // and at most one view, or right to the end.
    enum class Reach { none, line, page, end };
    struct Key {
        const char* name;
        Qt::Key key;
        QString text;   // what the key types
        int direction;  // +1 down the list, -1 up
        Reach reach;
    };
    // From "30 天" each of these stepped or jumped to another choice.
    const Key keys[] = {
        {"End", Qt::Key_End, {}, +1, Reach::end},
        {"Home", Qt::Key_Home, {}, -1, Reach::end},
        {"Page Down", Qt::Key_PageDown, {}, +1, Reach::page},
        {"Page Up", Qt::Key_PageUp, {}, -1, Reach::page},
        {"Down", Qt::Key_Down, {}, +1, Reach::line},
        {"Up", Qt::Key_Up, {}, -1, Reach::line},
        {"typed 7", Qt::Key_7, "7", 0, Reach::none},  // the search of a closed combo jumps to "7 天"
    };
    const int screen = page->list()->viewport()->height();
    // Makes the middle at least one view away from both ends, so that a page step is not cut short
    // and mistaken for a jump to the end. With a view of 500 and a maximum of 1200, Page Up from
    // 600 stops at 100 or later.
    ASSERT_GT(bar()->maximum(), 2 * screen) << "the history should be pages long";
    const int middle = bar()->maximum() / 2;
    QWidget* focus = QApplication::focusWidget();
    ASSERT_EQ(focus, picker);
    for (const Key& k : keys) {
        SCOPED_TRACE(k.name);
        // Each key starts again from 30 天 and the middle, so a key that fails does not spoil the
        // checks for the next one.
        keepDays(30);
        bar()->setValue(middle);
        // The text is passed separately because a combo's search goes by the characters typed, not
        // by the key code. The event goes to the widget that had the focus at the start.
        QTest::sendKeyEvent(QTest::Click, focus, k.key, k.text, Qt::NoModifier);
        EXPECT_EQ(storedDays(), std::optional<std::int64_t>(30));
        EXPECT_EQ(picker->currentText().toStdString(), "30 天");
        EXPECT_FALSE(picker->view()->isVisible()) << "the key opened the list";
        EXPECT_EQ(QApplication::focusWidget(), focus) << "the key moved the focus";
        // Positive when the list moved the expected way: Up from 600 to 560 gives -40 times -1,
        // which is 40. A move in the wrong direction turns negative and fails the lower bounds.
        const int moved = (bar()->value() - middle) * k.direction;
        switch (k.reach) {
            case Reach::none: EXPECT_EQ(bar()->value(), middle); break;
            case Reach::line:
                EXPECT_GT(moved, 0);
                EXPECT_LT(moved, screen / 4);
                break;
            case Reach::page:
                EXPECT_GT(moved, screen / 2);
                EXPECT_LE(moved, screen);
                break;
            case Reach::end: EXPECT_EQ(bar()->value(), k.direction > 0 ? bar()->maximum() : 0); break;
        }
    }
}

TEST_F(HistoryRetentionPickerTest, AWheelOverTheClosedPickerKeepsTheRetention) {
    const QPointF at(picker->width() / 2.0, picker->height() / 2.0);
    // There is no reset between the turns. A picker that followed the wheel would go from 30 天 to
    // 7 天, back to 30 天 and on to 永久, so the third turn tries the upward step from the middle
    // choice.
    for (const int delta : {-120, 120, 120}) {
        SCOPED_TRACE(delta);
        // An angle delta of 120 is one notch of a common wheel. The pixel delta stays empty, as it
        // does for a mouse without fine scrolling.
        QWheelEvent wheel(at, picker->mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(picker, &wheel);
        EXPECT_EQ(storedDays(), std::optional<std::int64_t>(30));
        EXPECT_EQ(picker->currentText().toStdString(), "30 天");
    }
}

TEST_F(HistoryRetentionPickerTest, AChoiceFromTheOpenListIsWritten) {
    struct Way {
        const char* name;
        Qt::Key key;  // opens the list; Qt::Key_unknown: a click on the picker
        Qt::KeyboardModifiers modifiers;
        bool clickChoice;  // a click on "7 天" instead of Down and Enter
    };
    const Way ways[] = {
        {"Space, Down, Enter", Qt::Key_Space, Qt::NoModifier, false},
        {"Enter, Down, Enter", Qt::Key_Return, Qt::NoModifier, false},
        {"Alt+Down, Down, Enter", Qt::Key_Down, Qt::AltModifier, false},
        {"F4, Down, Enter", Qt::Key_F4, Qt::NoModifier, false},
        {"a click, a click on 7 天", Qt::Key_unknown, Qt::NoModifier, true},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        // Every way ends on 7 天, so the value has to go back first; otherwise the later rounds
        // would pass without writing anything.
        keepDays(30);
        if (w.key == Qt::Key_unknown)
            QTest::mouseClick(picker, Qt::LeftButton);
        else
            QTest::keyClick(picker, w.key, w.modifiers);
        QAbstractItemView* list = picker->view();
        // Stops the test here, because the keys and clicks below make sense only on an open list.
        ASSERT_TRUE(list->isVisible()) << "the list did not open";
        EXPECT_EQ(storedDays(), std::optional<std::int64_t>(30)) << "opening alone changed it";
        if (w.clickChoice) {
            // Row 2 is 7 天. The point is relative to the list's viewport, so the mouse events go
            // to the viewport and not to the list itself.
            const QPoint item = list->visualRect(list->model()->index(2, 0)).center();
            // As a hand does: the pointer moves down to the choice first.
            QTest::mouseMove(list->viewport(), item);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item);
        } else {
            // The open list starts on the current choice, 30 天 in row 1, so one Down reaches 7 天
            // and Enter takes it.
            QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, Qt::Key_Return);
        }
        EXPECT_FALSE(list->isVisible());
        EXPECT_EQ(storedDays(), std::optional<std::int64_t>(7));
        EXPECT_EQ(picker->currentText().toStdString(), "7 天");
        // Lets the closing of the list finish before the next way opens it again.
        settle();
    }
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
    // Cancelling must leave the rows alone. The second round looks the box up afresh, since this
    // pointer belongs to a box that has been dismissed.
    ASSERT_TRUE(pressButton(box, "取消"));
    settle();
    EXPECT_TRUE(page->list()->isVisible());

    child<QPushButton>(page.get(), "clearHistoryButton")->click();
    settle();
    ASSERT_TRUE(pressButton(child<QMessageBox>(page.get(), "clearConfirmation"), "清空"));
    settle();
    EXPECT_TRUE(child<QLabel>(page.get(), "emptyLabel")->isVisible());
    EXPECT_FALSE(child<QPushButton>(page.get(), "clearHistoryButton")->isEnabled());
    // The page looks empty, but the store must still hold the one quick answer from seedWeek():
    // clearing covers the dictations only.
    EXPECT_EQ(HistoryStore::shared().quickQAEntries().size(), 1u);
}

TEST_F(HistoryPageTest, CorrectionSheetSavesAndShowsTheAlert) {
    ScopedTimeZone zone("Asia/Shanghai");
    ASSERT_TRUE(DictionaryStore::shared().addHotword("澜湾塔"));
    seedHistory({dictation("我们下午在兰湾塔开会", localDate(2026, 3, 5, 15, 2))});
    auto page = openPage();
    // Row 0 is the day label, so the only dictation is in row 1; false picks the edit button.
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
    // After a save the alert takes the sheet's place, and the open page shows the corrected text
    // in the same row.
    EXPECT_EQ(child<DictationCorrectionSheet>(page.get(), "correctionSheet"), nullptr);
    auto* alert = child<QMessageBox>(page.get(), "savedAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText(), "修改后的文本已保存到历史记录。");
    EXPECT_EQ(page->listModel()->index(1).data().toString(), "我们下午在澜湾塔开会");
    EXPECT_TRUE(saveGrab(*alert, "history-saved-alert"));
    ASSERT_TRUE(pressButton(alert, "知道了"));
    settle();
    // Dismissing the alert must also clear the view's state, so that the box and the state behind
    // it end together.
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
    // The entry goes while the sheet is open, and its text is left unchanged, so the save can fail
    // only because there is no entry to write to.
    HistoryStore::shared().clear(HistoryKind::dictation);
    settle();
    child<QPushButton>(sheet, "correctionSave")->click();
    settle();
    // Compares pointers: it must be the very sheet opened before, because a new one in its place
    // would lose what the user had typed.
    ASSERT_EQ(child<DictationCorrectionSheet>(page.get(), "correctionSheet"), sheet);
    EXPECT_TRUE(sheet->isVisible());
    auto* error = child<QLabel>(sheet, "correctionError");
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), "历史记录保存失败，请重试。");
    EXPECT_TRUE(saveGrab(*sheet, "history-correction-failed"));
    child<QPushButton>(sheet, "correctionCancel")->click();
    settle();
    // Cancelling after the failure must still end the correction, even though its entry no longer
    // exists.
    EXPECT_FALSE(page->view().correctionEntry().has_value());
}

}  // namespace
}  // namespace quillon::ui::widgets
