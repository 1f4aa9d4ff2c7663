#pragma once
// What every feedback window shares: the never-focused floating window set-up, colour and
// font conversion, and the main screen's visible frame.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QWidget>
#include <optional>
#include <string>

#include "feedback/Geometry.h"
#include "feedback/Palette.h"

namespace quillon::feedback::widgets {

// Frameless, always on top, never activated and never given the focus, so the user's field
// keeps it. `clickThrough` also lets mouse clicks pass to the window below.
void makeFloating(QWidget& window, bool clickThrough);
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
