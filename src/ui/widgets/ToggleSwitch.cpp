/*
 * Draws a switch by hand on top of QAbstractButton, which keeps the checked state and handles the
 * clicks. paintEvent() reads that state afresh on each paint, so the class has no fields of its
 * own.
 */
#include "ui/widgets/ToggleSwitch.h"

#include <QFontMetrics>
#include <QPainter>

#include "feedback/Palette.h"
#include "feedback/widgets/FloatingWindow.h"

namespace quillon::ui::widgets {

namespace {
constexpr int kTrackWidth = 38;
constexpr int kTrackHeight = 22;
}  // namespace

ToggleSwitch::ToggleSwitch(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFont(feedback::widgets::uiFont(13));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
    // The height of 28 leaves 3 pixels above and below the track.
    return {QFontMetrics(font()).horizontalAdvance(text()) + kTrackWidth + 24, kTrackHeight + 6};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    using feedback::widgets::toQColor;
    namespace Palette = feedback::Palette;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(toQColor(Palette::ink()));
    p.drawText(rect().adjusted(0, 0, -kTrackWidth - 8, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    const QRectF track(width() - kTrackWidth, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(isChecked() ? Palette::brand() : Palette::hairline().withAlpha(0.25)));
    p.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    const double knob = kTrackHeight - 4;
    // The knob is 18 wide and keeps 2 pixels from the track's edge: its left side is at 2 when off
    // and at 38 - 18 - 2 = 18 when on.
    const double x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

}  // namespace quillon::ui::widgets
