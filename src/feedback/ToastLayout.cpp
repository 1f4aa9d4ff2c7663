/*
 * Derives the toast's frames in a chain: title width to button width, button width to message
 * column, measured message to card height.
 */
#include "feedback/ToastLayout.h"

#include <algorithm>
#include <cmath>

namespace quillon::feedback::ToastGeometry {

double buttonWidthFor(double titleWidth) {
    return std::max(titleWidth + 12, 56.0);
}

double messageWidthFor(double buttonWidth) {
    // The narrowest button, 56, leaves 322: the column then ends at 40 + 322 = 362, 8 short of the
    // button at 370.
    return 400 - buttonWidth - 14 - 8;
}

ToastLayout layout(double buttonTitleWidth, double measuredMessage) {
    ToastLayout l;
    l.buttonWidth = buttonWidthFor(buttonTitleWidth);
    l.messageWidth = messageWidthFor(l.buttonWidth);
    // Rounded up to whole points and kept within 18 to 1000: 30.2 gives 31.
    l.messageHeight = std::max(std::ceil(std::min(measuredMessage, 1000.0)), 18.0);
    l.height = l.messageHeight + 28;
    l.logo = {14, l.height - 32, 18, 18};
    l.message = {40, 14, l.messageWidth, l.messageHeight};
    l.button = {l.width - l.buttonWidth - 14, l.height - 36, l.buttonWidth, 22};
    return l;
}

PointF windowOrigin(const RectF& visibleFrame, double height) {
    return keptInside({visibleFrame.midX() - 220, visibleFrame.maxY() - 90 - height}, 440, height, visibleFrame);
}

}  // namespace quillon::feedback::ToastGeometry
