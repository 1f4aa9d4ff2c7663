/*
 * Draws each grid card without a widget per row: one shared card surface is stamped into place and
 * the term, badge and button glyphs are painted over it. geometry() supplies the rectangles for
 * painting, clicks and tooltips alike, so a button reacts where it is drawn. The paused flag
 * changes those rectangles, so all three read it from the model before they ask. Clicks leave
 * through two callbacks that carry the row number.
 */
#include "ui/widgets/TermCardDelegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QToolTip>

#include "feedback/Palette.h"
#include "feedback/widgets/FloatingWindow.h"
#include "ui/widgets/HotwordListModel.h"
#include "ui/widgets/WidgetStamp.h"

namespace quillon::ui::widgets {

namespace {
using feedback::widgets::toQColor;
using feedback::widgets::uiFont;
namespace Palette = feedback::Palette;

constexpr int kCardHeight = 48;
constexpr int kPaddingX = 10;
constexpr int kSpacing = 8;
constexpr int kButton = 22;
constexpr int kGridSpacing = 8;
const char* const kEditGlyph = "✎";
const char* const kDeleteGlyph = "✕";
const char* const kPausedBadge = "已暂停";
}  // namespace

// The surface has no parent widget, so the unique_ptr is its only owner.
TermCardDelegate::TermCardDelegate(QObject* parent)
    : QStyledItemDelegate(parent), card_(std::make_unique<CardSurface>(9)) {
    // A stamped shadow would spill into the neighbouring cards.
    card_->setGraphicsEffect(nullptr);
}

TermCardDelegate::~TermCardDelegate() = default;

QSize TermCardDelegate::cardSize(int width) {
    return {width, kCardHeight};
}

// A cell of 198 by 56 at the origin gives a card of 190 by 48. Worked from the right, the delete
// button covers x 158 to 179, the edit button starts at 128 and the term runs from 10 to 115. If
// paused with a badge 30 wide, the term ends at 77 and the badge starts at 86.
TermCardDelegate::CardGeometry TermCardDelegate::geometry(const QRect& cell, bool paused) const {
    CardGeometry g;
    g.card = cell.adjusted(0, 0, -kGridSpacing, -kGridSpacing);
    const QRect inner = g.card.adjusted(kPaddingX, 8, -kPaddingX, -8);
    const int midY = g.card.center().y();
    // QRect::right() is the last pixel inside, one less than left plus width, hence the 1 added
    // here and for the badge.
    g.remove = QRect(inner.right() + 1 - kButton, midY - kButton / 2, kButton, kButton);
    g.edit = QRect(g.remove.left() - kSpacing - kButton, midY - kButton / 2, kButton, kButton);
    // Measured in the font paint() uses for the badge; the two have to change together or the
    // badge is cut or leaves a gap.
    const int badgeWidth = paused ? QFontMetrics(uiFont(10)).horizontalAdvance(QString::fromUtf8(kPausedBadge)) : 0;
    const int textRight = g.edit.left() - kSpacing - (paused ? badgeWidth + kSpacing : 0) - 4;
    // The minimum of 10 keeps the width positive in a very narrow column, where the term then runs
    // into what lies to its right.
    g.term = QRect(inner.left(), inner.top(), std::max(10, textRight - inner.left()), inner.height());
    g.badge = QRect(g.term.right() + 1 + kSpacing, inner.top(), badgeWidth, inner.height());
    return g;
}

QSize TermCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The gap belongs to the cell, and geometry() takes it off again at the right and bottom: a
    // column width of 190 gives a cell of 198 by 56.
    return {columnWidth + kGridSpacing, kCardHeight + kGridSpacing};
}

void TermCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool paused = index.data(HotwordListModel::pausedRole).toBool();
    const CardGeometry g = geometry(option.rect, paused);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The surface goes first because everything after it is drawn on top.
    stampWidget(*card_, painter, g.card);
    painter->setFont(uiFont(13, QFont::Medium));
    painter->setPen(toQColor(paused ? Palette::inkMuted() : Palette::ink()));
    const QString term = index.data(Qt::DisplayRole).toString();
    // The elision measures with the font set just above, so the font has to be set before this
    // call.
    painter->drawText(g.term, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(term, Qt::ElideRight, g.term.width()));
    if (paused) {
        painter->setFont(uiFont(10));
        painter->setPen(toQColor(Palette::inkMuted()));
        painter->drawText(g.badge, Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(kPausedBadge));
    }
    painter->setFont(uiFont(13));
    painter->setPen(toQColor(Palette::brand()));
    painter->drawText(g.edit, Qt::AlignCenter, QString::fromUtf8(kEditGlyph));
    painter->setPen(toQColor(feedback::Rgba{1, 0, 0, 0.78}));
    painter->drawText(g.remove, Qt::AlignCenter, QString::fromUtf8(kDeleteGlyph));
    painter->restore();
}

// Acts on the release of the left button and returns true only when a callback ran. With a
// callback unset, a click on its button returns false like a click elsewhere on the card.
bool TermCardDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const CardGeometry g = geometry(option.rect, index.data(HotwordListModel::pausedRole).toBool());
    const QPoint at = mouse->position().toPoint();
    if (g.edit.contains(at) && editRequested) {
        // Nothing reads the index after either callback, so a callback may change the model or
        // remove the row.
        editRequested(index.row());
        return true;
    }
    if (g.remove.contains(at) && deleteRequested) {
        deleteRequested(index.row());
        return true;
    }
    return false;
}

bool TermCardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
    // A null event or another kind of help request is left to the base class.
    if (!event || event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const CardGeometry g = geometry(option.rect, index.data(HotwordListModel::pausedRole).toBool());
    // Starts with the item's own tooltip, which the buttons replace with their action. The button
    // rectangles do not overlap, so at most one of the two replacements applies.
    QString tip = index.data(Qt::ToolTipRole).toString();
    if (g.edit.contains(event->pos())) tip = QString::fromUtf8("编辑");
    if (g.remove.contains(event->pos())) tip = QString::fromUtf8("删除");
    // A tooltip reads text that looks like markup as rich text, and rich text loads the images
    // it names: a term is the user's or a file's text, so it goes in escaped.
    QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal), view);
    return true;
}

}  // namespace quillon::ui::widgets
