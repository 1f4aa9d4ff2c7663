/*
 * Turns focus events of the followed field into a colour change of the outline. The event filter
 * picks a target colour and starts the transition, which calls showFrame() with its progress to
 * blend between the two ends.
 */
#include "ui/widgets/FocusRingFrame.h"

#include <QEvent>
#include <utility>

namespace quillon::ui::widgets {

// ring_ is declared before from_ and to_, so both read it after the parameter was moved into it.
FocusRingFrame::FocusRingFrame(QBrush fill, double radius, Ring ring, QWidget* parent)
    : FilledShape(std::move(fill), radius, parent),
      ring_(std::move(ring)),
      from_(ring_.resting),
      to_(ring_.resting),
      transition_([this](double progress) { showFrame(progress); }) {
    setOutline(ring_.resting, ring_.width);
}

// Following another field stops watching the previous one. The field must not be null.
void FocusRingFrame::follow(QWidget* field) {
    if (field_) field_->removeEventFilter(this);
    field_ = field;
    field_->installEventFilter(this);
}

bool FocusRingFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const QColor target = event->type() == QEvent::FocusIn ? ring_.focused : ring_.resting;
        // An event that asks for the colour already aimed at does not restart the transition.
        if (target != to_) {
            from_ = outline().value_or(ring_.resting);  // from wherever an interrupted change got to
            to_ = target;
            transition_.start();
        }
    }
    return FilledShape::eventFilter(watched, event);
}

void FocusRingFrame::showFrame(double progress) {
    setOutline(blend(from_, to_, progress), ring_.width);
}

}  // namespace quillon::ui::widgets
