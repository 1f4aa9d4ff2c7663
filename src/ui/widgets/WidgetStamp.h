#pragma once
// Draws a hidden template widget into a list row: long lists paint the program's own pieces
// (card surface, pill buttons) row by row without making a widget per row.
#include <QPainter>
#include <QRect>
#include <QWidget>

namespace quillon::ui::widgets {

// Sizes `w` to `r` and paints it there.
void stampWidget(QWidget& w, QPainter* painter, const QRect& r);

}  // namespace quillon::ui::widgets
