#pragma once
// A plain rounded rectangle behind its children: one fill, an optional border and an
// optional soft shadow. The pages' own panels (hero, tiles, boxes, report cards) use it.
#include <QColor>
#include <QWidget>

namespace quillon::ui::widgets {

class RoundedPanel : public QWidget {
public:
    RoundedPanel(double radius, const QColor& fill, QWidget* parent = nullptr);

    // A border of `width` points centred on the edge.
    void setBorder(const QColor& color, double width);
    // A shadow of `color` with `blur` points of blur, `dy` points downwards.
    void setShadow(const QColor& color, double blur, double dy);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
    QColor fill_;
    QColor border_;
    double borderWidth_ = 0;
};

}  // namespace quillon::ui::widgets
