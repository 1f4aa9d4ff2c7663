/*
 * Maps each kind of pill to its colours and outline, passes them to the base button and sizes the
 * pill from its current title.
 */
#include "ui/widgets/QNPrimaryPillButton.h"

#include <QFontMetricsF>
#include <cmath>

#include "feedback/Palette.h"
#include "feedback/widgets/FloatingWindow.h"

namespace quillon::ui::widgets {

namespace {

using feedback::grey;
using feedback::Rgba;
namespace Palette = feedback::Palette;

struct PillLook {
    Rgba rest;
    Rgba pressed;
    Rgba label;
    double outlineAlpha;
};

PillLook lookOf(QNPrimaryPillStyle::Kind kind) {
    switch (kind) {
        case QNPrimaryPillStyle::Kind::primary: return {Palette::night(), grey(0, 0.82), grey(1), 0.16};
        case QNPrimaryPillStyle::Kind::secondary:
            return {Palette::brandGlow().withAlpha(0.74), Palette::brandGlow().withAlpha(0.84), Palette::markDeep(),
                    0.72};
        case QNPrimaryPillStyle::Kind::ghost: return {grey(1, 0.56), grey(1, 0.78), Palette::inkMuted(), 0.7};
    }
    // Reached only by a value outside the enumeration, which gets the primary look.
    return {Palette::night(), grey(0, 0.82), grey(1), 0.16};
}

constexpr int kHeight = 34;
constexpr double kPadding = 14;

}  // namespace

// The base is built before style_ is set, so the looks are taken from the parameter.
QNPrimaryPillButton::QNPrimaryPillButton(const QString& title, QNPrimaryPillStyle style, QWidget* parent)
    : PillButton(title, lookOf(style.kind).rest, lookOf(style.kind).pressed, lookOf(style.kind).label, parent),
      style_(style) {
    setFont(feedback::widgets::uiFont(13.5, style.textWeight));
    setOutline(grey(1, lookOf(style.kind).outlineAlpha), 0.7);
    // With a fixed policy a layout keeps the pill at its size hint instead of stretching it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize QNPrimaryPillButton::sizeHint() const {
    const double textWidth = QFontMetricsF(font()).horizontalAdvance(text());
    // Rounded up so that the label is not cut: a text 51.3 wide needs 79.3 with padding and gets
    // 80.
    return {static_cast<int>(std::ceil(textWidth + 2 * kPadding)), kHeight};
}

}  // namespace quillon::ui::widgets
