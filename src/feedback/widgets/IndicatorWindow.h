#pragma once
// The indicator's window: a 160 x 64 click-through floating window that paints the dock, the
// pea and the look of the current phase, and plays the look's animations.
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "feedback/IndicatorView.h"

namespace quillon::feedback::widgets {

class IndicatorWindow final : public QWidget, public IndicatorView {
public:
    IndicatorWindow();

    std::optional<RectF> mainScreenVisibleFrame() override;
    bool reducedMotion() override;
    void present(const IndicatorGeometry::IndicatorLook& look, std::optional<PointF> origin) override;
    void update(const IndicatorGeometry::IndicatorFrame& frame) override;
    void orderOut() override;

    // Tests: what is shown, and animations frozen at `seconds` after the show.
    const IndicatorGeometry::IndicatorLook& currentLook() const { return look_; }
    void freezeAnimationsAt(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double elapsedSeconds() const;
    // The animated value of `keyPath` on `layer`, or `fallback` when no animation drives it.
    double animated(IndicatorGeometry::Animation::Layer layer, const char* keyPath, double fallback) const;
    void paintDock(QPainter& p) const;
    void paintLook(QPainter& p) const;
    void paintPea(QPainter& p) const;
    void paintBadge(QPainter& p) const;

    IndicatorGeometry::IndicatorLook look_;
    std::optional<IndicatorGeometry::IndicatorFrame> frame_;
    QElapsedTimer clock_;
    QTimer animationTimer_;
    std::optional<double> frozenAt_;
};

}  // namespace quillon::feedback::widgets
