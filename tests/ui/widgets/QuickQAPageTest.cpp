#include <QListView>
#include <QTextBlock>
#include <QTextBrowser>

#include "PageWidgetsTest.h"
#include "base/Files.h"
#include "ui/widgets/CopyChip.h"
#include "ui/widgets/QuickQAListModel.h"
#include "ui/widgets/QuickQAPage.h"

namespace quillon::ui::widgets {
namespace {

using test::historyEntry;
using test::quickEntry;

class QuickQAPageTest : public test::PageWidgetsTest {
protected:
    std::unique_ptr<QuickQAPage> open(std::function<void()> startAsking = nullptr) {
        auto page = std::make_unique<QuickQAPage>(std::make_unique<QuickQAView>(history, std::move(startAsking)));
        present(*page);
        return page;
    }
    static QListView* list(QuickQAPage& page) { return child<QListView>(&page, "quickQAEntries"); }
    static void openRow(QuickQAPage& page, int row) {
        auto* view = list(page);
        Q_EMIT view->clicked(view->model()->index(row, 0));
        settle();
    }
    // The rendered answer lines of the open detail.
    static QList<QTextBrowser*> answerLines(QuickQAPage& page) {
        return page.findChildren<QTextBrowser*>("answerLine");
    }
};

TEST_F(QuickQAPageTest, EmptyStateAndTheAskButton) {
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
    ASSERT_EQ(list(*page)->model()->rowCount(), 2);
    EXPECT_EQ(list(*page)->model()->index(0, 0).data().toString(), "怎么写一份清楚的周报？");
    EXPECT_TRUE(saveGrab(*page, "quickqa-list"));

    openRow(*page, 0);
    auto* detail = child<QWidget>(page.get(), "quickQADetail");
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->isVisible());
    // Each numbered line keeps its own number.
    QStringList numbered;
    for (auto* line : answerLines(*page))
        if (line->toPlainText().contains("项目")) numbered << line->toPlainText();
    EXPECT_EQ(numbered, (QStringList{"1. 先列出本周的 项目", "2. 每个项目写进展和卡点"}));
    EXPECT_EQ(labelText(*detail, "questionText"), "怎么写一份清楚的周报？");
    EXPECT_NE(child<QWidget>(detail, "takeawayBox"), nullptr);
    EXPECT_TRUE(saveGrab(*page, "quickqa-detail"));

    child<CopyChip>(detail, "copyAnswer")->click();
    EXPECT_EQ(pasteboard->string(), page->view().selectedEntry()->text);
    child<CopyChip>(detail, "copyQuestion")->click();
    EXPECT_EQ(pasteboard->string(), "怎么写一份清楚的周报？");

    child<QPushButton>(detail, "backButton")->click();
    settle();
    EXPECT_FALSE(page->view().selectedEntry());
    EXPECT_TRUE(list(*page)->isVisible());

    // A new answer stored while the page is open shows at once.
    history->addQuickEntry("明天几点开会？", "上午十点。");
    EXPECT_EQ(list(*page)->model()->rowCount(), 3);
    EXPECT_EQ(list(*page)->model()->index(0, 0).data().toString(), "明天几点开会？");
}

TEST_F(QuickQAPageTest, MarkupFromTheModelStaysTextImagesStayUnloadedAndOnlyWebLinksOpen) {
    // A real image on disk: a document that loaded resources would pick it up.
    const std::string png = home.root() + "/pixel.png";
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
    for (auto it = tags->begin().begin(); !it.atEnd(); ++it)
        EXPECT_LT(it.fragment().charFormat().fontWeight(), QFont::DemiBold) << it.fragment().text().toStdString();

    QTextDocument* image = lines[1]->document();
    EXPECT_TRUE(image->resource(QTextDocument::ImageResource, QUrl(imageUrl)).isNull());
    EXPECT_TRUE(lines[1]->loadResource(QTextDocument::ImageResource, QUrl(imageUrl)).isNull());

    QTextBrowser* links = lines[2];
    bool bold = false;
    for (auto it = links->document()->begin().begin(); !it.atEnd(); ++it)
        bold = bold || it.fragment().charFormat().fontWeight() >= QFont::DemiBold;
    EXPECT_TRUE(bold) << "a span between ** markers is bold";
    // The file link is plain text; the web link stays a link.
    QStringList anchors;
    for (auto it = links->document()->begin().begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isAnchor()) anchors << it.fragment().charFormat().anchorHref();
    EXPECT_EQ(anchors, QStringList{"https://example.com/docs"});
    Q_EMIT links->anchorClicked(QUrl("file:///etc/passwd"));
    EXPECT_TRUE(auth.opener->opened().empty());
    Q_EMIT links->anchorClicked(QUrl("https://example.com/docs"));
    EXPECT_EQ(auth.opener->opened(), std::vector<std::string>{"https://example.com/docs"});
    EXPECT_TRUE(saveGrab(*page, "quickqa-markup"));
}

}  // namespace
}  // namespace quillon::ui::widgets
