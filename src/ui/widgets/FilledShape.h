#pragma once
// A rounded (or capsule-shaped) fill with an optional outline, behind the caller's layout:
// the candidate row, the binding chip, the practice card and the guide's card.
#include <QBrush>
#include <QColor>
#include <QWidget>
#include <optional>

namespace quillon::ui::widgets {

class FilledShape : public QWidget {
public:
    static constexpr double kCapsule = -1;

    // `radius` kCapsule rounds the short side fully.
    FilledShape(QBrush fill, double radius, QWidget* parent = nullptr);

    void setFill(QBrush fill);
    void setOutline(QColor color, double width);
    std::optional<QColor> outline() const { return outline_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QBrush fill_;
    double radius_;
    std::optional<QColor> outline_;
    double outlineWidth_ = 0;
};

}  // namespace quillon::ui::widgets
