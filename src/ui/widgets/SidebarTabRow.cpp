/*
 * A button that paints itself entirely, taking its title and icon from the tab and its colours and
 * font weight from the current flag. QAbstractButton supplies the clicked signal; a click does not
 * change the flag, which the owner sets through setCurrent().
 */
#include "ui/widgets/SidebarTabRow.h"

#include <QPainter>
#include <QPainterPath>

#include "feedback/Palette.h"
#include "feedback/widgets/FloatingWindow.h"
#include "ui/widgets/SymbolIcon.h"
#include "ui/widgets/Utf8Text.h"

namespace quillon::ui::widgets {

namespace {
using feedback::widgets::toQColor;
using feedback::widgets::uiFont;
namespace Palette = feedback::Palette;

}  // namespace

SidebarTabRow::SidebarTabRow(RootTab tab, QWidget* parent) : QAbstractButton(parent), tab_(tab) {
    // The base class stores the title, and both the accessible name and paintEvent() read it back
    // from there.
    setText(qs(rootTabTitle(tab)));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarTabRow::setCurrent(bool current) {
    // Setting the same state again returns early, so only rows that really change are repainted.
    if (current_ == current) return;
    current_ = current;
    update();
}

QSize SidebarTabRow::sizeHint() const {
    return {136, 34};
}

void SidebarTabRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    if (current_) {
        p.setPen(Qt::NoPen);
        p.setBrush(toQColor(Palette::brandGlow().withAlpha(0.92)));
        p.drawRoundedRect(r, 12, 12);
    }
    // 10 points of padding, a 16-point icon box, 8 points to the title.
    const QRectF iconBox(10, (r.height() - 16) / 2, 16, 16);
    paintSymbolIcon(p, iconBox, rootTabIcon(tab_), toQColor(current_ ? Palette::brand() : Palette::inkMuted()));
    // The title starts at 10 + 16 + 8 = 34, and the 44 taken from the width also leaves 10 points
    // at the right: a row of 136 gives a box of 92 that ends at 126.
    const QRectF titleBox(34, 0, r.width() - 44, r.height());
    p.setFont(uiFont(12.8, current_ ? QFont::Medium : QFont::Normal));
    p.setPen(toQColor(current_ ? Palette::ink() : Palette::inkMuted()));
    p.drawText(titleBox, Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace quillon::ui::widgets
