/*
 * Paints history rows without a live widget per row: one card, two copy chips and one edit button
 * are kept unshown and stamped wherever a row needs them. entryGeometry() is the shared base:
 * sizeHint() takes the text width from it, paint() the places to draw, and editorEvent() the areas
 * to test presses against, so what is drawn and what reacts stay in step. Heights are cached by
 * row number for one width, and the owner has to call clearHeights() when the rows change.
 */
#include "ui/widgets/HistoryRowDelegate.h"

#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "feedback/Palette.h"
#include "feedback/widgets/FloatingWindow.h"
#include "ui/widgets/HistoryListModel.h"
#include "ui/widgets/WidgetStamp.h"

namespace quillon::ui::widgets {

namespace {

using feedback::widgets::toQColor;
using feedback::widgets::uiFont;
namespace Palette = feedback::Palette;

constexpr int kLeadingPadding = 24;  // the list's own; the view's margin is the trailing one
constexpr int kItemSpacing = 10;     // between a row and the one above it
constexpr int kRowPaddingX = 14;
constexpr int kRowPaddingY = 12;
constexpr int kRowMinHeight = 58;
constexpr int kSpacing = 14;
constexpr int kTimeWidth = 54;
constexpr int kLabelTopPadding = 5;
constexpr double kLineSpacing = 3;

QFont timeFont() {
    return uiFont(11.5);
}
QFont textFont() {
    return uiFont(13.9);
}
QFont labelFont() {
    return uiFont(12);
}

}  // namespace

// The stamped widgets have no parent, so the unique_ptrs own them. Two chips are needed because
// the copied state belongs to one row: chip_ stands for every resting row and activeChip_ for the
// copied one.
HistoryRowDelegate::HistoryRowDelegate(QListView* view, HistoryListModel* model)
    : QStyledItemDelegate(view),
      view_(view),
      model_(model),
      card_(std::make_unique<CardSurface>(12)),
      chip_(std::make_unique<CopyChip>(QString::fromUtf8("复制"), std::string(), false)),
      activeChip_(std::make_unique<CopyChip>(QString::fromUtf8("复制"), std::string(), false)),
      edit_(std::make_unique<QNPrimaryPillButton>(
          QString::fromUtf8("修改文本"), QNPrimaryPillStyle{QNPrimaryPillStyle::Kind::secondary, QFont::Normal})) {
    // The drop shadow spills outside a stamped card and would blur neighbouring rows.
    card_->setGraphicsEffect(nullptr);
    // A stamped chip has no place on screen to refresh, so its click repaints the whole viewport
    // instead.
    QObject::connect(activeChip_.get(), &QPushButton::clicked, view_->viewport(),
                     [this] { view_->viewport()->update(); });
}

HistoryRowDelegate::~HistoryRowDelegate() = default;

QRect HistoryRowDelegate::contentRect(const QRect& row, int index) {
    return row.adjusted(kLeadingPadding, index > 0 ? kItemSpacing : 0, 0, 0);
}

// Works from the right edge inwards: the edit button, then the copy chip, and the text gets what
// is left after the time column. The + 1 and - 1 terms are there because QRect::right() is left +
// width - 1.
HistoryRowDelegate::EntryGeometry HistoryRowDelegate::entryGeometry(const QRect& row, int index) const {
    EntryGeometry g;
    g.card = contentRect(row, index);
    const QRect inner = g.card.adjusted(kRowPaddingX, kRowPaddingY, -kRowPaddingX, -kRowPaddingY);
    const QSize edit = edit_->sizeHint();
    const QSize chip = chip_->sizeHint();
    const int midY = g.card.center().y();
    g.edit = QRect(QPoint(inner.right() - edit.width() + 1, midY - edit.height() / 2), edit);
    g.copy = QRect(QPoint(g.edit.left() - kSpacing - chip.width(), midY - chip.height() / 2), chip);
    g.time = QRect(inner.left(), inner.top(), kTimeWidth, inner.height());
    // For a row starting at x 0, the time column covers 38 to 91 and the text starts at 91 + 1 +
    // 14 = 106. With the chip at 430 the text is 430 - 14 - 91 - 1 - 14 = 310 wide and ends at
    // 415, 14 short of the chip. The floor of 40 keeps the width positive in a very narrow list,
    // where the text may then reach under the buttons.
    g.text = QRect(g.time.right() + 1 + kSpacing, inner.top(),
                   std::max(40, g.copy.left() - kSpacing - g.time.right() - 1 - kSpacing), inner.height());
    return g;
}

// Wrapping depends on the width, so a new width empties the cache. The text isn't part of the key.
int HistoryRowDelegate::textHeight(int row, const QString& text, int width) const {
    if (width != heightsWidth_) {
        heights_.clear();
        heightsWidth_ = width;
    }
    if (const auto it = heights_.find(row); it != heights_.end()) return it->second;
    const QFontMetrics fm(textFont());
    const QRect bounds = fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text);
    // A wrapped text 60 high with a line spacing of 20 counts as 3 lines and gets 2 * 3 = 6 more,
    // so 66. Both max calls guard the edges: an empty text still counts as one line, and the
    // divisor can't be zero.
    const int lines = std::max(1, bounds.height() / std::max(1, fm.lineSpacing()));
    const int h = bounds.height() + static_cast<int>((lines - 1) * kLineSpacing);
    heights_[row] = h;
    return h;
}

QSize HistoryRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const int width = view_->viewport()->width();
    const int spacing = index.row() > 0 ? kItemSpacing : 0;
    if (model_->isDayLabel(index.row())) {
        return {width, spacing + kLabelTopPadding + QFontMetrics(labelFont()).height()};
    }
    // A probe row: only the text width is read from it, and that doesn't depend on the height or
    // on the index, so the minimum height and index 0 will do. The spacing is added separately
    // below.
    const EntryGeometry g = entryGeometry(QRect(0, 0, width, kRowMinHeight), 0);
    const int text = textHeight(index.row(), index.data(Qt::DisplayRole).toString(), g.text.width());
    // A text 66 high needs 66 + 24 = 90, or 100 with the spacing below the first row; a text 18
    // high stays at the minimum of 58, or 68.
    return {width, spacing + std::max(kRowMinHeight, text + 2 * kRowPaddingY)};
}

void HistoryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    const QString text = index.data(Qt::DisplayRole).toString();
    if (model_->isDayLabel(index.row())) {
        painter->setFont(labelFont());
        painter->setPen(toQColor(Palette::inkMuted()));
        const QRect r = contentRect(option.rect, index.row()).adjusted(0, kLabelTopPadding, 0, 0);
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        painter->restore();
        return;
    }
    const EntryGeometry g = entryGeometry(option.rect, index.row());
    stampWidget(*card_, painter, g.card);

    painter->setFont(timeFont());
    painter->setPen(toQColor(Palette::brand()));
    painter->drawText(g.time, Qt::AlignLeft | Qt::AlignVCenter, index.data(HistoryListModel::timeRole).toString());

    painter->setFont(textFont());
    painter->setPen(toQColor(Palette::ink().withAlpha(0.78)));
    painter->drawText(g.text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text);

    // Both conditions matter: once the active chip stops reporting copied(), its row goes back to
    // the resting chip although copiedRow_ is still set.
    CopyChip& chip = (index.row() == copiedRow_ && activeChip_->copied()) ? *activeChip_ : *chip_;
    // "已复制 ✓" is wider than "复制": it grows to the left, next to the edit button.
    QRect copy = g.copy;
    // Moves the left edge and keeps the right one: with right at 499 and a chip 70 wide, left
    // becomes 430. Presses are still tested against the resting rectangle.
    copy.setLeft(copy.right() + 1 - chip.sizeHint().width());
    stampWidget(chip, painter, copy);
    stampWidget(*edit_, painter, g.edit);
    painter->restore();
}

bool HistoryRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
    // Acts on release of the left button. Returning false leaves other events, day labels and
    // presses beside the buttons to the view.
    if (event->type() != QEvent::MouseButtonRelease || model_->isDayLabel(index.row())) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const EntryGeometry g = entryGeometry(option.rect, index.row());
    const QPoint at = mouse->position().toPoint();
    if (g.copy.contains(at) && copyRequested) {
        copyRequested(index.row());
        return true;
    }
    if (g.edit.contains(at) && editRequested) {
        editRequested(index.row());
        return true;
    }
    return false;
}

}  // namespace quillon::ui::widgets
