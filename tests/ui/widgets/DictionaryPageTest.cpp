// The hotwords page offscreen: toolbar, messages, pack chips, the term grid with its card
// buttons and menu, the edit sheet, delete confirmation, template and import; grabs with
// realistic terms.
#include <QFileDialog>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTextDocument>
#include <QToolTip>
#include <QScrollBar>
#include <sys/stat.h>

#include "platform/sim/SimBundleInfo.h"
#include "support/HangLimit.h"
#include "support/OpenWatch.h"
#include "termmemory/IndustryPacks.h"
#include "ui/TestWorkbook.h"
#include "ui/widgets/DictionaryEditSheet.h"
#include "ui/widgets/DictionaryPage.h"
#include "ui/widgets/HotwordListModel.h"
#include "ui/widgets/PageWidgetFixture.h"
#include "ui/widgets/TermCardDelegate.h"

namespace quillon::ui::widgets {
namespace {

// Drives the hotwords page by clicks, hand-sent signals and events, and checks both what the
// widgets show and what the shared DictionaryStore then holds. That store is the common state:
// terms seeded before openPage() must be there when the page appears, and later changes must show
// on the open page. The helpers turn a row into a click point through the delegate's own geometry,
// so the tests follow the layout instead of fixed coordinates. Effects that come through the event
// loop need settle() first, and an import needs waitForImport(), because its file is read on a
// worker.
class DictionaryPageTest : public test::PageWidgetFixture {
protected:
    void SetUp() override {
        PageWidgetFixture::SetUp();
        auto packs = std::make_shared<std::vector<PresetIndustryPack>>();
        // Each preset pack gets two made-up words, such as 医疗一 and 医疗二 for 医疗, so no expectation
        // depends on the real contents of a pack. The names stay the preset ones, since the tests
        // find chips by them.
        for (const auto& name : IndustryPacks::presetPackNames()) packs->push_back({name, {name + "一", name + "二"}});
        IndustryPacks::setBuiltInIndustryPacksForTesting(packs);
    }
    void TearDown() override {
        // The packs are set through a static function and outlive the fixture object, so they are
        // cleared here; otherwise the made-up words would still be in place for the tests that
        // follow.
        IndustryPacks::setBuiltInIndustryPacksForTesting(nullptr);
        PageWidgetFixture::TearDown();
    }
    std::unique_ptr<DictionaryPage> openPage() {
        auto page = std::make_unique<DictionaryPage>(std::make_unique<DictionaryView>());
        // The column and scroll bar expectations rest on this size. Showing the page matters too:
        // isVisible() is false for the children of a hidden window, and coming on screen is what
        // requests the catalogue.
        page->resize(900, 680);
        page->show();
        settle();
        return page;
    }
    QList<QPushButton*> chips(DictionaryPage& page) { return page.findChildren<QPushButton*>("packChip"); }
    QPushButton* chip(DictionaryPage& page, const QString& id) {
        // Compares the packId property and not the button's text, because the text changes with
        // the state: a chosen pack's label starts with ✓.
        for (auto* c : chips(page))
            if (c->property("packId").toString() == id) return c;
        return nullptr;
    }
    // The centre of a card's edit or delete button.
    static QPoint cardButton(DictionaryPage& page, int row, bool edit) {
        const QModelIndex index = page.gridModel()->index(row);
        // The buttons are areas in the delegate's geometry, not child widgets, so a click has to
        // be aimed at them. The paused flag comes from the row because geometry() takes it as an
        // input. The resulting point is in viewport coordinates, as visualRect() is.
        const auto g = page.delegate()->geometry(page.grid()->visualRect(index),
                                                 index.data(HotwordListModel::pausedRole).toBool());
        return (edit ? g.edit : g.remove).center();
    }
    // Lets the import's worker finish and its result reach the page.
    void waitForImport(DictionaryPage& page) {
        // The time limit makes an import that hangs fail here instead of blocking the run.
        // ASSERT_TRUE returns from this helper only, so after a timeout the calling test still
        // goes on.
        ASSERT_TRUE(home.loop().runUntil([&] { return !page.view().importing(); }, test::kHangLimit));
        settle();
    }
    void seedTerms() {
        for (const char* term : {"澜湾塔", "利奥集团", "星河计划", "Quillon", "张伟", "钉钉审批流", "季度复盘"})
            ASSERT_TRUE(DictionaryStore::shared().addHotword(term));
        // New terms go to the front: of the seven added, index 0 is 季度复盘, 1 is 钉钉审批流 and 2 is 张伟.
        // The term is copied, so its id does not hang on the list that the next call changes.
        const Hotword paused = DictionaryStore::shared().words->at(2);  // 张伟
        ASSERT_TRUE(DictionaryStore::shared().setHotwordPaused(paused.id, true));
        DictionaryStore::shared().toggleIndustryPack("医疗");
        DictionaryStore::shared().toggleIndustryPack("法律");
    }
};

TEST_F(DictionaryPageTest, EmptyPageThenTermsPacksAndCount) {
    {
        // This page is destroyed at the end of the block, before the seeding, so the second page
        // has to pick up terms that were in the store before it opened.
        auto page = openPage();
        EXPECT_EQ(child<QLabel>(page.get(), "wordCountLabel")->text(), "共 0 个词");
        EXPECT_FALSE(child<QLabel>(page.get(), "latencyWarning")->isVisible());
        EXPECT_EQ(page->gridModel()->rowCount(), 0);
        EXPECT_EQ(static_cast<std::size_t>(chips(*page).size()), IndustryPacks::presetPackNames().size());
        EXPECT_FALSE(child<QPushButton>(page.get(), "addButton")->isEnabled());
        EXPECT_TRUE(saveGrab(*page, "hotwords-empty"));
    }
    seedTerms();
    auto page = openPage();
    EXPECT_EQ(child<QLabel>(page.get(), "wordCountLabel")->text(), "共 7 个词");  // pack words not counted
    // Two packs with two words each are switched on, so a grid that listed pack words as well
    // would have 11 rows.
    EXPECT_EQ(page->gridModel()->rowCount(), 7);
    EXPECT_EQ(child<QLabel>(page.get(), "packCountLabel")->text(), "已选择 2/3 个行业");
    EXPECT_TRUE(chip(*page, "医疗")->text().startsWith("✓"));
    // Columns of at least 190 points share the width: four fit beside each other here.
    const int viewport = page->grid()->viewport()->width();
    const QRect first = page->grid()->visualRect(page->gridModel()->index(0));
    const QRect fourth = page->grid()->visualRect(page->gridModel()->index(3));
    // Integer division gives 4 for viewport widths from 792 to 989. This guards the width the test
    // assumes; the tops of the first and fourth card then show that the two really share a row.
    EXPECT_EQ(viewport / 198, 4);
    EXPECT_EQ(fourth.top(), first.top());
    EXPECT_LE(fourth.right(), viewport);
    EXPECT_GE(page->delegate()->geometry(first, false).card.width(), 190);
    EXPECT_TRUE(saveGrab(*page, "hotwords-terms"));
}

TEST_F(DictionaryPageTest, TermCardsLineUpWithTheToolbarAndScrollOnlyWhenNeeded) {
    struct Case {
        const char* name;
        int terms;
        bool scrolls;
    };
    // Counts across both cases, because the store keeps its terms from one round to the next: the
    // second case adds 42 terms to the 6 already there.
    int added = 0;
    for (const Case& c : {Case{"a few terms", 6, false}, Case{"more terms than fit", 48, true}}) {
        for (; added < c.terms; ++added)
            ASSERT_TRUE(DictionaryStore::shared().addHotword("热词" + std::to_string(added)));
        auto page = openPage();
        EXPECT_EQ(page->grid()->verticalScrollBar()->isVisible(), c.scrolls) << c.name;
        // The toolbar's last button ends where the page's margin begins; the title starts at it.
        auto* add = child<QWidget>(page.get(), "addButton");
        // One less than the width, to match QRect::right(), which is left + width - 1. A button 76
        // wide that starts at 800 ends at 875, not 876.
        const int toolbarRight = add->mapTo(page.get(), QPoint(add->width() - 1, 0)).x();
        const auto cardAt = [&](int row) {
            // The delegate's rectangle is relative to the grid's viewport. Mapping its corner to
            // the page makes it comparable with the toolbar's edge. No term here is paused, hence
            // the fixed false.
            const QRect r =
                page->delegate()->geometry(page->grid()->visualRect(page->gridModel()->index(row)), false).card;
            return QRect(page->grid()->viewport()->mapTo(page.get(), r.topLeft()), r.size());
        };
        EXPECT_EQ(cardAt(0).left(), 24) << c.name;
        EXPECT_EQ(cardAt(3).top(), cardAt(0).top()) << c.name << ": four columns";
        // Holds with and without a scroll bar: a bar that took its width from the cards would pull
        // the fourth card's right edge away from the toolbar's in the second case.
        EXPECT_EQ(cardAt(3).right(), toolbarRight) << c.name;
        EXPECT_TRUE(saveGrab(*page, c.scrolls ? "hotwords-scrolling" : "hotwords-few"));
    }
}

TEST_F(DictionaryPageTest, AddingFromTheFieldShowsTheStoresRefusal) {
    auto page = openPage();
    auto* field = child<QLineEdit>(page.get(), "newWordField");
    auto* add = child<QPushButton>(page.get(), "addButton");
    field->setText("   ");
    // QLineEdit emits textEdited for input by the user but not for setText(), so the signal is
    // sent by hand to stand in for typing.
    Q_EMIT field->textEdited(field->text());
    EXPECT_TRUE(add->isEnabled());  // blanks are not trimmed here
    add->click();
    EXPECT_EQ(field->text(), "   ");
    EXPECT_TRUE(child<QLabel>(page.get(), "mutationErrorLabel")->isVisible());
    EXPECT_EQ(child<QLabel>(page.get(), "mutationErrorLabel")->text(), "热词不能为空。");

    field->setText("澜湾塔");
    // A successful add also has to undo the refusal above: message gone, field empty, button off.
    // No settle() follows, so all of it must happen while the signal is being handled.
    Q_EMIT field->returnPressed();
    EXPECT_EQ(field->text(), "");
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(child<QLabel>(page.get(), "mutationErrorLabel")->isVisible());
    EXPECT_EQ(page->gridModel()->index(0).data().toString(), "澜湾塔");
}

TEST_F(DictionaryPageTest, PackChipsStopAtThree) {
    auto page = openPage();
    for (const char* id : {"医疗", "法律", "金融"}) chip(*page, id)->click();
    settle();
    EXPECT_EQ(child<QLabel>(page.get(), "packCountLabel")->text(), "已选择 3/3 个行业");
    // At the limit only chips not yet chosen are blocked. A chosen one must stay clickable, or the
    // user could never get below three again.
    QPushButton* education = chip(*page, "教育");
    EXPECT_FALSE(education->isEnabled());
    ASSERT_NE(education->graphicsEffect(), nullptr);
    EXPECT_TRUE(chip(*page, "法律")->isEnabled());
    EXPECT_TRUE(saveGrab(*page, "hotwords-three-packs"));

    chip(*page, "法律")->click();
    settle();
    EXPECT_TRUE(chip(*page, "教育")->isEnabled());
    EXPECT_EQ(child<QLabel>(page.get(), "packCountLabel")->text(), "已选择 2/3 个行业");
}

TEST_F(DictionaryPageTest, CardButtonsEditAndDelete) {
    ASSERT_TRUE(DictionaryStore::shared().addHotword("利奥集团"));
    ASSERT_TRUE(DictionaryStore::shared().addHotword("澜湾塔"));
    auto page = openPage();
    // Row 0 is 澜湾塔, the term added last. 利奥集团 is there as the name that the rename further down
    // collides with.
    clickIn(page->grid(), cardButton(*page, 0, true));
    settle();
    auto* sheet = child<DictionaryEditSheet>(page.get(), "editSheet");
    ASSERT_NE(sheet, nullptr);
    auto* canonical = child<QLineEdit>(sheet, "canonicalField");
    auto* forms = child<QLineEdit>(sheet, "wrongFormsField");
    auto* save = child<QPushButton>(sheet, "editSave");
    EXPECT_EQ(canonical->text(), "澜湾塔");
    // Mixes a full-width comma, an enumeration comma and a blank after it. Saving must split at
    // both marks and drop the blank, which gives three forms.
    forms->setText("兰湾塔，蓝湾塔、 篮湾塔");

    // Return in a field neither saves nor closes.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The store is checked as well as the sheet, because a save that left the sheet open would not
    // show on screen.
    QApplication::sendEvent(forms, &press);
    settle();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(DictionaryStore::shared().words->front().wrongForms.value_or(std::vector<std::string>{}).empty());

    canonical->setText("  ");
    // Stricter than the page's add button, which blanks leave enabled: here a blank name cannot be
    // submitted by a click.
    EXPECT_FALSE(save->isEnabled());
    canonical->setText("利奥集团");  // another term's name: refused, the sheet stays
    save->click();
    EXPECT_TRUE(child<QLabel>(sheet, "editError")->isVisible());
    EXPECT_EQ(child<QLabel>(sheet, "editError")->text(), "“利奥集团”已经存在，请直接编辑已有词条。");
    EXPECT_TRUE(saveGrab(*sheet, "hotwords-edit-failed"));

    canonical->setText("澜湾塔");
    // The wrong forms typed before the refused save must still be in the field, since they are
    // stored now without being entered again.
    save->click();
    settle();
    EXPECT_EQ(child<DictionaryEditSheet>(page.get(), "editSheet"), nullptr);
    EXPECT_EQ(DictionaryStore::shared().words->front().wrongForms,
              (std::vector<std::string>{"兰湾塔", "蓝湾塔", "篮湾塔"}));

    clickIn(page->grid(), cardButton(*page, 0, false));
    settle();
    auto* box = child<QMessageBox>(page.get(), "deleteConfirmation");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "删除“澜湾塔”？");
    ASSERT_TRUE(pressButton(box, "删除"));
    settle();
    EXPECT_EQ(page->gridModel()->rowCount(), 1);
    EXPECT_EQ(page->gridModel()->index(0).data().toString(), "利奥集团");
}

TEST_F(DictionaryPageTest, ContextMenuPausesResumesAndPinsLearnedTerms) {
    Hotword learned;
    learned.id = Uuid::random();
    learned.term = "黎明";
    learned.autoLearned = true;
    learned.memoryStatus = TermMemoryStatus::active;
    // Stored directly with autoLearned set, because addHotword() yields a term that is pinned from
    // the start and lacks the second menu action. Adding 澜湾塔 afterwards takes row 0 and moves the
    // learned term to row 1.
    ASSERT_TRUE(DictionaryStore::shared().persist({learned}));
    ASSERT_TRUE(DictionaryStore::shared().addHotword("澜湾塔"));
    auto page = openPage();
    // Every wordMenu() call returns a new menu that the caller must delete. This lambda frees its
    // argument, so the menu must not be used after it.
    auto texts = [](QMenu* menu) {
        QStringList out;
        for (auto* a : menu->actions()) out << a->text();
        delete menu;
        return out;
    };
    EXPECT_EQ(texts(page->wordMenu(0)), QStringList{"暂停使用"});  // the user's own term is pinned
    EXPECT_EQ(texts(page->wordMenu(1)), (QStringList{"暂停使用", "固定保留"}));

    QMenu* menu = page->wordMenu(0);
    menu->actions().front()->trigger();
    delete menu;
    EXPECT_TRUE(page->gridModel()->index(0).data(HotwordListModel::pausedRole).toBool());
    EXPECT_EQ(texts(page->wordMenu(0)), QStringList{"恢复使用"});
    EXPECT_TRUE(saveGrab(*page->grid(), "hotwords-paused-term"));

    menu = page->wordMenu(1);
    // The last action in row 1 is 固定保留. Once it has run, the row keeps its place and offers only
    // the pause, like a term the user added.
    menu->actions().back()->trigger();
    delete menu;
    EXPECT_EQ(texts(page->wordMenu(1)), QStringList{"暂停使用"});
}

TEST_F(DictionaryPageTest, ATermThatLooksLikeMarkupIsItsOwnTextInTheTooltip) {
    const std::string secret = home.root() + "/secret.png";
    QImage(4, 4, QImage::Format_ARGB32).save(QString::fromStdString(secret));
    // Created after the image is written: the file has to exist for a tooltip to load it, and the
    // test's own write should not count as an opening.
    test::OpenWatch watch(secret);
    const std::string term = "<img src=\"" + secret + "\"><b>粗</b>";
    ASSERT_TRUE(DictionaryStore::shared().addHotword(term));
    auto page = openPage();
    QListView* grid = page->grid();
    const QModelIndex index = page->gridModel()->index(0);
    const QRect card = grid->visualRect(index);
    const auto g = page->delegate()->geometry(card, false);
    // A point 12 pixels inside the left edge, at half height. It has to miss both button areas, so
    // that the event asks for the term's own tooltip.
    const QPoint onText(card.left() + 12, card.center().y());
    ASSERT_FALSE(g.edit.contains(onText) || g.remove.contains(onText));

    QHelpEvent help(QEvent::ToolTip, onText, grid->viewport()->mapToGlobal(onText));
    QApplication::sendEvent(grid->viewport(), &help);
    settle();
    ASSERT_TRUE(QToolTip::isVisible());
    QTextDocument shown;
    // Parsing the tooltip as rich text tells the two cases apart: an escaped term comes back
    // character for character, whereas raw markup would lose its tags and keep little more than 粗.
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText(), QString::fromStdString(term));
    EXPECT_FALSE(watch.opened());
    // Qt shows one tooltip for the whole application, so it is hidden here before another test can
    // find it.
    QToolTip::hideText();
}

TEST_F(DictionaryPageTest, ImportThroughTheOpenDialog) {
    ASSERT_TRUE(DictionaryStore::shared().addHotword("澜湾塔"));
    auto page = openPage();
    const std::string workbook = home.root() + "/客户名单.xlsx";
    // The heading cell is not counted. Of the three terms left, 澜湾塔 is already stored, so the
    // notice says 3 in the file and 2 new, and the page ends at 1 + 2 = 3.
    ASSERT_TRUE(test::writeWorkbook(workbook, {"热词", "利奥集团", "澜湾塔", "星河计划"}));

    child<QPushButton>(page.get(), "importButton")->click();
    settle();
    auto* dialog = child<QFileDialog>(page.get(), "importDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "选择热词文件（Excel / CSV）");
    dialog->reject();  // cancelled: no notice
    settle();
    EXPECT_EQ(child<QMessageBox>(page.get(), "pageNotice"), nullptr);

    child<QPushButton>(page.get(), "importButton")->click();
    settle();
    dialog = child<QFileDialog>(page.get(), "importDialog");
    ASSERT_NE(dialog, nullptr);
    // The signal alone stands for choosing a file, and reject() then just closes the dialog. The
    // import must start from the signal and not be dropped by the rejection.
    Q_EMIT dialog->fileSelected(QString::fromStdString(workbook));
    dialog->reject();
    waitForImport(*page);
    auto* notice = child<QMessageBox>(page.get(), "pageNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "导入完成");
    EXPECT_EQ(notice->informativeText(), "新增 2 个热词（文件共 3 个，已自动去重）。");
    EXPECT_EQ(child<QLabel>(page.get(), "wordCountLabel")->text(), "共 3 个词");
    EXPECT_TRUE(saveGrab(*notice, "hotwords-import-notice"));
}

TEST_F(DictionaryPageTest, ImportShowsThatItIsWorkingThenTheResult) {
    auto page = openPage();
    const std::string workbook = home.root() + "/客户名单.xlsx";
    ASSERT_TRUE(test::writeWorkbook(workbook, {"热词", "利奥集团", "星河计划"}));
    auto* button = child<QPushButton>(page.get(), "importButton");

    page->importFile(QString::fromStdString(workbook));
    settle();
    // The file is read on a worker: the window keeps running and says what it is doing.
    EXPECT_EQ(button->text(), "正在导入…");
    // While disabled, the button cannot start a second import. These checks belong before
    // waitForImport(), because the arriving result restores the button and brings up the notice.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(child<QMessageBox>(page.get(), "pageNotice"), nullptr);
    EXPECT_TRUE(saveGrab(*page, "hotwords-importing"));

    waitForImport(*page);
    EXPECT_EQ(button->text(), "批量导入");
    EXPECT_TRUE(button->isEnabled());
    auto* notice = child<QMessageBox>(page.get(), "pageNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->informativeText(), "新增 2 个热词（文件共 2 个，已自动去重）。");
}

TEST_F(DictionaryPageTest, AnImportOfAPipeSaysWhyAndTheButtonTakesTheNextFile) {
    auto page = openPage();
    const std::string pipe = home.root() + "/名单.csv";
    // Opening a pipe for reading normally blocks until a writer opens it too, so an import that
    // simply opened the path would hang until the limit in waitForImport().
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);  // no writer ever comes
    auto* button = child<QPushButton>(page.get(), "importButton");

    page->importFile(QString::fromStdString(pipe));
    waitForImport(*page);
    EXPECT_TRUE(button->isEnabled());
    auto* notice = child<QMessageBox>(page.get(), "pageNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "导入失败");
    EXPECT_EQ(notice->informativeText(),
              "所选的不是普通文件（可能是设备、管道或文件夹），无法导入。请选择 .xlsx、.csv 或 .txt 文件。");
    EXPECT_TRUE(saveGrab(*notice, "hotwords-import-refused"));
    // Closed so that the lookup after the next import finds that import's notice and not this one.
    notice->close();
    settle();

    const std::string workbook = home.root() + "/客户名单.xlsx";
    // There is no heading this time, and the single cell must count as a term, so the first row
    // may not be skipped blindly.
    ASSERT_TRUE(test::writeWorkbook(workbook, {"利奥集团"}));
    page->importFile(QString::fromStdString(workbook));
    waitForImport(*page);
    notice = child<QMessageBox>(page.get(), "pageNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->informativeText(), "新增 1 个热词（文件共 1 个，已自动去重）。");
}

TEST_F(DictionaryPageTest, TemplateDownloadThenImportOfTheCopy) {
    auto page = openPage();
    child<QPushButton>(page.get(), "downloadTemplateButton")->click();
    settle();
    EXPECT_EQ(child<QMessageBox>(page.get(), "pageNotice"), nullptr);
    // Success shows no notice on the page; the trace it leaves is one address passed to the
    // opener. Importing the copy then shows that the template is itself a valid import file, with
    // two terms.
    ASSERT_EQ(opener->opened().size(), 1u);
    const std::string copy = home.root() + "/Downloads/quillon热词导入模板.xlsx";
    page->importFile(QString::fromStdString(copy));
    waitForImport(*page);
    auto* notice = child<QMessageBox>(page.get(), "pageNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->informativeText(), "新增 2 个热词（文件共 2 个，已自动去重）。");

    // Without the installed template the earlier copy stays and the notice names the path.
    platform::setBundleInfo(std::make_shared<platform::sim::SimBundleInfo>(home.root() + "/no-assets"));
    // Read before the second click, to show that a failed download neither empties nor replaces
    // the copy. The import's notice was left open, so the lookup must now yield the new text.
    const std::string before = test::readText(copy);
    child<QPushButton>(page.get(), "downloadTemplateButton")->click();
    settle();
    notice = child<QMessageBox>(page.get(), "pageNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "未找到模板");
    EXPECT_EQ(test::readText(copy), before);
}

TEST_F(DictionaryPageTest, ComingOnScreenAsksForTheCatalogueAndTheStoreThrottles) {
    int fetches = 0;
    // Installed before the page opens, because showing it sends the request. The first function
    // supplies the token; the second counts the request and reports failure at once with nullopt.
    // The counter is captured by reference and declared before the page, so it outlives it.
    DictionaryStore::shared().setPublishedCatalogSource(
        {[] { return std::optional<std::string>("token"); },
         [&](const std::string&, std::function<void(std::optional<PublishedIndustryCatalog>)> done) {
             ++fetches;
             done(std::nullopt);
         }});
    auto page = openPage();
    EXPECT_EQ(fetches, 1);
    page->hide();
    page->show();
    settle();
    // The failed request counts for the throttle as well: showing the page again does not retry at
    // once.
    EXPECT_EQ(fetches, 1);  // within a minute of the last request
    auto* sync = child<QLabel>(page.get(), "industrySyncLabel");
    EXPECT_TRUE(sync->isVisible());
    EXPECT_EQ(sync->text(), QString::fromUtf8(DictionaryStore::kCatalogFetchFailedMessage.data()));
}

TEST_F(DictionaryPageTest, AnUnreadableDictionaryShowsTheLoadMessage) {
    test::writeText(dictionaryPath(), "{ not json");
    // Drops the shared store, so that the next use loads the broken file. It has to happen after
    // the write and before the page opens.
    DictionaryStore::resetSharedForTesting();
    auto page = openPage();
    auto* issue = child<QLabel>(page.get(), "loadIssueLabel");
    EXPECT_TRUE(issue->isVisible());
    EXPECT_EQ(issue->text(), QString::fromUtf8(DictionaryStore::kLoadFailedMessage.data()));
    EXPECT_TRUE(saveGrab(*page, "hotwords-load-issue"));
}

}  // namespace
}  // namespace quillon::ui::widgets
