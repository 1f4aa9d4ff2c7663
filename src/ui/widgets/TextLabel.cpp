/*
 * Keeps a one-colour text label and, in shrinking mode, lowers its font size until the line fits
 * the width it has. A minScale_ below 1 turns that mode on; at 1, the size hints fall back to
 * QLabel's and fit() returns at once. Resizes and setFittedText() both lead to fit(), which
 * measures from points_, the full size, and not from the font now in use.
 */
#include "ui/widgets/TextLabel.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "feedback/widgets/FloatingWindow.h"
#include "ui/widgets/PlainLabel.h"

namespace quillon::ui::widgets {

TextLabel::TextLabel(const QString& text, double points, QFont::Weight weight, const QColor& color, QWidget* parent)
    : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setFont(feedback::widgets::uiFont(points, weight));
    points_ = font().pointSizeF();
    setColor(color);
}

TextLabel* TextLabel::wrapping(bool selectable) {
    wrapToWidth(this, QSizePolicy::Preferred);
    if (selectable) setTextInteractionFlags(Qt::TextSelectableByMouse);
    return this;
}

TextLabel* TextLabel::spaced(double letterSpacing) {
    QFont f = font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    setFont(f);
    return this;
}

void TextLabel::setColor(const QColor& color) {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    setPalette(pal);
}

TextLabel* TextLabel::shrinking(double minScale) {
    minScale_ = minScale;
    setWordWrap(false);
    fit();
    return this;
}

QSize TextLabel::sizeHint() const {
    const QSize hint = QLabel::sizeHint();
    if (minScale_ >= 1) return hint;
    QFont f = font();
    f.setPointSizeF(points_);
    const QFontMetricsF full(f);
    // fit() measures against contentsRect(), which leaves these margins out, so the hint has to
    // add them.
    const int m = contentsMargins().left() + contentsMargins().right();
    return {static_cast<int>(std::ceil(full.horizontalAdvance(text()))) + m + 1,
            std::max(hint.height(), static_cast<int>(std::ceil(full.height())))};
}

QSize TextLabel::minimumSizeHint() const {
    if (minScale_ >= 1) return QLabel::minimumSizeHint();
    return {0, sizeHint().height()};
}

void TextLabel::setFittedText(const QString& text) {
    setText(text);
    updateGeometry();
    // A new text may leave the width as it was, and then no resize event would trigger the
    // fitting.
    fit();
}

void TextLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void TextLabel::fit() {
    if (minScale_ >= 1) return;
    QFont f = font();
    // Starting from full size lets a shrunk label grow back when it gets wider.
    f.setPointSizeF(points_);
    const double available = contentsRect().width();
    // Glyph widths do not scale exactly with the size: measure again until the text fits.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const double needed = QFontMetricsF(f).horizontalAdvance(text());
        if (needed <= available || needed <= 0 || f.pointSizeF() <= points_ * minScale_) break;
        // At 13 points, 130 needed and 100 available give 9.9; with a minScale_ of 0.8 the floor
        // of 10.4 wins.
        f.setPointSizeF(std::max(points_ * minScale_, f.pointSizeF() * available / needed * 0.99));
    }
    if (f.pointSizeF() != font().pointSizeF()) setFont(f);
}

}  // namespace quillon::ui::widgets
