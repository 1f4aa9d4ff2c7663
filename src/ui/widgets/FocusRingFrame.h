#pragma once
// A rounded fill around one field whose outline shows where the keyboard focus is: the
// resting colour while the field is without it, the focus colour while it has it, the change
// eased over a short transition.
#include <QColor>

#include "ui/widgets/FilledShape.h"
#include "ui/widgets/ShortTransition.h"

namespace quillon::ui::widgets {

class FocusRingFrame : public FilledShape {
public:
    struct Ring {
        QColor resting;
        QColor focused;
        double width = 1;
    };

    FocusRingFrame(QBrush fill, double radius, Ring ring, QWidget* parent = nullptr);

    // The field whose focus the ring follows; it should lie inside this frame.
    void follow(QWidget* field);
    ShortTransition& transition() { return transition_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showFrame(double progress);

    Ring ring_;
    QWidget* field_ = nullptr;
    QColor from_;
    QColor to_;
    ShortTransition transition_;
};

}  // namespace quillon::ui::widgets
