#pragma once
// The short eased change the guide uses when a value of its look changes (the step's progress
// bar, the practice editor's focus ring): 0.18 s on the ease-in-out curve, running on the
// event loop. Hands out progress from 0 to 1; each call to start() begins from where the last
// change was heading.
#include <QColor>
#include <QEasingCurve>
#include <QVariantAnimation>
#include <functional>

namespace quillon::ui::widgets {

class ShortTransition {
public:
    static constexpr int kDurationMs = 180;

    // `frame` is called with the eased progress on every frame, the last one with 1.
    explicit ShortTransition(std::function<void(double)> frame);

    void start();
    // Tests step through a change with the animation's own clock.
    QVariantAnimation& animation() { return animation_; }

private:
    QVariantAnimation animation_;
};

// The ease-in-out curve of the desktop's toolkits: cubic Bézier (0.42, 0) (0.58, 1).
QEasingCurve easeInOut();
// The colour `progress` of the way from `from` to `to`, channel by channel, alpha included.
QColor blend(const QColor& from, const QColor& to, double progress);

}  // namespace quillon::ui::widgets
