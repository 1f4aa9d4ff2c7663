#pragma once
// A palette colour with a further opacity, as the pages' layouts give them.
#include <QColor>

#include "feedback/Palette.h"
#include "feedback/widgets/FloatingWindow.h"

namespace quillon::ui::widgets {

inline QColor pageColor(const feedback::Rgba& c, double opacity = 1) {
    return feedback::widgets::toQColor(c.withAlpha(c.alpha * opacity));
}

inline QColor whiteAt(double opacity) {
    return pageColor(feedback::grey(1), opacity);
}

}  // namespace quillon::ui::widgets
