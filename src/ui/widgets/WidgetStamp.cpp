#include "ui/widgets/WidgetStamp.h"

#include <QPixmap>

namespace quillon::ui::widgets {

void stampWidget(QWidget& w, QPainter* painter, const QRect& r) {
    if (r.isEmpty()) return;
    if (w.size() != r.size()) w.resize(r.size());
    // Rendered apart and then drawn: rendering a widget straight into the painter of the
    // list being painted mixes up offsets and paint order.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap pixmap(r.size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    w.render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    painter->drawPixmap(r.topLeft(), pixmap);
}

}  // namespace quillon::ui::widgets
