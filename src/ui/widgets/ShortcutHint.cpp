/*
 * Draws a small capsule with a mark and one line of text that has to fit a fixed width. The mark
 * is a child widget, but the text is painted by hand so that it can shrink. setText() stores the
 * text and asks for a repaint; paintEvent() then gets the font from textScale() and the string
 * from shownText(). A long text is first made smaller, and is cut with an ellipsis if that isn't
 * enough.
 */
#include "ui/widgets/ShortcutHint.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "feedback/Palette.h"
#include "feedback/widgets/BrandMarks.h"
#include "feedback/widgets/FloatingWindow.h"

namespace quillon::ui::widgets {

namespace {
using feedback::widgets::toQColor;
namespace Palette = feedback::Palette;

constexpr double kFontSize = 10.4;
constexpr double kMinimumScale = 0.62;
constexpr int kBoxWidth = 140;
constexpr int kLeading = 2;    // outside the capsule
constexpr int kPaddingX = 10;  // inside the capsule
constexpr int kPaddingY = 8;
constexpr int kMarkSize = 10;
constexpr int kSpacing = 6;
}  // namespace

ShortcutHint::ShortcutHint(QWidget* parent) : QWidget(parent) {
    setObjectName("shortcutHint");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kLeading + kPaddingX, kPaddingY, kPaddingX, kPaddingY);
    row->setSpacing(kSpacing);
    row->addWidget(new feedback::widgets::PeaMark(kMarkSize, false, false, this));
    row->addStretch(1);
    setFixedWidth(kBoxWidth);
    // Based on the unscaled font, so the capsule keeps its height when a long text shrinks.
    setFixedHeight(static_cast<int>(std::ceil(QFontMetricsF(feedback::widgets::uiFont(kFontSize)).height())) +
                   2 * kPaddingY);
}

void ShortcutHint::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    update();
}

QRectF ShortcutHint::textBox() const {
    // 2 + 10 + 10 + 6 puts the text at 28, right after the mark; with 10 kept free on the right,
    // 102 of the 140 remain. It must match the margins and spacing set in the constructor.
    const double left = kLeading + kPaddingX + kMarkSize + kSpacing;
    return {left, 0, width() - left - kPaddingX, static_cast<double>(height())};
}

double ShortcutHint::textScale() const {
    const double full = QFontMetricsF(feedback::widgets::uiFont(kFontSize)).horizontalAdvance(text_);
    // Also covers an empty text, whose width of 0 must not reach the division below.
    if (full <= textBox().width()) return 1;
    // A text 120 wide gets 102 / 120 = 0.85. At 200 it would need 0.51, so it stops at 0.62 and
    // shownText() cuts the rest.
    return std::max(kMinimumScale, textBox().width() / full);
}

QFont ShortcutHint::scaledFont() const {
    QFont font = feedback::widgets::uiFont(kFontSize * textScale());
    if (textScale() < 1) font.setLetterSpacing(QFont::PercentageSpacing, 96);  // tighter before it is cut
    return font;
}

QString ShortcutHint::shownText() const {
    // Measured with the scaled font, the same one paintEvent() draws with, so the cut falls where
    // the box ends.
    return QFontMetricsF(scaledFont()).elidedText(text_, Qt::ElideRight, textBox().width());
}

void ShortcutHint::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The extra 0.25 is half the pen's width, which keeps the outline inside the widget.
    const QRectF capsule = QRectF(rect()).adjusted(kLeading + 0.25, 0.25, -0.25, -0.25);
    p.setPen(QPen(toQColor(Palette::hairline().withAlpha(Palette::hairline().alpha * 0.5)), 0.5));
    p.setBrush(toQColor(Palette::cardFill().withAlpha(Palette::cardFill().alpha * 0.72)));
    p.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    p.setFont(scaledFont());
    p.setPen(toQColor(Palette::inkMuted()));
    p.drawText(textBox(), Qt::AlignVCenter | Qt::AlignLeft, shownText());
}

}  // namespace quillon::ui::widgets
