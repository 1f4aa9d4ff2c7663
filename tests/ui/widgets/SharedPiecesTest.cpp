// The small pieces every page is built from: card, page title, pill buttons, copy chip and
// the page scroll container.
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include "WidgetTestSupport.h"
#include "ui/widgets/Card.h"
#include "ui/widgets/CopyChip.h"
#include "ui/widgets/PageScrollView.h"
#include "ui/widgets/PageTitle.h"
#include "ui/widgets/QNPrimaryPillButton.h"

// Fontconfig keeps its font caches for the life of the process (Qt never calls FcFini).
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by its exact name and reads one "leak:" pattern per
    // line from the result. Leaks whose call stack passes through the named library are then left
    // out of the report; without the sanitizer the function has no effect.
    return "leak:libfontconfig.so\n";
}

namespace quillon::ui::widgets {
namespace {

using test::UiWidgetsTest;
using Kind = QNPrimaryPillStyle::Kind;

// Adds nothing of its own; it names the suite and is the base of CopyChipTest.
class SharedPiecesTest : public UiWidgetsTest {};

TEST_F(SharedPiecesTest, CardHeadingOnlyForATitle) {
    Card titled("今日要点 <b>x</b>");
    ASSERT_NE(titled.heading(), nullptr);
    EXPECT_EQ(titled.heading()->text(), "今日要点 <b>x</b>");
    // Plain text keeps the tags in the title as typed characters instead of turning them into bold
    // type.
    EXPECT_EQ(titled.heading()->textFormat(), Qt::PlainText);
    EXPECT_EQ(titled.body()->indexOf(titled.heading()), 0);

    Card bare("");
    auto* content = new QLabel("内容", &bare);
    bare.body()->addWidget(content);
    // An empty title must leave no heading at all, neither through the accessor nor as a hidden
    // child.
    EXPECT_EQ(bare.heading(), nullptr);
    EXPECT_EQ(bare.findChild<QLabel*>("cardTitle"), nullptr);
    bare.resize(300, 100);
    bare.show();
    settle();
    // No gap for a missing heading: the content starts at the padding.
    EXPECT_EQ(content->y(), 18);
    EXPECT_EQ(bare.radius(), 16);
}

TEST_F(SharedPiecesTest, PillButtonsSizeToTheirLabel) {
    for (Kind kind : {Kind::primary, Kind::secondary, Kind::ghost}) {
        QNPrimaryPillButton short_("存", {kind, QFont::Medium});
        QNPrimaryPillButton long_("保存并继续下一步", {kind, QFont::Medium});
        EXPECT_EQ(short_.sizeHint().height(), 34);
        EXPECT_EQ(long_.sizeHint().height(), 34);
        EXPECT_GT(long_.sizeHint().width(), short_.sizeHint().width());
        // The hint has to leave 28 pixels beside the text, less one for rounding: a label 17
        // pixels wide needs a hint of at least 44.
        EXPECT_GE(short_.sizeHint().width(), 28 + QFontMetrics(short_.font()).horizontalAdvance("存") - 1);
        EXPECT_FALSE(short_.focusPolicy() & Qt::TabFocus);
    }
}

class CopyChipTest : public SharedPiecesTest {
protected:
    // An item holding a single text entry, used both to fill the pasteboard and to state what a
    // copy should leave on it.
    platform::PasteboardItem plain(const std::string& text) { return {{platform::Pasteboard::kTextType, text}}; }
};

TEST_F(CopyChipTest, PressCopiesAndConfirmsForOnePointTwoSeconds) {
    // Two items, one of them an image, show that a copy replaces everything on the pasteboard and
    // does not merely change the first text.
    pasteboard->setItems({plain("old"), {{"image/png", "x"}}});
    CopyChip chip("复制", "答案 <b>全文</b>", true);
    EXPECT_EQ(chip.style().kind, Kind::primary);
    EXPECT_EQ(chip.style().textWeight, QFont::Normal);
    const QSize before = chip.sizeHint();

    chip.click();
    EXPECT_EQ(pasteboard->items(), std::vector<platform::PasteboardItem>{plain("答案 <b>全文</b>")});
    EXPECT_TRUE(chip.copied());
    EXPECT_EQ(chip.text(), QString::fromUtf8("已复制 ✓"));
    EXPECT_NE(chip.sizeHint(), before);

    // 1199 ms and then 1 ms more pin the restore to exactly 1200 ms after the press.
    home.loop().advance(Millis{1199});
    EXPECT_EQ(chip.text(), QString::fromUtf8("已复制 ✓"));
    home.loop().advance(Millis{1});
    EXPECT_FALSE(chip.copied());
    EXPECT_EQ(chip.text(), "复制");
    EXPECT_EQ(chip.sizeHint(), before);
    EXPECT_EQ(home.loop().pendingCount(), 0u);
}

// The presses come at 0, 1000 and 1200 ms, so their restores fall due at 1200, 2200 and 2400 ms.
// The restore at 1200 ends the confirmation just 200 ms after the second press, and the one at
// 2200 ends that of the third press early, after 1000 ms. A new press does not put off the
// restores already waiting.
TEST_F(CopyChipTest, EachPressSchedulesItsOwnRestore) {
    CopyChip chip("复制", "t", false);
    EXPECT_EQ(chip.style().kind, Kind::secondary);
    chip.click();
    home.loop().advance(Millis{1000});
    chip.click();
    // The first press's restore comes first; the second one's follows and changes nothing.
    home.loop().advance(Millis{200});
    EXPECT_FALSE(chip.copied());
    chip.click();
    home.loop().advance(Millis{1000});
    EXPECT_FALSE(chip.copied());
    home.loop().advance(Millis{200});
    EXPECT_FALSE(chip.copied());
    EXPECT_EQ(home.loop().pendingCount(), 0u);
}

TEST_F(CopyChipTest, FailedWriteClaimsNothingAndADeletedChipGetsNoRestore) {
    pasteboard->setWritesFail(true);
    CopyChip failing("复制", "t", true);
    failing.click();
    EXPECT_FALSE(failing.copied());
    EXPECT_EQ(failing.text(), "复制");
    // A failed write must not schedule a restore either, as there is no confirmation to take back.
    EXPECT_EQ(home.loop().pendingCount(), 0u);

    pasteboard->setWritesFail(false);
    auto chip = std::make_unique<CopyChip>("复制", "t", true);
    chip->click();
    chip->click();
    // Two quick presses leave two restores waiting, so deleting the chip has to withdraw both and
    // not just the latest.
    EXPECT_EQ(home.loop().pendingCount(), 2u);
    chip.reset();
    EXPECT_EQ(home.loop().pendingCount(), 0u);
    home.loop().advance(Millis{2000});  // nothing runs into the deleted chip
}

TEST_F(SharedPiecesTest, PageScrollViewScrollsOnlyVertically) {
    // Made without a parent: the widgets added to its layouts become its children, and the scroll
    // view takes it over below.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->addWidget(new PageTitle("首页"));
    for (const char* title : {"今日概览", "最近记录", "空标题下的内容"}) {
        auto* card = new Card(QString::fromUtf8(title));
        auto* row = new QHBoxLayout;
        row->addWidget(new QNPrimaryPillButton("主要", {Kind::primary, QFont::DemiBold}));
        row->addWidget(new QNPrimaryPillButton("次要", {Kind::secondary, QFont::Medium}));
        row->addWidget(new QNPrimaryPillButton("取消", {Kind::ghost, QFont::Normal}));
        row->addWidget(new CopyChip("复制", "t", false));
        row->addStretch(1);
        card->body()->addLayout(row);
        // Three cards of at least 220 pixels make 660 before margins and gaps, more than the 400
        // pixel view, so the page must scroll vertically.
        card->setMinimumHeight(220);
        column->addWidget(card);
    }
    PageScrollView scroll(content);
    scroll.resize(600, 400);
    scroll.show();
    settle();
    EXPECT_EQ(scroll.widget(), content);
    EXPECT_EQ(scroll.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_GT(scroll.verticalScrollBar()->maximum(), 0);
    // The content is fitted to the viewport's width, so with the horizontal bar switched off
    // nothing lies out of reach at the side.
    EXPECT_EQ(content->width(), scroll.viewport()->width());
    EXPECT_EQ(scroll.findChild<PageTitle*>("pageTitle")->text(), "首页");
    EXPECT_TRUE(saveGrab(scroll, "shared-pieces"));
}

}  // namespace
}  // namespace quillon::ui::widgets
