/*
 * Drives the quick answer page from its list to an opened answer and back, over a history store
 * that each test loads first. Rows are opened by emitting the list's clicked signal; the answer's
 * lines are then read from their text browsers. The tests cover what is listed, how markup,
 * images, headings and very long lines are rendered, and what copying yields. A second fixture
 * keeps a long answer open to test scrolling keys and selection, which depend on real focus.
 */
#include <QClipboard>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>

#include "PageWidgetsTest.h"
#include "base/Files.h"
#include "feedback/AnswerText.h"
#include "support/LongAnswer.h"
#include "support/OpenWatch.h"
#include "ui/widgets/CopyChip.h"
#include "ui/widgets/QuickQAListModel.h"
#include "ui/widgets/QuickQAPage.h"

namespace quillon::ui::widgets {
namespace {

using test::historyEntry;
using test::quickEntry;

class QuickQAPageTest : public test::PageWidgetsTest {
protected:
    // Shows the page before returning it, since the tests check visibility and focus. The caller
    // owns the page, and whatever startAsking captures by reference must outlive it.
    std::unique_ptr<QuickQAPage> open(std::function<void()> startAsking = nullptr) {
        auto page = std::make_unique<QuickQAPage>(std::make_unique<QuickQAView>(history, std::move(startAsking)));
        present(*page);
        return page;
    }
    static QListView* list(QuickQAPage& page) { return child<QListView>(&page, "quickQAEntries"); }
    // Emits the signal itself, so no mouse event is sent and the focus stays where the test put
    // it. Events are settled before returning, so the detail can be looked up at once.
    static void openRow(QuickQAPage& page, int row) {
        auto* view = list(page);
        Q_EMIT view->clicked(view->model()->index(row, 0));
        settle();
    }
    // The rendered answer lines of the open detail.
    static QList<QTextBrowser*> answerLines(QuickQAPage& page) {
        // The tests index this list by answer line, so it relies on the browsers being found in
        // the order of the text.
        return page.findChildren<QTextBrowser*>("answerLine");
    }
};

TEST_F(QuickQAPageTest, EmptyStateAndTheAskButton) {
    // The store is not empty, but a dictation is no question, so the page must still show its
    // empty state.
    load({historyEntry(now(), "这是一段听写，不是提问。")});
    int asked = 0;
    auto page = open([&] { ++asked; });
    EXPECT_TRUE(child<QWidget>(page.get(), "quickQAEmpty")->isVisible());
    EXPECT_FALSE(list(*page)->isVisible());
    EXPECT_TRUE(saveGrab(*page, "quickqa-empty"));
    child<QPushButton>(page.get(), "startAsking")->click();
    EXPECT_EQ(asked, 1);
}

TEST_F(QuickQAPageTest, ListNewestFirstThenDetailWithCopiesAndBack) {
    const double t = now();
    load({quickEntry(t - 7200, "番茄工作法是什么？", "一种时间管理方法：25 分钟专注，5 分钟休息。"),
          historyEntry(t - 60, "一段听写"),
          quickEntry(t - 60, "怎么写一份清楚的周报？",
                     "## 周报三步\n1. 先列出本周的 **项目**\n2. 每个项目写进展和卡点\n3. 最后写下周计划\n"
                     "\n结论：\n写给读的人看，少用形容词。\n先写结论再写细节")});
    auto page = open();
    // Only the two questions are rows; the dictation between them is left out. The entry from a
    // minute ago comes before the one from two hours ago.
    ASSERT_EQ(list(*page)->model()->rowCount(), 2);
    EXPECT_EQ(list(*page)->model()->index(0, 0).data().toString(), "怎么写一份清楚的周报？");
    EXPECT_TRUE(saveGrab(*page, "quickqa-list"));

    openRow(*page, 0);
    auto* detail = child<QWidget>(page.get(), "quickQADetail");
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->isVisible());
    // Each numbered line keeps its own number.
    QStringList numbered;
    // Keeps the lines that mention 项目, which are the first two items; the third does not contain
    // the word. Their numbers must survive as text while the ** markers go.
    for (auto* line : answerLines(*page))
        if (line->toPlainText().contains("项目")) numbered << line->toPlainText();
    EXPECT_EQ(numbered, (QStringList{"1. 先列出本周的 项目", "2. 每个项目写进展和卡点"}));
    EXPECT_EQ(labelText(*detail, "questionText"), "怎么写一份清楚的周报？");
    EXPECT_NE(child<QWidget>(detail, "takeawayBox"), nullptr);
    EXPECT_TRUE(saveGrab(*page, "quickqa-detail"));

    child<CopyChip>(detail, "copyAnswer")->click();
    // The copy is the stored text, markup and all, not the rendered lines. It is compared while
    // the detail is open because going back clears the selected entry.
    EXPECT_EQ(pasteboard->string(), page->view().selectedEntry()->text);
    child<CopyChip>(detail, "copyQuestion")->click();
    EXPECT_EQ(pasteboard->string(), "怎么写一份清楚的周报？");

    child<QPushButton>(detail, "backButton")->click();
    settle();
    EXPECT_FALSE(page->view().selectedEntry());
    EXPECT_TRUE(list(*page)->isVisible());

    // A new answer stored while the page is open shows at once.
    history->addQuickEntry("明天几点开会？", "上午十点。");
    // Read without settling first: the model must have taken the new entry by the time
    // addQuickEntry returns.
    EXPECT_EQ(list(*page)->model()->rowCount(), 3);
    EXPECT_EQ(list(*page)->model()->index(0, 0).data().toString(), "明天几点开会？");
}

TEST_F(QuickQAPageTest, MarkupFromTheModelStaysTextImagesStayUnloadedAndOnlyWebLinksOpen) {
    // A real image on disk: a document that loaded resources would pick it up.
    const std::string png = home.root() + "/pixel.png";
    // The file is 4 by 4 pixels so that it can be told from the 1 by 1 placeholder expected below.
    QImage(4, 4, QImage::Format_ARGB32).save(QString::fromStdString(png));
    const QString imageUrl = QUrl::fromLocalFile(QString::fromStdString(png)).toString();
    load({quickEntry(now(), "给我一个链接",
                     "<b>x</b> 和 <img src=\"" + imageUrl.toStdString() +
                         "\"> 原样显示\n"
                         "![图](" +
                         imageUrl.toStdString() +
                         ")\n"
                         "[本地文件](file:///etc/passwd) 和 [官网](https://example.com/docs) 以及 **重点**")});
    auto page = open();
    openRow(*page, 0);
    const auto lines = answerLines(*page);
    ASSERT_EQ(lines.size(), 3);

    QTextDocument* tags = lines[0]->document();
    EXPECT_TRUE(tags->toPlainText().contains("<b>x</b>"));
    EXPECT_TRUE(tags->toPlainText().contains("<img src="));
    // Had <b> been taken as a tag, its fragment would be bold. Each answer line has its own
    // document, so its first block is the one to walk.
    for (auto it = tags->begin().begin(); !it.atEnd(); ++it)
        EXPECT_LT(it.fragment().charFormat().fontWeight(), QFont::DemiBold) << it.fragment().text().toStdString();

    // The image is its alt text; asked for the picture anyway, both answer a blank placeholder.
    QTextDocument* image = lines[1]->document();
    EXPECT_EQ(image->toPlainText(), "图");
    // Asks by both routes, through the document and through the browser's loadResource, because
    // either could reach the disk. A size of 4 by 4 here would mean the real file was read.
    for (const QVariant& answer : {image->resource(QTextDocument::ImageResource, QUrl(imageUrl)),
                                   lines[1]->loadResource(QTextDocument::ImageResource, QUrl(imageUrl))}) {
        const QImage loaded = answer.value<QImage>();
        EXPECT_EQ(loaded.size(), QSize(1, 1));
        EXPECT_EQ(loaded.pixelColor(0, 0).alpha(), 0);
    }

    QTextBrowser* links = lines[2];
    bool bold = false;
    // One bold fragment is enough; the rest of the line stays at normal weight.
    for (auto it = links->document()->begin().begin(); !it.atEnd(); ++it)
        bold = bold || it.fragment().charFormat().fontWeight() >= QFont::DemiBold;
    EXPECT_TRUE(bold) << "a span between ** markers is bold";
    // The file link is plain text; the web link stays a link.
    QStringList anchors;
    for (auto it = links->document()->begin().begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isAnchor()) anchors << it.fragment().charFormat().anchorHref();
    EXPECT_EQ(anchors, QStringList{"https://example.com/docs"});
    // The file link was never made an anchor, so the signal is emitted by hand to test the page's
    // handler on its own: it must refuse the address even if a click on one ever arrived.
    Q_EMIT links->anchorClicked(QUrl("file:///etc/passwd"));
    EXPECT_TRUE(auth.opener->opened().empty());
    Q_EMIT links->anchorClicked(QUrl("https://example.com/docs"));
    // Compares the whole list, so it also proves that the file address was not opened earlier.
    EXPECT_EQ(auth.opener->opened(), std::vector<std::string>{"https://example.com/docs"});
    EXPECT_TRUE(saveGrab(*page, "quickqa-markup"));
}

TEST_F(QuickQAPageTest, AnImageInAnAnswerIsItsAltTextAndItsFileIsNeverOpened) {
    // A real file on disk that must stay unopened, named in every form an answer can use.
    const std::string secret = home.root() + "/secret.png";
    QImage(4, 4, QImage::Format_ARGB32).save(QString::fromStdString(secret));
    // Starts watching only after the image is saved, as the saving itself opens the file.
    test::OpenWatch watch(secret);
    const std::string fileUrl = QUrl::fromLocalFile(QString::fromStdString(secret)).toString().toStdString();
    // The name labels a failure, the line is the Markdown put into the answer, and shown is the
    // plain text expected from it.
    struct Case {
        const char* name;
        std::string line;
        QString shown;
    };
    const Case cases[] = {
        {"a path", "![示意图](" + secret + ")", "示意图"},
        {"a file address", "![示意图](" + fileUrl + ")", "示意图"},
        {"no alt text", "前![](" + secret + ")后", "前后"},
        {"inside a link", "[![图标](" + secret + ")](https://example.com)", "图标"},
        {"a link whose title names the file", "[官网](https://example.com \"<img src='" + secret + "'>\")", "官网"},
    };
    std::string answer;
    for (const auto& c : cases) answer += c.line + "\n";
    answer += "1. 完";  // a numbered last line: no takeaway box
    load({quickEntry(now(), "看图", answer)});
    auto page = open();
    openRow(*page, 0);
    const auto lines = answerLines(*page);
    // One browser for each of the five cases plus the numbered last line, six in all. It is an
    // ASSERT because the loop below indexes by case.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(std::size(cases) + 1));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        QTextDocument* doc = lines[static_cast<qsizetype>(i)]->document();
        EXPECT_EQ(doc->toPlainText(), cases[i].shown);
        for (auto it = doc->begin().begin(); !it.atEnd(); ++it) {
            EXPECT_FALSE(it.fragment().charFormat().isImageFormat());
            // Markdown link titles become tooltips in Qt, and a tooltip can itself render rich
            // text, so an <img> in a title could load the file on hover. The title must therefore
            // be dropped.
            EXPECT_TRUE(it.fragment().charFormat().toolTip().isEmpty());
        }
    }
    // Painting and pending events come before the check, so that a load put off until then would
    // be noticed too.
    EXPECT_TRUE(saveGrab(*page, "quickqa-images"));
    settle();
    EXPECT_FALSE(watch.opened());
}

// Models put emphasis inside headings all the time; evening out such a line must neither
// crash nor lose a span.
TEST_F(QuickQAPageTest, HeadingsWithEmphasisShowEveryWordAtTheLineSize) {
    // The shown text proves that no word is lost, the bold list that no emphasis is, and the point
    // size that all fragments of the line match.
    struct Case {
        const char* answer;
        QString shown;
        QStringList bold;
        double pointSize;  // a heading's, or (the control) a body line's
    };
    const Case cases[] = {
        {"# 标题 **重点** 结尾", "标题 重点 结尾", {"重点"}, 15.2},
        {"## 小结 **记住这点**", "小结 记住这点", {"记住这点"}, 15.2},
        {"# a **b** c", "a b c", {"b"}, 15.2},
        {"### **一** 和 **二** 与 **三**", "一 和 二 与 三", {"一", "二", "三"}, 15.2},
        {"# 标题 *斜体* 与 `code` 和 [链接](https://example.com)", "标题 斜体 与 code 和 链接", {}, 15.2},
        {"正文 **加粗** 一行", "正文 加粗 一行", {"加粗"}, 14.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The numbered last line keeps the tested line from being the answer's closing line, which
        // could be set apart as a takeaway.
        load({quickEntry(now(), "问", std::string(c.answer) + "\n1. 完")});
        auto page = open();
        openRow(*page, 0);
        const auto lines = answerLines(*page);
        ASSERT_FALSE(lines.empty());
        QTextDocument* doc = lines[0]->document();
        EXPECT_EQ(doc->toPlainText(), c.shown);
        // The heading's look must come from its character formats alone; the block itself is no
        // longer a heading.
        EXPECT_EQ(doc->firstBlock().blockFormat().headingLevel(), 0);
        QString bold;
        for (auto it = doc->firstBlock().begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            // Checked on each fragment, because a span with emphasis is a fragment of its own and
            // could keep a different size from the words around it.
            EXPECT_DOUBLE_EQ(format.fontPointSize(), c.pointSize) << it.fragment().text().toStdString();
            if (format.fontWeight() >= QFont::DemiBold) bold += it.fragment().text();
        }
        // Qt sets a heading's own words bold too; what matters is that no emphasis is lost.
        for (const QString& word : c.bold) EXPECT_TRUE(bold.contains(word)) << word.toStdString();
    }
}

TEST_F(QuickQAPageTest, AOneMegabyteLineIsShownCutWhileCopyTakesItAll) {
    // Two stored lines, 7 bytes and then 1048576, become three shown ones: the short line, the cut
    // line and the note about the cut.
    const std::string answer = "开头\n" + std::string(1024 * 1024, 'x');
    load({quickEntry(now(), "很长的回答", answer)});
    auto page = open();
    openRow(*page, 0);
    const auto lines = answerLines(*page);
    ASSERT_EQ(lines.size(), 3);
    // The cut line holds the limit plus one further character.
    EXPECT_EQ(lines[1]->toPlainText().size(), static_cast<qsizetype>(feedback::AnswerText::maxShownLineCharacters + 1));
    EXPECT_EQ(lines[2]->toPlainText(), QString::fromUtf8(feedback::AnswerText::cutNote));
    child<CopyChip>(child<QWidget>(page.get(), "quickQADetail"), "copyAnswer")->click();
    EXPECT_EQ(pasteboard->string(), answer);
}

// A long answer opens at its first line, whichever answer was open before it.
TEST_F(QuickQAPageTest, ALongAnswerOpensAtItsFirstLine) {
    const double t = now();
    // Newest first, so row 0 is the 206 KB answer and row 1 the 21 KB one. The order 0, 1, 0 below
    // opens each of them after the other.
    load({quickEntry(t - 120, "写一份详细的周报", test::longModelAnswer(21 * 1024)),
          quickEntry(t - 60, "再写一份更长的", test::longModelAnswer(206 * 1024))});
    auto page = open();
    // A widget gets the keyboard focus only in an active window, and it is the focus moving into
    // the answer that could scroll it.
    page->activateWindow();
    for (const int row : {0, 1, 0}) {
        SCOPED_TRACE(row);
        // As a click leaves it: the list has the focus, which moves into the opened answer.
        list(*page)->setFocus();
        openRow(*page, row);
        auto* detail = child<QWidget>(page.get(), "quickQADetail");
        ASSERT_NE(detail, nullptr);
        auto* scroll = detail->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        // Without room to scroll, the value would be 0 whatever the page did, and the next check
        // would prove nothing.
        ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the answer should need scrolling";
        EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
        const auto lines = answerLines(*page);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.front()->toPlainText().startsWith("开头"));
        // Looks at the line itself as well, since a scroll bar at 0 does not prove that the line
        // is on the screen.
        EXPECT_TRUE(lines.front()->visibleRegion().boundingRect().height() > 0) << "the first line is out of view";
        child<QPushButton>(detail, "backButton")->click();
        settle();
    }
}

// A long answer open on the page; the page's scroll bar is what the keys are meant to move.
class QuickQAAnswerKeysTest : public QuickQAPageTest {
protected:
    // The order matters: the store is filled before the page opens, the window is active before
    // the list takes the focus, and the row is opened last so that the focus can pass on. The
    // scroll area and the line exist only once the detail is open.
    void SetUp() override {
        QuickQAPageTest::SetUp();
        load({quickEntry(now(), "写一份详细的周报", test::longModelAnswer(21 * 1024))});
        page = open();
        page->activateWindow();
        // As a click on a row leaves it: the list has the focus, which passes to the answer's page.
        list(*page)->setFocus();
        openRow(*page, 0);
        scroll = child<QWidget>(page.get(), "quickQADetail")->findChild<QScrollArea*>();
        line = answerLines(*page).at(1);  // the first numbered item, several lines of text
    }
    // A real click, which gives the line the focus (a sent event would not).
    void clickIntoLine() const {
        QTest::mouseClick(line->viewport(), Qt::LeftButton, {}, QPoint(10, line->height() / 2));
    }
    QScrollBar* bar() const { return scroll->verticalScrollBar(); }

    // Owns the widgets that the two raw pointers below point into, so it must stay alive and on
    // the opened answer while they are used.
    std::unique_ptr<QuickQAPage> page;
    QScrollArea* scroll = nullptr;
    QTextBrowser* line = nullptr;
};

// Each key is pressed from the middle of the answer, first with the focus on the scroll area and
// then with it on a clicked line. In both cases the page must move, and the focus must not.
TEST_F(QuickQAAnswerKeysTest, TheScrollingKeysScrollThePageBeforeAndAfterAClickIntoTheAnswer) {
    // How far a press should go: a small step, about a screen, or all the way to one end.
    enum class Reach { line, page, end };
    struct Key {
        const char* name;
        Qt::Key key;
        int direction;  // +1 down the answer, -1 up
        Reach reach;
    };
    const Key keys[] = {
        {"Page Down", Qt::Key_PageDown, +1, Reach::page},
        {"Page Up", Qt::Key_PageUp, -1, Reach::page},
        {"Down", Qt::Key_Down, +1, Reach::line},
        {"Up", Qt::Key_Up, -1, Reach::line},
        {"End", Qt::Key_End, +1, Reach::end},
        {"Home", Qt::Key_Home, -1, Reach::end},
    };
    const int screen = scroll->viewport()->height();
    // Leaves at least a full screen on either side of the middle, so a page step is not cut short
    // by an end. With a screen of 600 and a maximum of 1300, the middle is 650.
    ASSERT_GT(bar()->maximum(), 2 * screen) << "the answer should be pages long";
    const int middle = bar()->maximum() / 2;
    // Unclicked comes first, because the click moves the focus into the line for good.
    for (const bool clicked : {false, true}) {
        SCOPED_TRACE(clicked ? "after a click into the answer" : "as opened");
        if (clicked) clickIntoLine();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_EQ(focus, clicked ? static_cast<QWidget*>(line) : scroll);
        for (const Key& k : keys) {
            SCOPED_TRACE(k.name);
            bar()->setValue(middle);
            QTest::keyClick(focus, k.key);
            // The sign makes a move in the expected direction positive: Up from 650 to 630 gives
            // (630 - 650) * -1 = 20. A key that scrolls the wrong way thus fails the lower bounds.
            const int moved = (bar()->value() - middle) * k.direction;
            switch (k.reach) {
                case Reach::line:
                    EXPECT_GT(moved, 0);
                    EXPECT_LT(moved, screen / 4);
                    break;
                case Reach::page:  // about a screen a press
                    EXPECT_GT(moved, screen / 2);
                    EXPECT_LE(moved, screen);
                    break;
                case Reach::end: EXPECT_EQ(bar()->value(), k.direction > 0 ? bar()->maximum() : 0); break;
            }
            EXPECT_EQ(QApplication::focusWidget(), focus) << "the key moved the focus";
        }
    }
}

// Reading along while selecting: drag over the words, page on, copy what was selected.
TEST_F(QuickQAAnswerKeysTest, AMouseDragSelectsTextThatPagingKeepsAndCtrlCCopies) {
    // This is Qt's own clipboard, not the simulated pasteboard the copy chips write to. Clearing
    // it keeps text from an earlier test from passing the last check.
    QGuiApplication::clipboard()->clear();
    QWidget* text = line->viewport();
    const int y = line->height() / 2;
    // Press, move and release stay at one height, so the drag covers part of a single row of text.
    // The press also gives the line the focus that the keys below rely on.
    QTest::mousePress(text, Qt::LeftButton, {}, QPoint(5, y));
    QTest::mouseMove(text, QPoint(text->width() / 2, y));
    QTest::mouseRelease(text, Qt::LeftButton, {}, QPoint(text->width() / 2, y));
    const QString selected = line->textCursor().selectedText();
    EXPECT_GT(selected.size(), 3);
    EXPECT_TRUE(line->toPlainText().contains(selected)) << selected.toStdString();

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    // The answer opened at 0, so a positive value shows that Page Down moved the page although the
    // line has the focus. The selection must come through that unchanged.
    EXPECT_GT(bar()->value(), 0);
    EXPECT_EQ(line->textCursor().selectedText(), selected);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), selected);
}

}  // namespace
}  // namespace quillon::ui::widgets
