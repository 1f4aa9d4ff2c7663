#pragma once
// The toast card's geometry: a 440-point-wide card whose height follows the message. Frames
// are in card coordinates with the origin at the bottom left and y upwards.
#include "feedback/Geometry.h"

namespace quillon::feedback {

struct ToastLayout {
    double width = 440;
    double height = 0;
    double buttonWidth = 0;
    double messageWidth = 0;
    double messageHeight = 0;
    RectF logo, message, button;
};

namespace ToastGeometry {

// Width of the button for a title `titleWidth` wide: at least 56.
double buttonWidthFor(double titleWidth);
// Width of the message column for a button `buttonWidth` wide.
double messageWidthFor(double buttonWidth);
// `buttonTitleWidth`: the title's width in 13-point medium; `measuredMessage`: the message's
// height at the message width in 13-point regular (at most 1000), unrounded.
ToastLayout layout(double buttonTitleWidth, double measuredMessage);
// Top-left window position (y downwards): centred, its bottom 90 points above the screen's bottom.
PointF windowOrigin(const RectF& visibleFrame, double height);

}  // namespace ToastGeometry
}  // namespace quillon::feedback
