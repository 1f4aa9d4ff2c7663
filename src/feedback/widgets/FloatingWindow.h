#pragma once
// What every feedback window shares: the never-focused floating window set-up, colour and
// font conversion, and the main screen's visible frame.
#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "feedback/Geometry.h"
#include "feedback/Palette.h"

namespace quillon::feedback::widgets {

// The shape a floating window's translucent drawing fills, and the opaque colour it is filled
// with where no compositing manager draws translucent windows.
struct FloatingSurface {
    QPainterPath outline;
    QColor opaqueFill;
};
// The window's surface at its current size.
using FloatingSurfaceOf = std::function<FloatingSurface(const QWidget&)>;

// Frameless, always on top, never activated and never given the focus, so the user's field
// keeps it, and kept out of the taskbar and the pager. `clickThrough` also lets mouse clicks
// pass to the window below. Each time it is shown without a compositing manager, a window
// with a `surface` is cut to its outline and filled opaque inside it, instead of showing its
// translucent parts on black.
void makeFloating(QWidget& window, bool clickThrough, FloatingSurfaceOf surface = {});
// Shows the window without activating it.
void showWithoutActivating(QWidget& window);

QColor toQColor(const Rgba& c);
QRectF toQRect(const RectF& r);
// The desktop's UI font at `points` (one point = one device-independent pixel).
QFont uiFont(double points, QFont::Weight weight = QFont::Normal);
QString toQString(const std::string& s);

// The available area of the primary screen (y downwards), none without a screen.
std::optional<RectF> mainScreenVisibleFrame();

}  // namespace quillon::feedback::widgets
