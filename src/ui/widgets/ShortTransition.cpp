/*
 * Wraps a Qt animation from 0 to 1 that passes each eased value to one callback; blend() turns
 * such a value into a colour.
 */
#include "ui/widgets/ShortTransition.h"

#include <QPointF>
#include <utility>

namespace quillon::ui::widgets {

QEasingCurve easeInOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

QColor blend(const QColor& from, const QColor& to, double progress) {
    // A straight mix: from 0.2 to 0.6 at progress 0.25 gives 0.3.
    const auto channel = [progress](float a, float b) { return static_cast<float>(a + (b - a) * progress); };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                            channel(from.blueF(), to.blueF()), channel(from.alphaF(), to.alphaF()));
}

ShortTransition::ShortTransition(std::function<void(double)> frame) {
    animation_.setDuration(kDurationMs);
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    animation_.setEasingCurve(easeInOut());
    QObject::connect(&animation_, &QVariantAnimation::valueChanged,
                     [frame = std::move(frame)](const QVariant& value) { frame(value.toDouble()); });
}

void ShortTransition::start() {
    // Qt ignores start() on a running animation, so it is stopped first to make it run from 0
    // again.
    animation_.stop();
    animation_.start();
}

}  // namespace quillon::ui::widgets
