#pragma once
// The light, slightly raised surface behind a card: a translucent white fill in a rounded
// rectangle, a hairline border and a soft green-grey shadow that spills outside the bounds.
// Callers give it a layout and their own padding.
#include <QWidget>

namespace quillon::ui::widgets {

class CardSurface : public QWidget {
public:
    // `radius` is the corner radius in points; each caller passes its own constant.
    explicit CardSurface(double radius, QWidget* parent = nullptr);

    double radius() const { return radius_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
};

}  // namespace quillon::ui::widgets
