/*
 * Shows the list of past questions and the answer to one of them as two pages of a stacked layout.
 * The view model holds the selection: clicks on a row or on the back button are passed to it, and
 * the change callback set on it runs refresh. That one method reloads the list, picks the list or
 * the empty state, and makes or drops the detail page to match the selection. The detail page is
 * built from small helpers, which give one widget for each line of the answer.
 */
#include "ui/widgets/QuickQAPage.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QListView>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "feedback/widgets/BrandMarks.h"
#include "ui/widgets/AnswerTextView.h"
#include "ui/widgets/CopyChip.h"
#include "ui/widgets/PageColor.h"
#include "ui/widgets/PageLayout.h"
#include "ui/widgets/QuickQAListModel.h"
#include "ui/widgets/QuickQARowDelegate.h"
#include "ui/widgets/RoundedPanel.h"
#include "ui/widgets/TextLabel.h"
#include "ui/widgets/Utf8Text.h"

namespace quillon::ui::widgets {
namespace {

using namespace feedback::Palette;
using Kind = QNPrimaryPillStyle::Kind;

// The equal stretches above and below keep the mark and its two texts in the vertical middle.
QWidget* emptyState() {
    auto* box = new QWidget;
    box->setObjectName("quickQAEmpty");
    auto* column = columnOn(box, {}, 10);
    column->addStretch(1);
    column->addWidget(new feedback::widgets::PeaMark(30, true, false), 0, Qt::AlignHCenter);
    column->addWidget(new TextLabel("还没有快问快答记录", 15, QFont::Medium, pageColor(ink())), 0, Qt::AlignHCenter);
    column->addWidget(
        new TextLabel("提问后会自动加密保存在本机，方便回来复制继续用。", 12.5, QFont::Normal, pageColor(inkMuted())),
        0, Qt::AlignHCenter);
    column->addStretch(1);
    return box;
}

QWidget* questionBlock(const HistoryEntry& entry) {
    auto* block = new RoundedPanel(20, pageColor(cardFillSoft()));
    block->setObjectName("questionBlock");
    auto* column = columnOn(block, {16, 16, 16, 16}, 8);
    column->addWidget(new TextLabel("问题", 13, QFont::Medium, pageColor(inkMuted())));
    auto* raw = (new TextLabel(qs(entry.raw), 15.6, QFont::Normal, pageColor(ink())))->wrapping(true);
    raw->setObjectName("questionText");
    column->addWidget(raw);
    return block;
}

// Each line of the answer becomes a widget of its own, so a kind can have its own font, colour or
// box.
QWidget* answerLine(const QuickQAView::AnswerLine& line) {
    using LineKind = QuickQAView::LineKind;
    switch (line.kind) {
        // The lines are stacked 8 apart, so a spacer puts 8 + 5 + 8 = 21 between its neighbours,
        // where two adjoining lines have 8.
        case LineKind::spacer: {
            auto* gap = new QWidget;
            gap->setFixedHeight(5);
            return gap;
        }
        case LineKind::heading:
            return new AnswerTextView(qs(line.markdown), 15.2, QFont::Medium, pageColor(ink(), 0.88), 0);
        case LineKind::body:
            return new AnswerTextView(qs(line.markdown), 14.2, QFont::Normal, pageColor(ink(), 0.76), 4.5);
        case LineKind::takeaway: {
            auto* box = new RoundedPanel(16, pageColor(night()));
            box->setObjectName("takeawayBox");
            auto* inner = new QVBoxLayout(box);
            inner->setContentsMargins(14, 12, 14, 12);
            inner->addWidget(new AnswerTextView(qs(line.markdown), 13.6, QFont::Medium, whiteAt(1), 0));
            return box;
        }
    }
    // A value outside the enumeration gives an empty widget, so the caller never adds a null one.
    return new QWidget;
}

QWidget* answerBlock(const HistoryEntry& entry) {
    auto* block = new RoundedPanel(24, pageColor(cardFill()));
    block->setObjectName("answerBlock");
    block->setBorder(pageColor(hairline(), 0.7), 0.5);
    block->setShadow(pageColor(feedback::colorFromHex("#2B3927", 0.08)), 22, 9);
    auto* column = columnOn(block, {20, 20, 20, 20}, 12);
    column->addWidget(new TextLabel("💡 回答", 15, QFont::Medium, pageColor(ink())));
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    // The factor comes to 1.1 times the hairline's own opacity. HexArgb writes the alpha into the
    // style sheet, which a plain colour name would leave out.
    divider->setStyleSheet(
        QString("background: %1; border: none;").arg(pageColor(hairline(), 0.55 * 2).name(QColor::HexArgb)));
    column->addWidget(divider);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(8);
    for (const auto& line : QuickQAView::answerBody(entry.text)) lines->addWidget(answerLine(line));
    column->addLayout(lines);
    return block;
}

}  // namespace

// The back button keeps a reference to `view`, so the view model must outlive the returned page.
// The page has no parent until the caller adds it to a layout.
QWidget* makeQuickQADetail(const HistoryEntry& entry, QuickQAView& view) {
    auto* page = new QWidget;
    page->setObjectName("quickQADetail");
    auto* column = columnOn(page, {}, 0);

    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(24, 24, 24, 24);
    auto* back = new QNPrimaryPillButton("← 返回", {Kind::secondary, QFont::Medium});
    back->setObjectName("backButton");
    // With the page as context, the connection ends when the page is destroyed.
    QObject::connect(back, &QPushButton::clicked, page, [&view] { view.back(); });
    toolbar->addWidget(back);
    toolbar->addStretch(1);
    auto* copyAnswer = new CopyChip("复制答案", entry.text, true);
    copyAnswer->setObjectName("copyAnswer");
    auto* copyQuestion = new CopyChip("复制问题", entry.raw, false);
    copyQuestion->setObjectName("copyQuestion");
    toolbar->addWidget(copyAnswer);
    toolbar->addWidget(copyQuestion);
    column->addLayout(toolbar);

    // Only the question and the answer scroll; the toolbar stays outside, so going back and
    // copying remain in reach in a long answer.
    auto* scrolling = new QWidget;
    auto* stack = scrollingColumn(scrolling, {24, 0, 24, 24}, 16);
    stack->addWidget(questionBlock(entry));
    stack->addWidget(answerBlock(entry));
    // Takes up the spare height under a short answer, so both blocks keep to the top.
    stack->addStretch(1);
    column->addWidget(scrolling, 1);
    return page;
}

// The order matters: refresh uses the model, the list and the empty state that makeListPage
// creates, so the list page comes first. The closing call shows the state the view model already
// has, without waiting for a change.
QuickQAPage::QuickQAPage(std::unique_ptr<QuickQAView> view, QWidget* parent) : QWidget(parent), view_(std::move(view)) {
    setObjectName("quickQAPage");
    pages_ = new QStackedLayout(this);
    pages_->addWidget(makeListPage());
    view_->setOnChange([this] { refresh(); });
    refresh();
}

// The callback holds a pointer to this page, so it is taken back before the members and child
// widgets go.
QuickQAPage::~QuickQAPage() {
    view_->setOnChange(nullptr);
}

QWidget* QuickQAPage::makeListPage() {
    listPage_ = new QWidget;
    listPage_->setObjectName("quickQAList");
    auto* column = columnOn(listPage_, {}, 0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 24, 24, 32);
    header->addLayout(titleWithExplanation("快问", "这里只展示历史问题。点开一条后，再查看完整答案。"));
    header->addStretch(1);
    auto* ask = new QNPrimaryPillButton("开始提问", {Kind::primary, QFont::Medium});
    ask->setObjectName("startAsking");
    connect(ask, &QPushButton::clicked, this, [this] { view_->startAsking(); });
    header->addWidget(ask, 0, Qt::AlignVCenter);
    column->addLayout(header);

    emptyState_ = emptyState();
    // This and the list's box below both have stretch 1. As refresh shows just one of them, that
    // one fills all the height under the header.
    column->addWidget(emptyState_, 1);

    model_ = new QuickQAListModel(*view_, this);
    list_ = new QListView;
    list_->setObjectName("quickQAEntries");
    list_->setModel(model_);
    list_->setItemDelegate(new QuickQARowDelegate(list_));
    // The view measures one row and uses its size for all, which spares it asking for every entry
    // but needs a delegate whose rows are equally high.
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    // A row is opened by its click, not by Qt's selection, so none stays highlighted after coming
    // back.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setStyleSheet("QListView { background: transparent; }");
    list_->viewport()->setAutoFillBackground(false);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) view_->select(model_->entryAt(index.row()));
    });
    auto* listBox = new QHBoxLayout;
    listBox->setContentsMargins(24, 0, 24, 24);
    listBox->addWidget(list_);
    column->addLayout(listBox, 1);
    return listPage_;
}

// The list is reloaded even while an answer covers it, so it is up to date when the reader
// returns.
void QuickQAPage::refresh() {
    model_->reload();
    const bool empty = model_->rowCount() == 0;
    emptyState_->setVisible(empty);
    list_->setVisible(!empty);
    const auto& selected = view_->selectedEntry();
    if (!selected) {
        pages_->setCurrentWidget(listPage_);
        // Deletion waits for the event loop, because this can run inside the click of the back
        // button, which belongs to the page being dropped.
        if (detail_) detail_->deleteLater();
        detail_ = nullptr;
        // Forgetting the id lets the same entry be opened again; otherwise the comparison below
        // would find it already shown.
        detailFor_.reset();
        return;
    }
    // A change that leaves the selection alone keeps the existing page, and with it the reader's
    // scroll position.
    if (detailFor_ != selected->id) showDetail(*selected);
}

// Also serves a direct move from one entry to another: the old page is queued for deletion and the
// new one is put in front at once.
void QuickQAPage::showDetail(const HistoryEntry& entry) {
    if (detail_) detail_->deleteLater();
    detail_ = makeQuickQADetail(entry, *view_);
    detailFor_ = entry.id;
    pages_->addWidget(detail_);
    pages_->setCurrentWidget(detail_);
}

}  // namespace quillon::ui::widgets
