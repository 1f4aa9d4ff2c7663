/*
 * Paints a list row straight from its model index, with no widget per row. paint() works from the
 * outside in: the card, the time on the left, the capsule on the right, then the question in the
 * width those two leave. sizeHint() adds kGap to the row and paint() takes it off the card again,
 * so the two must stay in step.
 */
#include "ui/widgets/QuickQARowDelegate.h"

#include <QPainter>

#include "feedback/widgets/FloatingWindow.h"
#include "ui/widgets/PageColor.h"
#include "ui/widgets/QuickQAListModel.h"

namespace quillon::ui::widgets {

using namespace feedback::Palette;
using feedback::widgets::uiFont;

void QuickQARowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(option.rect).adjusted(0, 0, 0, -kGap);
    // Card surface: fill, hairline border and a faint shadow below.
    p->setPen(Qt::NoPen);
    p->setBrush(pageColor(feedback::colorFromHex("#2B3927", 0.05)));
    // The shadow ends 3 below the card, inside the gap of 10, so it stays within this row's own
    // rectangle.
    p->drawRoundedRect(card.adjusted(2, 4, -2, 3), 18, 18);
    p->setBrush(pageColor(cardFill()));
    p->setPen(QPen(pageColor(hairline(), 0.7), 0.5));
    p->drawRoundedRect(card, 18, 18);

    const QRectF inner = card.adjusted(16, 16, -16, -16);
    p->setFont(uiFont(11.5));
    p->setPen(pageColor(inkMuted()));
    p->drawText(QRectF(inner.left(), inner.top(), 48, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
                index.data(QuickQAListModel::timeRole).toString());

    const QFont capsuleFont = uiFont(12.5);
    const QString label = QString::fromUtf8("查看详情");
    // Measured from the label, with 15 to spare on either side; the question's right edge follows
    // from this width.
    const double capsuleWidth = QFontMetricsF(capsuleFont).horizontalAdvance(label) + 30;
    const QRectF capsule(inner.right() - capsuleWidth, inner.center().y() - 16, capsuleWidth, 32);
    p->setPen(Qt::NoPen);
    p->setBrush(pageColor(brandGlow()));
    p->drawRoundedRect(capsule, 16, 16);
    p->setFont(capsuleFont);
    p->setPen(pageColor(brandStrong()));
    p->drawText(capsule, Qt::AlignCenter, label);

    const QFont questionFont = uiFont(14.5);
    const QFontMetricsF metrics(questionFont);
    const double left = inner.left() + 48 + 14;
    const QRectF question(left, inner.top(), capsule.left() - 14 - left, inner.height());
    // The card's 72 less 16 above and below leaves 40, so the two lines are capped there if the
    // font's line spacing exceeds 20.
    const double twoLines = std::min(question.height(), metrics.lineSpacing() * 2);
    p->setFont(questionFont);
    p->setPen(pageColor(ink()));
    // Keeps a long question out of the time and the capsule; restore() lifts the clip again.
    p->setClipRect(question);
    p->drawText(QRectF(question.left(), question.center().y() - twoLines / 2, question.width(), twoLines),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWrapAnywhere, index.data(Qt::DisplayRole).toString());
    p->restore();
}

QSize QuickQARowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kRowHeight + kGap};
}

}  // namespace quillon::ui::widgets
