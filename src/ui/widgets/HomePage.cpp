/*
 * Lays out the home page once with empty figure labels, then fills them from the HomeView it owns.
 * The make functions create the sections and store the labels and the digest's layout in members;
 * refresh(), run at the end of construction and at each change the view reports, writes the
 * current figures into them. The top of the digest card stays in place, while its content has a
 * varying number of parts and is therefore rebuilt by fillDigest() at each refresh.
 */
#include "ui/widgets/HomePage.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "feedback/widgets/BrandMarks.h"
#include "ui/widgets/CardSurface.h"
#include "ui/widgets/PageColor.h"
#include "ui/widgets/PageLayout.h"
#include "ui/widgets/PageTitle.h"
#include "ui/widgets/RoundedPanel.h"
#include "ui/widgets/TextLabel.h"
#include "ui/widgets/Utf8Text.h"

namespace quillon::ui::widgets {
namespace {

using namespace feedback::Palette;
using feedback::widgets::PeaMark;

// The dark hero: a diagonal night gradient with a green glow from the top-trailing corner.
class HeroPanel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The rounded clip is set first, so both gradient fills keep to the panel's corners. The glow
    // is painted second because it is translucent and has to lie over the base.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 28, 28);
        p.setClipPath(clip);
        QLinearGradient base(rect().topLeft(), rect().bottomRight());
        base.setColorAt(0, pageColor(night()));
        base.setColorAt(0.5, pageColor(nightGreen()));
        base.setColorAt(1, QColor(0, 0, 0, static_cast<int>(0.92 * 255)));
        p.fillRect(rect(), base);
        QRadialGradient glow(rect().topRight(), 260);
        // Gradient stops run from 0 to 1, so 20 pixels of a radius of 260 is about 0.077. The
        // colour holds from the corner out to that stop and then fades to nothing at 260 pixels.
        glow.setColorAt(20.0 / 260, pageColor(markMid(), 0.3));
        glow.setColorAt(1, Qt::transparent);
        p.fillRect(rect(), glow);
    }
};

// Creates the effect without applying it: the caller passes it to setGraphicsEffect(). A widget
// holds one effect at a time, so each widget needs its own.
QGraphicsDropShadowEffect* shadow(QWidget* owner, const QColor& color, double blur, double dy) {
    auto* effect = new QGraphicsDropShadowEffect(owner);
    effect->setColor(color);
    effect->setBlurRadius(blur);
    effect->setOffset(0, dy);
    return effect;
}

// Titles, object names, tiles_ and the values in refresh() are matched by position, so a tile that
// is moved or added has to change in all of them.
constexpr const char* kTileTitles[5] = {"总口述", "共节约", "已使用", "今日生成", "常用应用"};
constexpr const char* kTileNames[5] = {"tileDuration", "tileSaved", "tileDays", "tileToday", "tileApp"};

}  // namespace

HomePage::HomePage(std::unique_ptr<HomeView> view, QWidget* parent) : QWidget(parent), view_(std::move(view)) {
    setObjectName("homePage");
    auto* column = scrollingColumn(this, {30, 22, 30, 22}, 12);

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new PageTitle("首页"), 0, Qt::AlignBaseline);
    titleRow->addStretch(1);
    auto* motto = new TextLabel("落 声 成 文", 12, QFont::Normal, pageColor(inkMuted(), 0.58));
    // Starts from the label's own font, which keeps its size and weight. Qt uses the first listed
    // family that is installed, so the generic serif comes last.
    QFont songti = motto->font();
    songti.setFamilies({"Songti SC", "Noto Serif CJK SC", "serif"});
    songti.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    motto->setFont(songti);
    titleRow->addWidget(motto, 0, Qt::AlignBaseline);
    column->addLayout(titleRow);

    column->addWidget(makeHero());
    column->addWidget(makeStatistics());
    column->addWidget(makeDigestCard());
    auto* footnote = new TextLabel("节省时间按手动打字约 40 字/分钟估算。数据全部仅保存在本机。", 11, QFont::Normal,
                                   pageColor(inkMuted()));
    footnote->setContentsMargins(2, 0, 0, 0);
    column->addWidget(footnote);
    column->addStretch(1);

    // By now the make functions have set every label refresh() writes to; an earlier call would
    // meet null pointers.
    view_->setOnChange([this] { refresh(); });
    refresh();
}

HomePage::~HomePage() {
    // The view is destroyed after this body, so it must no longer be able to call refresh() while
    // the page is being taken down.
    view_->setOnChange(nullptr);
}

// The brand and slogan stand on the left, the character total on the right. The caller's layout
// takes ownership of the returned widget, as it does for the other two sections.
QWidget* HomePage::makeHero() {
    auto* hero = new HeroPanel;
    hero->setObjectName("homeHero");
    hero->setMinimumHeight(126);
    hero->setGraphicsEffect(shadow(hero, QColor(0, 0, 0, static_cast<int>(0.1 * 255)), 22, 12));
    auto* row = new QHBoxLayout(hero);
    row->setContentsMargins(28, 18, 28, 18);
    row->setSpacing(28);

    auto* brand = new QVBoxLayout;
    brand->setSpacing(14);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(9);
    nameRow->addWidget(new PeaMark(18, true, false));
    nameRow->addWidget(new TextLabel("Quillon", 13, QFont::Medium, whiteAt(0.82)));
    nameRow->addStretch(1);
    brand->addLayout(nameRow);
    brand->addWidget(
        (new TextLabel("你说，我来帮你写", 33, QFont::DemiBold, whiteAt(1)))->spaced(-1.5)->shrinking(0.72));
    row->addLayout(brand);
    row->addSpacing(20);
    row->addStretch(1);

    auto* total = new QWidget;
    // A fixed width keeps the left side from shifting when the total gains a digit.
    total->setFixedWidth(176);
    auto* totalColumn = columnOn(total, {}, 8);
    totalColumn->addWidget(new TextLabel("累计使用字数", 12.5, QFont::Medium, whiteAt(0.66)), 0, Qt::AlignRight);
    auto* numberRow = new QHBoxLayout;
    numberRow->setSpacing(6);
    numberRow->addStretch(1);
    // Left empty here, as are the tile values and the digest's day line; refresh() supplies the
    // text.
    heroNumber_ = (new TextLabel("", 41, QFont::DemiBold, whiteAt(1)))->spaced(-2)->shrinking(0.64);
    heroNumber_->setObjectName("heroCharacters");
    // The number and its unit differ in size, 41 against 16, so they are aligned on the baseline
    // to read as one line.
    numberRow->addWidget(heroNumber_, 0, Qt::AlignBaseline);
    numberRow->addWidget(new TextLabel("字", 16, QFont::Medium, whiteAt(0.58)), 0, Qt::AlignBaseline);
    totalColumn->addLayout(numberRow);
    row->addWidget(total, 0, Qt::AlignBottom);
    return hero;
}

QWidget* HomePage::makeStatistics() {
    auto* panel = new RoundedPanel(24, whiteAt(0.72));
    panel->setObjectName("homeStatistics");
    panel->setBorder(whiteAt(0.8), 0.8);
    panel->setShadow(pageColor(brand(), 0.06), 18, 8);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(18, 16, 18, 16);
    row->setSpacing(10);
    for (int i = 0; i < 5; ++i) {
        auto* tile = new RoundedPanel(16, pageColor(brandGlow(), 0.58));
        tile->setBorder(whiteAt(0.82), 0.7);
        tile->setFixedHeight(46);
        auto* stack = columnOn(tile, {14, 0, 14, 0}, 4);
        // Equal stretches above and below centre the two lines of text in the fixed height of 46.
        stack->addStretch(1);
        stack->addWidget(new TextLabel(kTileTitles[i], 12.8, QFont::Medium, pageColor(markDeep(), 0.82)));
        tiles_[i] = (new TextLabel("", 14.2, QFont::DemiBold, pageColor(ink())))->shrinking(0.7);
        tiles_[i]->setObjectName(kTileNames[i]);
        stack->addWidget(tiles_[i]);
        stack->addStretch(1);
        // Equal stretch factors share the panel's spare width among the tiles, whatever their
        // texts.
        row->addWidget(tile, 1);
    }
    return panel;
}

QWidget* HomePage::makeDigestCard() {
    auto* card = new CardSurface(18);
    card->setObjectName("homeDigest");
    // Kept as a member because fillDigest() appends to it later. The header and the updated line
    // are added here, so the content ends up below them.
    digestBody_ = columnOn(card, {18, 18, 18, 18}, 12);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new PeaMark(14, false, false));
    header->addWidget(new TextLabel("今日小结", 15, QFont::Medium, pageColor(ink())));
    header->addStretch(1);
    dayLine_ = (new TextLabel("", 11.5, QFont::Normal, pageColor(inkMuted())))->shrinking(0.7);
    dayLine_->setObjectName("digestDayLine");
    header->addWidget(dayLine_);
    digestBody_->addLayout(header);
    updated_ = new TextLabel("", 11, QFont::Normal, pageColor(inkMuted(), 0.85));
    updated_->setObjectName("digestUpdated");
    digestBody_->addWidget(updated_);
    return card;
}

void HomePage::refresh() {
    const HomeFigures& f = view_->figures();
    heroNumber_->setFittedText(qs(f.totalCharacters));
    // Pointers save copying the strings; they refer into the view's figures and are used up before
    // this function returns. The order is that of kTileTitles.
    const std::string* values[5] = {&f.totalDuration, &f.minutesSaved, &f.daysUsed, &f.todayCharacters, &f.mostUsedApp};
    for (int i = 0; i < 5; ++i) tiles_[i]->setFittedText(qs(*values[i]));
    dayLine_->setFittedText(qs(f.dayLine));
    // Without an updated line the label is hidden, which also frees its space in the card, and its
    // text is emptied so no old one stays behind.
    updated_->setVisible(f.digest.updatedLine.has_value());
    updated_->setText(qs(f.digest.updatedLine.value_or("")));
    fillDigest(f.digest);
}

void HomePage::fillDigest(const HomeDigestCard& card) {
    // Deleting the old content takes its child labels and its place in digestBody_ with it; on the
    // first call the pointer is null and delete does nothing. The deletion is immediate, so this
    // must not be reached from a signal sent by a widget inside that content.
    delete digestContent_;
    digestContent_ = new QWidget;
    auto* column = columnOn(digestContent_, {}, 12);
    if (card.showsEmptyState()) {
        digestContent_->setObjectName("digestEmpty");
        column->setSpacing(8);
        column->addWidget(new TextLabel("今天还在记录中。", 15, QFont::Medium, pageColor(ink())));
        column->addWidget(
            (new TextLabel("多说几段，我就帮你梳理出今日主线和下一步。", 13, QFont::Normal, pageColor(inkMuted())))
                ->wrapping());
    } else {
        digestContent_->setObjectName("digestContent");
        // The main line and the to-dos are checked separately, so a card with one of them shows
        // that one without a gap for the other.
        if (!card.line.empty()) {
            auto* box = new RoundedPanel(16, pageColor(cardFillSoft()));
            box->setObjectName("digestLineBox");
            auto* stack = columnOn(box, {12, 12, 12, 12}, 4);
            stack->addWidget(new TextLabel("今日主线", 12, QFont::Medium, pageColor(brandStrong())));
            auto* line = (new TextLabel(qs(card.line), 14.4, QFont::Normal, pageColor(ink(), 0.84)))->wrapping();
            line->setObjectName("digestLine");
            stack->addWidget(line);
            column->addWidget(box);
        }
        if (!card.todos.empty()) {
            auto* todos = new QWidget;
            todos->setObjectName("digestTodos");
            auto* stack = columnOn(todos, {}, 6);
            auto* heading = new QHBoxLayout;
            heading->setSpacing(6);
            heading->addWidget(new TextLabel("→", 14, QFont::Normal, pageColor(inkMuted())));
            heading->addWidget(new TextLabel("下一步", 14, QFont::Normal, pageColor(ink())));
            heading->addStretch(1);
            stack->addLayout(heading);
            for (const auto& todo : card.todos) {
                auto* item = new QHBoxLayout;
                item->setSpacing(7);
                // Top alignment keeps the box beside the first line when a long to-do wraps; the
                // stretch factor below gives the text the rest of the width.
                item->addWidget(new TextLabel("▢", 13, QFont::Normal, pageColor(inkMuted())), 0, Qt::AlignTop);
                auto* text = (new TextLabel(qs(todo), 13.2, QFont::Normal, pageColor(ink(), 0.76)))->wrapping();
                text->setObjectName("digestTodo");
                item->addWidget(text, 1);
                stack->addLayout(item);
            }
            column->addWidget(todos);
        }
    }
    // Until now the content had no parent. Adding it to the layout hands it to the card, which
    // deletes it with the page unless the next refresh does so first.
    digestBody_->addWidget(digestContent_);
}

}  // namespace quillon::ui::widgets
